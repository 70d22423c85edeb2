// What inspect tells of a setup file besides its database: the signature it carries and the
// brand of its program, as text lines and as JSON.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/tarvex/commands/report.h"

// payloadEnd: the file offset just behind the payload (its stream and check).
void PrintProgramText(const std::vector<uint8_t>& file, size_t payloadEnd, std::ostream& out);
void AddProgramJson(const std::vector<uint8_t>& file, size_t payloadEnd, Json& json);

// The SHA-256 of the bytes, as 64 lower-case hex digits.
std::string Sha256Hex(const uint8_t* data, size_t size);

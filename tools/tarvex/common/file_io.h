// Whole files read into memory and written in one piece, as every command reads and writes them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/tarvex/common/error.h"

// A whole file in memory, or an Unreadable error. onRead, when given, hears of every piece
// read (for a progress line).
Expected<std::vector<uint8_t>> ReadWholeFile(const std::string& path, const std::function<void(size_t)>& onRead = {});

// Writes the bytes to a new file in the same folder and renames it over path, so that path is
// either the old file or the complete new one, never a part (else an Unwritable error).
// zeroTail more zero bytes follow the data, as a hole where the file system has them.
Status WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, uint64_t zeroTail = 0);

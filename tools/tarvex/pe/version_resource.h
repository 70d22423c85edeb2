// The setup program's version resource (VERSION 1), as Explorer shows it in a file's
// properties, and the version numbers it is made from.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/tarvex/common/error.h"

// The version numbers of a version text ("1.2.3" gives 1, 2, 3, 0), or false when it is not 1
// to 4 numbers from 0 to 65535 with a dot between them.
bool ParseVersionNumbers(const std::string& text, uint16_t numbers[4]);

// The texts of the version resource.
struct VersionTexts {
    std::string productName, version, publisher, description, originalFilename, copyright;  // UTF-8
};

// The longest text of the version resource, in characters. Every node of the resource gives
// its length in 16 bits, and the root holds all of them: even all seven texts at this length
// come to about 58,000 bytes in UTF-16, inside 65535.
constexpr size_t VersionTextLimit = 4096;

// A VS_VERSIONINFO resource: the fixed part from the version numbers, and a string table for
// U.S. English in Unicode with ProductName, ProductVersion, FileVersion, CompanyName (when
// given), FileDescription, OriginalFilename and LegalCopyright (when given). BadBrand when the
// texts are too long for the nodes' 16-bit lengths.
Expected<std::vector<uint8_t>> VersionResource(const VersionTexts& texts);

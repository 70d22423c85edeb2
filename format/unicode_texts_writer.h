// The writer of the Unicode block that unicode_texts.h reads, for the packaging tool and the
// tests (host only).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "format/unicode_texts.h"

struct UnicodeEntry {
    uint8_t item;
    uint32_t ordinal;
    std::string text;  // UTF-8, not empty, no zero byte
};

bool operator==(const UnicodeEntry& a, const UnicodeEntry& b);

// The block of the entries, sorted into their order. Throws std::invalid_argument when two
// entries have the same item and ordinal, or a text is empty, holds a zero byte or is not
// UTF-8: such a block would not read back the same.
std::vector<uint8_t> WriteUnicodeBlock(std::vector<UnicodeEntry> entries);

// The entries of a block in their order; false when the block is not whole.
bool ReadUnicodeBlock(const uint8_t* block, size_t size, std::vector<UnicodeEntry>* entries);

// The writers of the shortcut-details and value-types blocks (format/shortcut_details.h,
// format/value_types.h), and their readers into plain content, for the packaging tool and the
// tests (host only).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "format/shortcut_details.h"
#include "format/value_types.h"

struct ShortcutDetailsEntry {
    uint32_t ordinal = 0;  // the shortcut record's place in its list
    std::string name, arguments, workingFolder, description, iconFile;
    int32_t iconIndex = 0;
};
bool operator==(const ShortcutDetailsEntry& a, const ShortcutDetailsEntry& b);

struct TypedValueEntry {
    uint32_t ordinal = 0;  // the registry record's place in its list
    uint8_t type = ValueText;
    std::vector<uint8_t> data;
};
bool operator==(const TypedValueEntry& a, const TypedValueEntry& b);

// The block's bytes, the entries in the order given (the caller keeps their ordinals rising).
std::vector<uint8_t> WriteShortcutDetails(const std::vector<ShortcutDetailsEntry>& entries);
std::vector<uint8_t> WriteValueTypes(const std::vector<TypedValueEntry>& entries);

// A block read back whole; false (entries as far as they read) when it does not walk whole.
bool ReadShortcutDetailsBlock(ByteReader block, std::vector<ShortcutDetailsEntry>* entries);
bool ReadValueTypesBlock(ByteReader block, std::vector<TypedValueEntry>* entries);

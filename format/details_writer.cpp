// The shortcut-details and value-types blocks, written and read back (details_writer.h).
#include "format/details_writer.h"

#include <tuple>

namespace {

// Lowest byte first, whatever the host's byte order: 0x0102 goes out as 02 01 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// The terminator is the string's only boundary, so a zero byte inside the text would end it early
// for a reader and shift the fields behind it.
void PutString(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

}  // namespace

bool operator==(const ShortcutDetailsEntry& a, const ShortcutDetailsEntry& b) {
    return std::tie(a.ordinal, a.name, a.arguments, a.workingFolder, a.description, a.iconFile, a.iconIndex) ==
           std::tie(b.ordinal, b.name, b.arguments, b.workingFolder, b.description, b.iconFile, b.iconIndex);
}

bool operator==(const TypedValueEntry& a, const TypedValueEntry& b) {
    return std::tie(a.ordinal, a.type, a.data) == std::tie(b.ordinal, b.type, b.data);
}

std::vector<uint8_t> WriteShortcutDetails(const std::vector<ShortcutDetailsEntry>& entries) {
    std::vector<uint8_t> out;
    for (const ShortcutDetailsEntry& e : entries) {
        PutU32(out, e.ordinal);
        for (const std::string* text : {&e.name, &e.arguments, &e.workingFolder, &e.description, &e.iconFile})
            PutString(out, *text);
        // The cast keeps the bit pattern, so a negative index survives: -1 is stored as FF FF FF
        // FF.
        PutU32(out, uint32_t(e.iconIndex));
    }
    return out;
}

std::vector<uint8_t> WriteValueTypes(const std::vector<TypedValueEntry>& entries) {
    std::vector<uint8_t> out;
    for (const TypedValueEntry& e : entries) {
        PutU32(out, e.ordinal);
        out.push_back(e.type);
        // The length goes ahead of the data because the data may hold zero bytes; empty data is a
        // length of 0 and nothing more.
        PutU32(out, uint32_t(e.data.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
}

bool ReadShortcutDetailsBlock(ByteReader block, std::vector<ShortcutDetailsEntry>* entries) {
    entries->clear();
    // An empty block is whole and gives no entries. The reader is a copy, so the caller's position
    // does not move.
    while (block.Left() > 0) {
        ShortcutDetails d;
        if (!ReadShortcutDetails(block, &d)) return false;
        // The strings are copied into the entry, which therefore stays valid after the block's
        // bytes are gone.
        entries->push_back({d.ordinal, d.name, d.arguments, d.workingFolder, d.description, d.iconFile, d.iconIndex});
    }
    return true;
}

bool ReadValueTypesBlock(ByteReader block, std::vector<TypedValueEntry>* entries) {
    entries->clear();
    while (block.Left() > 0) {
        TypedValue v;
        if (!ReadTypedValue(block, &v)) return false;
        entries->push_back({v.ordinal, v.type, std::vector<uint8_t>(v.data, v.data + v.size)});
    }
    return true;
}

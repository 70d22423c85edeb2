// The readers of the records' detail blocks over any bytes: the first byte picks the block
// (even: shortcut details, odd: value types) and, with the second, the length of the record
// list it belongs to; the rest is the block. Nothing is read outside it, an intact block gives
// each entry to the one record it names, and what reads whole writes back to the same bytes.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "format/details_writer.h"

namespace {

template <class Entry, class Cursor>
void Walk(const uint8_t* data, size_t size, uint32_t records, bool (*intact)(ByteReader, uint32_t),
          bool (*read)(ByteReader, std::vector<Entry>*), std::vector<uint8_t> (*write)(const std::vector<Entry>&)) {
    ByteReader block(data, size);
    std::vector<Entry> entries;
    bool whole = read(block, &entries);
    if (whole && write(entries) != std::vector<uint8_t>(data, data + size)) abort();
    if (!intact(block, records)) return;
    if (!whole) abort();  // an intact block reads whole
    Cursor cursor(block);
    size_t found = 0;
    for (uint32_t ordinal = 0; ordinal < records; ++ordinal) {
        const auto* entry = cursor.Find(ordinal);
        if (!entry) continue;
        if (entry->ordinal != ordinal || !(entries.at(found).ordinal == ordinal)) abort();
        ++found;
    }
    if (found != entries.size()) abort();
}

bool ShortcutsIntact(ByteReader block, uint32_t records) { return ShortcutDetailsIntact(block, records); }
bool ValuesIntact(ByteReader block, uint32_t records) {
    if (!ValueTypesIntact(block, records)) return false;
    // Every entry of an intact block is well formed.
    for (TypedValue v; block.Left() > 0;)
        if (!ReadTypedValue(block, &v) || !TypedValueWellFormed(v)) abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t records = uint32_t(data[0] >> 1) << 8 | data[1];
    if (data[0] & 1)
        Walk<TypedValueEntry, TypedValueCursor>(data + 2, size - 2, records, ValuesIntact, ReadValueTypesBlock,
                                                WriteValueTypes);
    else
        Walk<ShortcutDetailsEntry, ShortcutDetailsCursor>(data + 2, size - 2, records, ShortcutsIntact,
                                                          ReadShortcutDetailsBlock, WriteShortcutDetails);
    return 0;
}

// What the records' detail blocks share (format/shortcut_details.h, format/value_types.h): each
// lies in the extension area (format/extensions.h) under its tag, and each is a run of entries
// that name a record by its ordinal in its list, rising. Freestanding.
#pragma once
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/extensions.h"

// The block of `tag` in an extension area, or an empty block (no entries) when there is none.
ByteReader ExtensionBlock(ByteReader area, uint8_t tag);

// A walk over an intact block: Find(ordinal), asked for each record of the list in turn, gives
// that record's entry or null. The block is read once, front to back, through the bounded
// reader.
template <class Entry, bool (*Read)(ByteReader&, Entry*)>
struct OrdinalCursor {
    explicit OrdinalCursor(ByteReader block) : r(block) { Advance(); }

    const Entry* Find(uint32_t ordinal) {
        while (held && next.ordinal < ordinal) Advance();
        return held && next.ordinal == ordinal ? &next : nullptr;
    }

private:
    void Advance() { held = r.Left() > 0 && Read(r, &next); }

    ByteReader r;
    Entry next;
    bool held = false;
};

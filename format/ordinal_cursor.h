// A walk over a block of entries that each name a record by its ordinal, rising: Find(ordinal),
// asked for each record of the list in turn, gives that record's entry or null. The block is
// read once, front to back, through the bounded reader. Freestanding, header only.
#pragma once
#include <stdint.h>

#include "format/bounded_reader.h"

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

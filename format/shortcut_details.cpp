// The shortcut-details block's reader (shortcut_details.h).
#include "format/shortcut_details.h"

bool ReadShortcutDetails(ByteReader& r, ShortcutDetails* d) {
    // The reads must follow the entry's field order; one check at the end covers them all.
    d->ordinal = r.U32();
    d->name = r.String();
    d->arguments = r.String();
    d->workingFolder = r.String();
    d->description = r.String();
    d->iconFile = r.String();
    d->iconIndex = int32_t(r.U32());
    return r.Ok();
}

bool ShortcutDetailsIntact(ByteReader block, uint32_t records) {
    uint32_t next = 0;
    while (block.Left() > 0) {
        ShortcutDetails d;
        // After ordinal 2, next is 3, so a second 2 is refused. An empty block passes even with no
        // records.
        if (!ReadShortcutDetails(block, &d) || d.ordinal < next || d.ordinal >= records) return false;
        next = d.ordinal + 1;
    }
    return true;
}

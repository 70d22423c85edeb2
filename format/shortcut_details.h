// What a shortcut may carry besides its target: a name of its own, arguments, a working folder,
// an icon and a description. The database carries them in its DatabaseShortcutDetails block
// (format/extensions.h); a shortcut record without an entry there is made as it always was
// (named after its target, the target's first icon, nothing else set).
//
//   Block: Entry* to the block's end
//   Entry: Ordinal u32 LE, Name, Arguments, WorkingFolder, Description, IconFile, IconIndex u32 LE
//
// Ordinal is the shortcut record's place in the shortcut list (0 for the first record, the
// group record counted too); the entries' ordinals rise strictly. Name is the link file's name
// without ".lnk", one folder name. WorkingFolder and IconFile are paths in the install folder
// (WorkingFolder "" for the install folder itself; IconFile "" for the target). IconIndex is
// the icon's index in IconFile, as IShellLink takes it (an int). Freestanding, header only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/ordinal_cursor.h"

struct ShortcutDetails {
    uint32_t ordinal = 0;
    const char* name = "";
    const char* arguments = "";
    const char* workingFolder = "";
    const char* description = "";
    const char* iconFile = "";
    int32_t iconIndex = 0;
};

// The longest Arguments and Description a block may hold: IShellLink's info-tip size, less
// the terminator.
constexpr size_t ShortcutTextLimit = 1023;

// One entry; false when it runs past the block's end (r fails).
inline bool ReadShortcutDetails(ByteReader& r, ShortcutDetails* d) {
    d->ordinal = r.U32();
    d->name = r.String();
    d->arguments = r.String();
    d->workingFolder = r.String();
    d->description = r.String();
    d->iconFile = r.String();
    d->iconIndex = int32_t(r.U32());
    return r.Ok();
}

// Whether a block reads whole: every entry inside it, ordinals rising strictly and each below
// `records` (the shortcut list's length), no text longer than its limit.
inline bool ShortcutDetailsIntact(ByteReader block, uint32_t records) {
    uint32_t next = 0;
    while (block.Left() > 0) {
        ShortcutDetails d;
        if (!ReadShortcutDetails(block, &d) || d.ordinal < next || d.ordinal >= records) return false;
        const char* texts[2] = {d.arguments, d.description};
        for (const char* text : texts) {
            size_t n = 0;
            while (text[n]) ++n;
            if (n > ShortcutTextLimit) return false;
        }
        next = d.ordinal + 1;
    }
    return true;
}

// The entries in the order of their records (an intact block only: ShortcutDetailsIntact).
using ShortcutDetailsCursor = OrdinalCursor<ShortcutDetails, ReadShortcutDetails>;

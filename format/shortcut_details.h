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
// the icon's index in IconFile, as IShellLink takes it (an int). Freestanding.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/record_details.h"

struct ShortcutDetails {
    uint32_t ordinal = 0;
    const char* name = "";
    const char* arguments = "";
    const char* workingFolder = "";
    const char* description = "";
    const char* iconFile = "";
    int32_t iconIndex = 0;
};

// The longest Arguments and Description the tool writes: IShellLink's info-tip size, less the
// terminator.
constexpr size_t ShortcutTextLimit = 1023;

// One entry; false when it runs past the block's end (r fails).
bool ReadShortcutDetails(ByteReader& r, ShortcutDetails* details);

// Whether a block reads whole: every entry inside it, ordinals rising strictly and each below
// `records` (the shortcut list's length).
bool ShortcutDetailsIntact(ByteReader block, uint32_t records);

// The entries in the order of their records (an intact block only: ShortcutDetailsIntact).
using ShortcutDetailsCursor = OrdinalCursor<ShortcutDetails, ReadShortcutDetails>;

// Extensions: what a newer setup database or uninstall log carries that older ones lack. Each
// kind of file has one extension area at its end (the database behind DowngradeRule, the log
// behind the registry section's end byte):
//
//   Area:  Block* to the area's end
//   Block: Tag u8 (1..255), Length u32 LE, Length bytes
//
// A file without the area has no extension, and a reader that does not know a tag passes over
// its block. A block's inside is its own capability's layout, read through a ByteReader over
// exactly its bytes. Freestanding, header only: every program reads the area the same way.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"

// One tag per capability, in the database.
enum DatabaseExtensionTag : uint8_t {
    DatabasePlacement = 1,        // the product's architecture and install scope
    DatabaseUnicode = 2,          // texts and names that have no Windows-1252 form
    DatabaseLanguages = 3,        // the wizard's texts, per language carried
    DatabaseShortcutDetails = 4,  // shortcut names, arguments, icons, nested groups
    DatabaseValueTypes = 5,       // registry values of types other than a string
};

// One tag per capability, in the uninstall log.
enum LogExtensionTag : uint8_t {
    LogPlacement = 1,    // the install's scope and each key's registry view
    LogUnicode = 2,      // item texts that have no Windows-1252 form
    LogLanguage = 3,     // the language the install ran in
    LogGroupLevels = 4,  // the nested group folders the install made
    LogValueTypes = 5,   // what the removal needs to know of typed values
};

// The bytes of a block's head: its tag and its length.
constexpr size_t ExtensionHeadSize = 5;

// The first block of `tag` in an area (the bytes from area.pos to its end): *block reads
// exactly that block's bytes. False when the area holds no such block, or breaks (a length that
// runs past the area's end) before one is found; the area reader is left as it was.
inline bool FindExtension(ByteReader area, uint8_t tag, ByteReader* block) {
    while (area.Left() > 0) {
        uint8_t at = area.Byte();
        uint32_t length = area.U32();
        const uint8_t* bytes = area.Bytes(length);
        if (!area.Ok()) return false;
        if (at == tag) {
            *block = ByteReader(bytes, length);
            return true;
        }
    }
    return false;
}

// Whether the area is whole: every block lies inside it, and no tag is 0 or appears twice.
inline bool ExtensionAreaWhole(ByteReader area) {
    bool seen[256] = {};
    while (area.Left() > 0) {
        uint8_t at = area.Byte();
        uint32_t length = area.U32();
        area.Bytes(length);
        if (!area.Ok() || at == 0 || seen[at]) return false;
        seen[at] = true;
    }
    return true;
}

// The layout of the decoded setup database, read through the bounded reader. Every reader
// takes a ByteReader positioned where its item begins and leaves it behind the item. A string,
// u32 or list that runs past the image's end makes the reader fail (ByteReader::Ok() false),
// never a read past it.
//
// Image: OsSupportFlags[10], WindowTitle, ProductName, WelcomeText, LicenceText,
//        DestinationSpec, FileRecord list (one or more, then 0x00), ShortcutRecord list
//        (then one byte that is none of D M P S G), RegistryRecord list (no end byte; ends at
//        four bytes that are no root-key value), FinishText, RebootFlag and, optionally,
//        RunTarget (older images end at RebootFlag) and, behind it, optionally, the product's
//        identity: ProductVersion, then the DowngradeRule byte (older images end before it).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/registry.h"
#include "format/systems.h"

// The longest ProductName a database may carry: the longest wizard text that embeds it has 121
// other characters and is formatted into a 260-byte buffer. The readers do not enforce it.
constexpr size_t ProductNameLimit = 138;

enum ShortcutKind : uint8_t {
    ShortcutDesktop = 'D',
    ShortcutStartMenu = 'M',
    ShortcutPrograms = 'P',
    ShortcutStartup = 'S',
    ShortcutGroup = 'G',
};

enum DestinationCode : uint8_t {
    DestinationProgramFiles = 'P',
    DestinationCommonFiles = 'C',
    DestinationWindows = 'W',
};

inline bool IsShortcutKind(uint8_t b) {
    return b == ShortcutDesktop || b == ShortcutStartMenu || b == ShortcutPrograms ||
           b == ShortcutStartup || b == ShortcutGroup;
}

struct DatabaseHeader {
    const uint8_t* osSupportFlags;  // OsSupportFlagCount bytes
    const char* windowTitle;
    const char* productName;
    const char* welcomeText;
    const char* licenceText;
    const char* destinationSpec;  // code byte, then the rest (may be the empty string)
};

struct FileRecord {
    const char* path;
    uint32_t size;
    const uint8_t* data;
};

struct ShortcutRecord {
    uint8_t kind;      // one of ShortcutKind
    const char* text;  // ShortcutTarget, or GroupName after 'G'
};

struct RegistryRecord {
    uint32_t rootKey;
    const char* keyPath;
    ValueForm form;
    const char* valueName;  // ValueNamed only, else ""
    const char* valueData;  // ValueDefault and ValueNamed, else ""
};

// The header: flags and the five strings; leaves r at the first FileRecord.
bool ReadDatabaseHeader(ByteReader& r, DatabaseHeader* header);

// One FileRecord (the first one is read without an end test).
bool ReadFileRecord(ByteReader& r, FileRecord* record);
// After a FileRecord: true when another record follows; false at the list's end byte, which
// is consumed (or when the image has ended: check r.Ok()).
bool MoreFileRecords(ByteReader& r);

// One ShortcutRecord; false at the end byte (consumed) or when the image ends (r.Ok() false).
bool ReadShortcutRecord(ByteReader& r, ShortcutRecord* record);

// One RegistryRecord; false when the next four bytes are no root-key value (not consumed: r
// is left at FinishText), when fewer than four bytes are left (the list has ended too), or
// when a record runs past the image (r.Ok() false).
bool ReadRegistryRecord(ByteReader& r, RegistryRecord* record);

// Whether a FilePath names a place inside the install folder: not empty, no drive or other colon,
// no leading backslash or slash, and no ".." component. A database with any other path is
// damaged: the install run writes nothing for it.
bool PathStaysInside(const char* path);
// Whether a GroupName is one folder name: not empty, no backslash, slash or colon, not "." or "..".
bool IsSingleFolderName(const char* name);

// FinishText at r and the RebootFlag byte behind it; false when either runs past the image.
bool ReadDatabaseTail(ByteReader r, const char** finishText, uint8_t* rebootFlag);

// RunTarget, the string at `end` (just behind RebootFlag): the installed file that the
// finished page offers to start. "" when the image ends there or the string runs past it.
inline const char* ReadRunTarget(const uint8_t* image, size_t size, size_t end) {
    ByteReader r(image, size);
    if (end > size) return "";
    r.pos = end;
    return r.String();
}

// DowngradeRule: 1 refuses to install over a newer version; anything else (and an image
// without the byte) allows it.
constexpr uint8_t DowngradeRefused = 1;

struct ProductIdentity {
    const char* version;   // ProductVersion, dotted numbers; "" when the image carries none
    bool refuseDowngrade;  // DowngradeRule is DowngradeRefused
};

// The identity behind RunTarget, with `tail` at FinishText (where the registry list's reader
// leaves it; the reader is left behind the identity). An image that ends at RebootFlag or at RunTarget, or whose identity runs past its
// end, reads as having no version and allowing a downgrade.
ProductIdentity ReadProductIdentity(ByteReader& tail);

// Dotted decimal versions compared number by number ("1.10" is newer than "1.9", "2" equals
// "2.0"): below 0 when a is older than b, 0 when the same, above 0 when newer. A part that is
// not a number counts as 0 and ends the version.
int CompareVersions(const char* a, const char* b);

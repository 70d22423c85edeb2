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
//        identity: ProductVersion, then the DowngradeRule byte (older images end before it),
//        and behind that, optionally, the extension area to the image's end (extensions.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/extensions.h"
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
// no leading backslash or slash, and no component that ends in a dot or a space ("..", ".",
// "... " and "x." among them: Windows drops such a name's trailing dots and spaces, so that it
// would name another). A database with any other path is damaged: the install run writes
// nothing for it.
bool PathStaysInside(const char* path);
// Whether a GroupName is one folder name: not empty, no backslash, slash or colon, and not ending
// in a dot or a space (not "." or ".." either).
bool IsSingleFolderName(const char* name);
// Whether a GroupName is a program group's folder below the Programs folder: one or more folder
// names as IsSingleFolderName takes them, with single backslashes between them.
bool IsGroupPath(const char* name);

// DowngradeRule: 1 refuses to install over a newer version; anything else (and an image
// without the byte) allows it.
constexpr uint8_t DowngradeRefused = 1;

// Everything behind the registry list, read once: what the finished page shows and offers,
// whether the run asks for a restart, and the identity that an installed copy is compared with.
struct DatabaseTail {
    const char* finishText = "";
    uint8_t rebootFlag = 0;        // 1 asks for a restart after the run
    const char* runTarget = "";    // the installed file the finished page offers to start
    const char* productVersion = "";  // dotted numbers; "" when the image carries none
    bool refuseDowngrade = false;     // DowngradeRule is DowngradeRefused
    // The extension area (extensions.h): the bytes behind DowngradeRule to the image's end;
    // empty for an image that ends there or before.
    ByteReader extensions;
};

// The tail with r at FinishText (where the registry list's reader leaves it), each item as far
// as the image holds it whole: false when FinishText or RebootFlag runs past the image (a
// FinishText read whole is kept). An image that ends at RebootFlag has no run target; one that
// ends at RunTarget, or whose identity runs past its end, has no version and allows a
// downgrade; an image that ends behind DowngradeRule has no extensions.
bool ReadDatabaseTail(ByteReader r, DatabaseTail* tail);

// What one pass over the file list gives, with r at the first FileRecord; r is left where the
// list ends (behind its end byte), at the shortcut list.
struct FileListSummary {
    // The sizes of the files read whole, added up: every file's data lies inside the image,
    // so the sum stays below the image's size.
    uint32_t bytes = 0;
    // The longest FilePath of those files (0 for an empty list).
    size_t longestPath = 0;
};
// An empty list is its end byte alone (no file can have an empty path). False when the list runs
// past the image's end: the summary then holds the files before the one that broke.
bool ReadFileList(ByteReader& r, FileListSummary* summary);

// Dotted decimal versions compared number by number ("1.10" is newer than "1.9", "2" equals
// "2.0"): below 0 when a is older than b, 0 when the same, above 0 when newer. A part that is
// not a number counts as 0 and ends the version.
int CompareVersions(const char* a, const char* b);

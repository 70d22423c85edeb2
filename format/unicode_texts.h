// Unicode texts beside the Windows-1252 ones. A database or an uninstall log keeps every text
// in Windows-1252; a text that has no Windows-1252 form keeps a stand-in there ('_' for each
// UTF-16 unit of every character that has none, so that both forms have the same length in
// UTF-16 units) and its whole text in UTF-8 in a Unicode block, an extension block of its
// owner (DatabaseUnicode, LogUnicode).
//
// Unicode block: a run of entries to the block's end, each
//   Item u8, Ordinal u32 LE, Text (UTF-8, not empty, zero-terminated),
// in strictly rising (Item, Ordinal) order. Item says which text (UnicodeItem in a database,
// LogUnicodeItem in a log); Ordinal is the record's or log item's index in its own list
// (0 for the texts that are there once).
//
// Freestanding: no C runtime, no allocation; both Windows programs compile it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/sizes.h"

// The texts of a database that a Unicode block may carry.
enum UnicodeItem : uint8_t {
    UnicodeWindowTitle = 1,
    UnicodeProductName = 2,
    UnicodeWelcomeText = 3,
    UnicodeLicenceText = 4,
    UnicodeDestinationPath = 5,  // DestinationSpec behind its code byte
    UnicodeFilePath = 6,         // Ordinal: the FileRecord's index
    UnicodeShortcutText = 7,     // Ordinal: the ShortcutRecord's index (targets and the group)
    UnicodeKeyPath = 8,          // Ordinal: the RegistryRecord's index, for 8 to 10
    UnicodeValueName = 9,
    UnicodeValueData = 10,
    UnicodeFinishText = 11,
    UnicodeRunTarget = 12,
};

// The texts of an uninstall log that a Unicode block may carry; Ordinal counts the items of the
// one kind in the walk's order (LogItem: files, links, registry entries).
enum LogUnicodeItem : uint8_t {
    LogUnicodeProductName = 1,
    LogUnicodeInstallFolder = 2,
    LogUnicodeFile = 3,
    LogUnicodeGroupFolder = 4,
    LogUnicodeLink = 5,
    LogUnicodeKeyPath = 6,    // a registry entry's key path
    LogUnicodeValueName = 7,  // a registry entry's value name (ValueNamed)
};

// One code point from UTF-8 at text[*at], *at moved behind it; false (and *at moved one byte)
// where the bytes are not UTF-8 (an overlong form, a surrogate, beyond U+10FFFF, cut short).
// The text ends at its terminator, which is never taken as part of a character.
bool NextUtf8(const char* text, size_t* at, uint32_t* codePoint);

// Whether a zero-terminated text is UTF-8 throughout.
bool IsUtf8(const char* text);

// The text in UTF-16 units: UTF-8 converted into `to` (capacity units), cut at a character's
// end so that it fits with its terminator (a surrogate pair is never split); a byte that is not
// UTF-8 becomes U+FFFD. Returns the units written (without the terminator); nothing is written
// when capacity is 0.
size_t Utf8ToUtf16(const char* utf8, uint16_t* to, size_t capacity);

// The UTF-16 unit of a Windows-1252 byte; the five bytes Windows-1252 leaves undefined stand
// for the C1 controls of the same value, as Windows maps them.
uint16_t Cp1252Unit(uint8_t byte);

// The Windows-1252 byte of a code point, or -1 when it has none (the C1 controls have none:
// their bytes are other characters or undefined).
int Cp1252Byte(uint32_t codePoint);

// Whether a Unicode text belongs to the Windows-1252 field beside it: every character with a
// Windows-1252 form is that byte there, every other one is '_' for each of its UTF-16 units.
// Then the checks made on the field (a path that stays inside, one folder name, its length in
// UTF-16 units) hold for the Unicode text too. A Unicode text that does not belong is damage.
bool MatchesStandIn(const char* utf8, const char* cp1252);

// Windows-1252 into UTF-16 units, cut as Utf8ToUtf16 cuts.
size_t Cp1252ToUtf16Units(const char* text, uint16_t* to, size_t capacity);

// Whether a Unicode block is whole: every entry complete, its text UTF-8 and not empty, the
// entries in strictly rising order. A block that is not is damaged: its owner refuses it.
bool UnicodeBlockWhole(ByteReader block);

// Looks up the texts of one item in a whole block (see UnicodeBlockWhole), in rising ordinals:
// each lookup goes on from where the last one ended, so a walk over a list costs one pass over
// the block. A lookup below the last one starts again from the block's beginning.
struct UnicodeTextCursor {
    UnicodeTextCursor() = default;
    UnicodeTextCursor(ByteReader block, uint8_t item) : block_(block), at_(block), item_(item) {}

    // The item's text with that ordinal, or nullptr when the block carries none.
    const char* Find(uint32_t ordinal);

private:
    ByteReader block_, at_;
    uint8_t item_ = 0;
    uint32_t last_ = 0;
};

// ---- Whole conversions, for the programs' UTF-8 names (never cut: false when a text does not
// fit, and then `to` holds an empty text when capacity allows one)

// The UTF-16 units of a UTF-8 text (a byte that is not UTF-8 counts as the one unit of U+FFFD).
size_t Utf16Length(const char* utf8);

// UTF-16 (zero-terminated) into UTF-8; an unpaired surrogate becomes U+FFFD. False when the
// text and its terminator do not fit in capacity bytes.
bool Utf16ToUtf8(const uint16_t* from, char* to, size_t capacity);

// Windows-1252 into UTF-8, whole; false when it does not fit.
bool Cp1252ToUtf8(const char* text, char* to, size_t capacity);

// Whether a UTF-8 text holds a character without a Windows-1252 form (or a byte that is not
// UTF-8): then a Windows-1252 field can only keep its stand-in.
bool NeedsUnicodeForm(const char* utf8);

// A UTF-8 text's Windows-1252 field: each character's byte, or '_' for each UTF-16 unit of a
// character that has none (MatchesStandIn holds for the two); false when it does not fit.
bool Utf8ToStandIn(const char* utf8, char* to, size_t capacity);

// UTF-8 names in buffers of NameBufferSize bytes (format/sizes.h) hold at most PathBufferSize - 1
// UTF-16 units, as Windows' own path buffers do: CopyName and AppendName cut at a character's
// end where that is passed, and return the bytes of the whole result (without its terminator).
size_t CopyName(char* to, const char* from);
size_t AppendName(char* to, const char* from);
// The same with at most `most` units in the whole result.
size_t AppendNameWithin(char* to, const char* from, size_t most);

// `from` cut at a character's end to at most `bytes` bytes, into `to` (bytes + 1 bytes); returns
// `to`. For wsprintfA's %.Ns, which counts bytes and would cut a UTF-8 character in two: the
// text goes into the format cut to N bytes first.
const char* CutAtCharacter(char* to, const char* from, size_t bytes);

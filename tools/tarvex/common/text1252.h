// Text in the setup database is Windows-1252; the manifest, file names and the terminal speak
// UTF-8, and a program's resources UTF-16. The conversions between them are here.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

// Where a UTF-8 text could not be converted: the first character that Windows-1252 cannot
// hold, or the first byte that is not UTF-8.
struct TextProblem {
    size_t character = 0;  // 1-based index of the character in the text
    size_t line = 0;       // 1-based line and column of that character in the text
    size_t column = 0;
    uint32_t codePoint = 0;  // the character, when the text was valid UTF-8 there
    bool badUtf8 = false;    // the text is not UTF-8 at that place
    uint8_t badByte = 0;

    // What is wrong with the character, to follow "character N ": "'ő' (U+0151) has no
    // Windows-1252 form", "is not UTF-8 (byte 0xC3)".
    std::string Describe() const;
};

// Converts UTF-8 to Windows-1252. False (and *problem filled) at the first character without
// a Windows-1252 form; a zero character is refused too, since every text ends at one.
bool Utf8To1252(std::string_view utf8, std::string* out, TextProblem* problem);

// The Windows-1252 field's text for a text that may hold any character: Utf8To1252's, but
// each character without a Windows-1252 form becomes '_' for each of its UTF-16 units (so
// that both forms are the same length where Windows counts) and sets *standIns; the whole
// text then travels in UTF-8 beside it (format/unicode_texts.h). False (and *problem filled)
// only at a byte that is not UTF-8, a zero character or a C1 control character (U+0080 to
// U+009F), which no name or text needs.
bool Utf8ToStandIn(std::string_view utf8, std::string* out, bool* standIns, TextProblem* problem);

// The key under which Windows takes two names for the same one: upper case for the letters of
// Latin (Windows-1252 and Latin Extended-A), Greek, Cyrillic and the full-width Latin ones;
// other characters as they are. UTF-8 in, UTF-8 out.
std::string NameKeyUtf8(std::string_view utf8);

// Windows-1252 to UTF-8. The five bytes that Windows-1252 leaves undefined map to the C1
// control characters of the same value, as Windows itself maps them.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to UTF-16, as a program's resources hold their texts; a byte that is not UTF-8 becomes
// U+FFFD.
std::u16string Utf8ToUtf16Text(std::string_view utf8);

// Windows-1252 to UTF-16, as a program's resources hold their texts: every Windows-1252
// character is in the Basic Multilingual Plane, and the five undefined bytes map as above.
std::u16string Cp1252ToUtf16(std::string_view text);
// UTF-16 code units (as Windows and Wine's files hold texts) to UTF-8; a surrogate pair is one
// character, a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// UTF-8 text made safe for a terminal: C0 and C1 control characters and DEL become \xNN (or
// \r, \n, \t), so that no escape sequence in a name reaches the terminal. quoted: '"' and '\'
// are escaped too, for text shown in quotes.
std::string EscapeControls(std::string_view utf8, bool quoted);

// A UTF-8 text for a terminal, as Quoted1252 and Plain1252 give a Windows-1252 one.
std::string QuotedUtf8(std::string_view utf8);
std::string PlainUtf8(std::string_view utf8);

// A Windows-1252 text for a terminal: UTF-8 with control characters escaped, in quotes (for
// texts) or without (for names and paths).
std::string Quoted1252(std::string_view text1252);
std::string Plain1252(std::string_view text1252);

// The upper-case form that Windows uses to compare file names, for the letters of
// Windows-1252.
std::string UpperCase1252(std::string_view text);

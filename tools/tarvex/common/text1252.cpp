#include "tools/tarvex/common/text1252.h"

#include <cstdio>

#include "format/unicode_texts.h"

namespace {

// The Windows-1252 byte of a code point, or -1.
int ByteOf(uint32_t cp) { return Cp1252Byte(cp); }

// The code point of a Windows-1252 byte; an undefined byte stands for itself (a C1 control).
uint32_t CodePointOf1252(uint8_t b) { return Cp1252Unit(b); }

void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// One UTF-8 character at s[i]; its length in *len, or 0 when the bytes there are not UTF-8.
uint32_t DecodeUtf8(std::string_view s, size_t i, size_t* len) {
    uint8_t b = uint8_t(s[i]);
    *len = 0;
    if (b < 0x80) { *len = 1; return b; }
    size_t n;
    uint32_t cp, min;
    if ((b & 0xE0) == 0xC0) { n = 2; cp = b & 0x1F; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { n = 3; cp = b & 0x0F; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { n = 4; cp = b & 0x07; min = 0x10000; }
    else return 0;
    if (s.size() - i < n) return 0;
    for (size_t k = 1; k < n; ++k) {
        uint8_t c = uint8_t(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *len = n;
    return cp;
}

}  // namespace

std::string TextProblem::Describe() const {
    char buf[96];
    if (badUtf8) {
        std::snprintf(buf, sizeof buf, "is not UTF-8 (byte 0x%02X)", badByte);
        return buf;
    }
    if (codePoint == 0) return "(U+0000) is a zero character, which would end the text";
    std::string shown;
    if (codePoint >= 0x20 && codePoint != 0x7F && !(codePoint >= 0x80 && codePoint < 0xA0)) {
        shown = "'";
        PutUtf8(shown, codePoint);
        shown += "' ";
    }
    std::snprintf(buf, sizeof buf, "(U+%04X) has no Windows-1252 form", unsigned(codePoint));
    return shown + buf;
}

namespace {

// Utf8To1252, and Utf8ToStandIn when standIns is given.
bool ConvertUtf8(std::string_view s, std::string* out, TextProblem* problem, bool* standIns) {
    out->clear();
    out->reserve(s.size());
    if (standIns) *standIns = false;
    size_t character = 0, line = 1, column = 0;
    for (size_t i = 0; i < s.size();) {
        ++character;
        ++column;
        size_t len;
        uint32_t cp = DecodeUtf8(s, i, &len);
        int byte = len == 0 || cp == 0 ? -1 : ByteOf(cp);
        bool control = cp >= 0x80 && cp < 0xA0;  // the C1 controls stay refused, as before
        if (byte < 0 && standIns && len != 0 && cp != 0 && !control) {
            // One stand-in for each UTF-16 unit: both forms are as long where Windows counts.
            out->append(cp >= 0x10000 ? 2 : 1, '_');
            *standIns = true;
            i += len;
            continue;
        }
        if (byte < 0) {
            *problem = TextProblem{};
            problem->character = character;
            problem->line = line;
            problem->column = column;
            problem->badUtf8 = len == 0;
            problem->badByte = uint8_t(s[i]);
            problem->codePoint = len == 0 ? 0 : cp;
            return false;
        }
        *out += char(byte);
        if (cp == '\n') { ++line; column = 0; }
        i += len;
    }
    return true;
}

}  // namespace

bool Utf8To1252(std::string_view s, std::string* out, TextProblem* problem) {
    return ConvertUtf8(s, out, problem, nullptr);
}

bool Utf8ToStandIn(std::string_view s, std::string* out, bool* standIns, TextProblem* problem) {
    return ConvertUtf8(s, out, problem, standIns);
}

std::string EscapeControls(std::string_view s, bool quoted) {
    std::string out;
    out.reserve(s.size());
    auto hex = [&](unsigned v) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", v);
        out += buf;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        uint8_t b = uint8_t(s[i]);
        if (b == '\r') out += "\\r";
        else if (b == '\n') out += "\\n";
        else if (b == '\t') out += "\\t";
        else if (quoted && (b == '"' || b == '\\')) out += std::string("\\") + char(b);
        else if (b < 0x20 || b == 0x7F) hex(b);
        else if (b == 0xC2 && i + 1 < s.size() && uint8_t(s[i + 1]) >= 0x80 && uint8_t(s[i + 1]) <= 0x9F) {
            hex(uint8_t(s[i + 1]));  // U+0080 to U+009F: the C1 controls (CSI among them)
            ++i;
        } else out += char(b);
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) PutUtf8(out, CodePointOf1252(uint8_t(ch)));
    return out;
}

std::string QuotedUtf8(std::string_view utf8) { return "\"" + EscapeControls(utf8, true) + "\""; }

std::string PlainUtf8(std::string_view utf8) { return EscapeControls(utf8, false); }

std::string Quoted1252(std::string_view text1252) { return QuotedUtf8(Cp1252ToUtf8(text1252)); }

std::string Plain1252(std::string_view text1252) { return PlainUtf8(Cp1252ToUtf8(text1252)); }

std::u16string Cp1252ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char ch : text) out.push_back(char16_t(CodePointOf1252(uint8_t(ch))));
    return out;
}

std::string UpperCase1252(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        uint8_t b = uint8_t(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) b = uint8_t(b - 0x20);
        else if (b == 0x9A || b == 0x9C || b == 0x9E) b = uint8_t(b - 0x10);
        else if (b == 0xFF) b = 0x9F;
        ch = char(b);
    }
    return out;
}

namespace {

// The upper-case letter of a lower-case one in the blocks NameKeyUtf8 names, else cp itself.
uint32_t UpperLetter(uint32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 0x20;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
    if (cp == 0xFF) return 0x178;
    // Latin Extended-A: pairs upper then lower, from an even code point up to U+0137 and from
    // U+014A to U+0177, from an odd one between (U+0139 to U+0148) and after (U+0179 to U+017E).
    bool evenPairs = (cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177);
    bool oddPairs = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    if (evenPairs && cp % 2 == 1) return cp - 1;
    if (oddPairs && cp % 2 == 0) return cp - 1;
    if (cp >= 0x3B1 && cp <= 0x3CB && cp != 0x3C2) return cp - 0x20;  // Greek
    if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;                  // Cyrillic
    if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
    if (cp >= 0xFF41 && cp <= 0xFF5A) return cp - 0x20;  // full-width Latin
    return cp;
}

}  // namespace

// Each character of a UTF-8 text, in order: its code point, or -1 with the byte for one that
// is not UTF-8.
template <typename Take>
void EachCharacter(std::string_view utf8, Take take) {
    for (size_t i = 0; i < utf8.size();) {
        size_t len;
        uint32_t cp = DecodeUtf8(utf8, i, &len);
        if (len == 0) {
            take(-1, uint8_t(utf8[i]));
            ++i;
            continue;
        }
        take(int32_t(cp), 0);
        i += len;
    }
}

std::string NameKeyUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    EachCharacter(utf8, [&](int32_t cp, uint8_t byte) {
        if (cp < 0) out += char(byte);  // not UTF-8: the byte as it is
        else PutUtf8(out, UpperLetter(uint32_t(cp)));
    });
    return out;
}

std::u16string Utf8ToUtf16Text(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    EachCharacter(utf8, [&](int32_t character, uint8_t) {
        uint32_t cp = character < 0 ? 0xFFFD : uint32_t(character);
        if (cp >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    });
    return out;
}

std::string Utf16ToUtf8(std::u16string_view units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        PutUtf8(out, u);
    }
    return out;
}

#include "tools/tarvex/common/text1252.h"

#include <cstdio>

namespace {

// Windows-1252 0x80 to 0x9F; 0 marks the five undefined bytes.
constexpr uint16_t High1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The Windows-1252 byte of a code point, or -1.
int ByteOf(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
    for (int i = 0; i < 32; ++i)
        if (High1252[i] != 0 && High1252[i] == cp) return 0x80 + i;
    return -1;
}

// The code point of a Windows-1252 byte; an undefined byte stands for itself (a C1 control).
uint32_t CodePointOf1252(uint8_t b) {
    if (b >= 0x80 && b < 0xA0 && High1252[b - 0x80] != 0) return High1252[b - 0x80];
    return b;
}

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

bool Utf8To1252(std::string_view s, std::string* out, TextProblem* problem) {
    out->clear();
    out->reserve(s.size());
    size_t character = 0, line = 1, column = 0;
    for (size_t i = 0; i < s.size();) {
        ++character;
        ++column;
        size_t len;
        uint32_t cp = DecodeUtf8(s, i, &len);
        int byte = len == 0 || cp == 0 ? -1 : ByteOf(cp);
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

std::string Quoted1252(std::string_view text1252) { return "\"" + EscapeControls(Cp1252ToUtf8(text1252), true) + "\""; }

std::string Plain1252(std::string_view text1252) { return EscapeControls(Cp1252ToUtf8(text1252), false); }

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
        if (u < 0x80) {
            out.push_back(char(u));
        } else if (u < 0x800) {
            out.push_back(char(0xC0 | (u >> 6)));
            out.push_back(char(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.push_back(char(0xE0 | (u >> 12)));
            out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(char(0x80 | (u & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (u >> 18)));
            out.push_back(char(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(char(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

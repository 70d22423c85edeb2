// Wine's registry files read back (reg_file.h).
#include "tools/tarvex/wine_test/reg_file.h"

#include <cstdio>

#include "tools/tarvex/common/text1252.h"

namespace {

// Wine's registry text becomes a RegHive of keys and values stored under folded names. ReadRegFile
// takes whole lines from JoinedLines; a key line selects the key that the value lines after it
// fill, and ReadData turns each value's data into either UTF-8 text or raw bytes. Key paths, value
// names and text data all have their escapes undone by UnescapeRegText. Storing and looking up
// both go through FoldName, so the two agree on case.
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The character must have passed IsHex. Setting bit 0x20 lowers a letter: 'B' becomes 'b', which
// gives 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// The end of a quoted text that begins behind the opening quote at `from`: the index of the
// closing quote, or npos.
size_t ClosingQuote(std::string_view s, size_t from) {
    for (size_t i = from; i < s.size(); ++i) {
        // Skips the escaped character, so that \" does not end the text.
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i;
    }
    return std::string_view::npos;
}

// "aa,bb,..." as bytes; false for anything else.
bool ReadHexList(std::string_view s, std::vector<uint8_t>* bytes) {
    // An empty list is valid, and so is a comma with nothing behind it. On failure the bytes read
    // so far stay in *bytes.
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i == s.size()) break;
        if (i + 1 >= s.size() || !IsHex(s[i]) || !IsHex(s[i + 1])) return false;
        bytes->push_back(uint8_t(HexValue(s[i]) * 16 + HexValue(s[i + 1])));
        i += 2;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i < s.size()) {
            if (s[i] != ',') return false;
            ++i;
        }
    }
    return true;
}

// A number in hex of at most `digits` digits, as the N of hex(N) and str(N) and dword: give it.
bool ReadHexNumber(std::string_view s, size_t digits, uint32_t* value) {
    // With at most 8 digits, as the callers pass, the value cannot overflow 32 bits.
    if (s.empty() || s.size() > digits) return false;
    uint32_t v = 0;
    for (char c : s) {
        if (!IsHex(c)) return false;
        v = v * 16 + uint32_t(HexValue(c));
    }
    *value = v;
    return true;
}

// The data behind '=': true and *value filled when it is one of the forms Wine writes.
bool ReadData(std::string_view data, RegValue* value) {
    if (!data.empty() && data[0] == '"') {
        size_t end = ClosingQuote(data, 1);
        // The closing quote must be the last character; this also rejects npos, when there is
        // none.
        if (end != data.size() - 1) return false;
        value->type = RegText;
        value->isText = true;
        return UnescapeRegText(data.substr(1, end - 1), &value->text);
    }
    if (data.rfind("str(", 0) == 0) {
        // In str(2):"abc" the ')' is at 5, so the type is the one digit at 4 and the text begins
        // at 8.
        size_t close = data.find("):\"");
        if (close == std::string_view::npos || !ReadHexNumber(data.substr(4, close - 4), 8, &value->type)) return false;
        size_t end = ClosingQuote(data, close + 3);
        if (end != data.size() - 1) return false;
        value->isText = true;
        return UnescapeRegText(data.substr(close + 3, end - close - 3), &value->text);
    }
    if (data.rfind("dword:", 0) == 0) {
        uint32_t v = 0;
        if (!ReadHexNumber(data.substr(6), 8, &v)) return false;
        value->type = RegDword;
        // Lowest byte first, as a hex form lists a number: dword:00000102 is kept as 02 01 00 00.
        // Describe relies on this order.
        for (int i = 0; i < 4; ++i) value->bytes.push_back(uint8_t(v >> (8 * i)));
        return true;
    }
    if (data.rfind("hex:", 0) == 0) {
        value->type = RegBinary;
        return ReadHexList(data.substr(4), &value->bytes);
    }
    if (data.rfind("hex(", 0) == 0) {
        size_t close = data.find("):");
        if (close == std::string_view::npos || !ReadHexNumber(data.substr(4, close - 4), 8, &value->type)) return false;
        return ReadHexList(data.substr(close + 2), &value->bytes);
    }
    return false;
}

// One value line ("Name"=data or @=data) into *value; false for any other line.
bool ReadValueLine(std::string_view line, RegValue* value) {
    // The caller has checked that the line begins with '"' or '@'. For '@' the name stays empty,
    // which is how the key's default value is stored.
    size_t equals = 0;
    if (line[0] == '@') {
        equals = 1;
    } else {
        size_t end = ClosingQuote(line, 1);
        if (end == std::string_view::npos || !UnescapeRegText(line.substr(1, end - 1), &value->name)) return false;
        equals = end + 1;
    }
    if (equals >= line.size() || line[equals] != '=') return false;
    return ReadData(line.substr(equals + 1), value);
}

// "[Path] TIME" -> the path with its escapes undone; false for any other line.
bool ReadKeyLine(std::string_view line, std::string* path) {
    size_t close = std::string_view::npos;
    // An escaped character is skipped, so \] does not close the path; what follows the closing
    // bracket is ignored.
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\') ++i;
        else if (line[i] == ']') {
            close = i;
            break;
        }
    }
    if (close == std::string_view::npos) return false;
    std::string raw;
    if (!UnescapeRegText(line.substr(1, close - 1), &raw)) return false;
    *path = raw;
    return true;
}

// The lines of a file, with the backslash continuations of hex lists joined.
std::vector<std::string> JoinedLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    bool continued = false;
    size_t i = 0;
    // The <= lets a last line without a newline through; a text that ends in one yields an extra
    // empty line, which ReadRegFile skips.
    while (i <= text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(i, end - i);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (continued) {
            size_t lead = line.find_first_not_of(" \t");
            line = lead == std::string_view::npos ? std::string_view() : line.substr(lead);
        }
        current.append(line);
        continued = !current.empty() && current.back() == '\\' && current.find("=hex") != std::string::npos;
        if (continued) current.pop_back();
        else {
            lines.push_back(std::move(current));
            current.clear();
        }
        i = end + 1;
    }
    // A text that ends in the middle of a continuation still gives its last line.
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

const char* TypeName(uint32_t type) {
    switch (type) {
    case RegNone: return "REG_NONE";
    case RegText: return "REG_SZ";
    case RegExpandText: return "REG_EXPAND_SZ";
    case RegBinary: return "REG_BINARY";
    case RegDword: return "REG_DWORD";
    case RegMultiText: return "REG_MULTI_SZ";
    case RegQword: return "REG_QWORD";
    default: return nullptr;
    }
}

}  // namespace

// Only ASCII letters change; the bytes of other UTF-8 characters are all above that range and stay
// as they are.
std::string FoldName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
}

// Each unescaped byte becomes one UTF-16 unit of the same value. A lone backslash at the end, or
// \x without a hex digit, gives false and leaves *utf8 untouched.
bool UnescapeRegText(std::string_view s, std::string* utf8) {
    std::u16string units;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = uint8_t(s[i]);
        if (c != '\\') {
            units.push_back(char16_t(c));
            continue;
        }
        if (++i == s.size()) return false;
        char e = s[i];
        if (e == 'x') {
            uint32_t v = 0;
            size_t n = 0;
            // At most four digits belong to the escape: \x00e9t is U+00E9 followed by "t".
            while (n < 4 && i + 1 < s.size() && IsHex(s[i + 1])) {
                v = v * 16 + uint32_t(HexValue(s[++i]));
                ++n;
            }
            if (n == 0) return false;
            units.push_back(char16_t(v));
        } else if (e >= '0' && e <= '7') {
            uint32_t v = uint32_t(e - '0');
            // Up to three octal digits: \0 is a NUL and \101 is 65, "A".
            for (size_t n = 1; n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++n)
                v = v * 8 + uint32_t(s[++i] - '0');
            units.push_back(char16_t(v));
        } else {
            // The two strings are parallel, so the letter at index k stands for the character at
            // k. Any other character, such as a quote or backslash, stands for itself.
            const char* from = "abtnvfre";
            const char* to = "\a\b\t\n\v\f\r\x1b";
            char16_t u = char16_t(uint8_t(e));
            for (int k = 0; from[k]; ++k)
                if (e == from[k]) u = char16_t(to[k]);
            units.push_back(u);
        }
    }
    *utf8 = Utf16ToUtf8(units);
    return true;
}

std::string RegValue::Describe() const {
    std::string out;
    const char* typeName = TypeName(type);
    if (typeName) out = typeName;
    else out = "type " + std::to_string(type);
    if (isText) {
        out += " \"";
        // The NULs between the items of a multi-text are shown as \0, so that they remain visible.
        for (char c : text) out += c ? std::string(1, c) : std::string("\\0");
        return out + "\"";
    }
    if ((type == RegDword && bytes.size() == 4) || (type == RegQword && bytes.size() == 8)) {
        uint64_t v = 0;
        // Goes from the highest byte down: 02 01 00 00 gives 258.
        for (size_t i = bytes.size(); i-- > 0;) v = v << 8 | bytes[i];
        return out + " " + std::to_string(v);
    }
    out += " ";
    char hex[4];
    for (size_t i = 0; i < bytes.size() && i < 64; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
    }
    if (bytes.size() > 64) out += "...";
    return out;
}

namespace {

// A text value's text, from either form: a hex form's UTF-16 bytes without their last
// terminator. False for a hex form of an odd length or without a terminator.
bool TextOf(const RegValue& v, std::string* utf8) {
    if (v.isText) {
        *utf8 = v.text;
        return true;
    }
    // The last two bytes must both be zero.
    if (v.bytes.size() < 2 || v.bytes.size() % 2 || v.bytes[v.bytes.size() - 1] || v.bytes[v.bytes.size() - 2]) return false;
    std::u16string units;
    // Stops before the final unit: 41 00 00 00 gives "A". Earlier terminators, as between the
    // items of a multi-text, are kept.
    for (size_t i = 0; i + 2 < v.bytes.size(); i += 2) units.push_back(char16_t(v.bytes[i] | v.bytes[i + 1] << 8));
    *utf8 = Utf16ToUtf8(units);
    return true;
}

}  // namespace

bool SameValue(const RegValue& found, const RegValue& expected) {
    if (found.type != expected.type) return false;
    // Expected text may be found in text or hex form, but expected bytes match only bytes.
    if (!expected.isText) return !found.isText && found.bytes == expected.bytes;
    std::string text;
    return TextOf(found, &text) && text == expected.text;
}

// Null also for a key that is merely implied by its subkeys; Exists covers that case.
const RegKey* RegHive::Find(std::string_view path) const {
    auto it = keys.find(FoldName(path));
    return it == keys.end() ? nullptr : &it->second;
}

bool RegHive::Exists(std::string_view path) const {
    std::string folded = FoldName(path);
    if (keys.count(folded)) return true;
    // The added backslash keeps A\BC from counting as a subkey of A\B. The first key not less than
    // this prefix begins with it if any key does.
    folded += '\\';
    auto it = keys.lower_bound(folded);
    return it != keys.end() && it->first.compare(0, folded.size(), folded) == 0;
}

const RegValue* RegHive::FindValue(std::string_view path, std::string_view name) const {
    const RegKey* key = Find(path);
    if (!key) return nullptr;
    auto it = key->values.find(FoldName(name));
    return it == key->values.end() ? nullptr : &it->second;
}

// Adds to what *hive holds, so a value read later replaces one of the same folded name. `under` is
// put before each path as it is, and so must bring its own separator.
void ReadRegFile(std::string_view text, const std::string& under, RegHive* hive, size_t* unread) {
    RegKey* key = nullptr;
    size_t skipped = 0;
    for (const std::string& line : JoinedLines(text)) {
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            std::string path;
            if (!ReadKeyLine(line, &path)) {
                // Values below an unreadable key line are then counted as unread instead of
                // landing in the previous key.
                key = nullptr;
                ++skipped;
                continue;
            }
            path = under + path;
            key = &hive->keys[FoldName(path)];
            key->path = path;
            continue;
        }
        RegValue value;
        if ((line[0] == '"' || line[0] == '@') && key && ReadValueLine(line, &value)) {
            // Folded before the move below, which takes the name away with the value.
            std::string folded = FoldName(value.name);
            key->values[folded] = std::move(value);
            continue;
        }
        // The header line is the one other line a file holds.
        if (line.rfind("WINE REGISTRY", 0) != 0) ++skipped;
    }
    if (unread) *unread = skipped;
}

#include "format/unicode_texts.h"

namespace {

constexpr uint32_t Replacement = 0xFFFD;

// Windows-1252 0x80 to 0x9F; 0 marks the five undefined bytes.
constexpr uint16_t High1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// One entry of a block; false at the block's end or where an entry breaks (r then failed).
bool ReadEntry(ByteReader& r, uint8_t* item, uint32_t* ordinal, const char** text) {
    // Tested before any read, so a clean end leaves the reader Ok, which is how UnicodeBlockWhole
    // tells it from a broken entry.
    if (r.Left() == 0) return false;
    *item = r.Byte();
    *ordinal = r.U32();
    *text = r.String();
    return r.Ok();
}

// Orders by item first and ordinal second; equal pairs are not before each other, which makes the
// order strict.
bool Before(uint8_t item, uint32_t ordinal, uint8_t thanItem, uint32_t thanOrdinal) {
    return item < thanItem || (item == thanItem && ordinal < thanOrdinal);
}

}  // namespace

// On failure *codePoint is left untouched, so callers must put in their own replacement. At the
// terminator it would succeed with 0 and step past the end, hence each caller tests for the zero
// byte first.
bool NextUtf8(const char* text, size_t* at, uint32_t* codePoint) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text) + *at;
    uint8_t lead = s[0];
    size_t count;
    // `least` is the smallest value that needs this many bytes; a smaller result is an overlong
    // form.
    uint32_t cp, least;
    if (lead < 0x80) {
        count = 1, cp = lead, least = 0;
    } else if ((lead & 0xE0) == 0xC0) {
        count = 2, cp = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3, cp = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4, cp = lead & 0x07u, least = 0x10000;
    } else {
        *at += 1;
        return false;
    }
    // A continuation byte is never 0, so the terminator ends a cut character here.
    for (size_t k = 1; k < count; ++k) {
        if ((s[k] & 0xC0) != 0x80) {
            *at += 1;
            return false;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = cp << 6 | (s[k] & 0x3Fu);
    }
    // C0 80 decodes to 0, below its least of 0x80, and is refused here. Only one byte is skipped,
    // so a valid character right behind a bad byte is still found.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *at += 1;
        return false;
    }
    *at += count;
    *codePoint = cp;
    return true;
}

bool IsUtf8(const char* text) {
    size_t at = 0;
    while (text[at] != 0) {
        uint32_t cp;
        if (!NextUtf8(text, &at, &cp)) return false;
    }
    return true;
}

size_t Utf8ToUtf16(const char* utf8, uint16_t* to, size_t capacity) {
    if (capacity == 0) return 0;
    size_t at = 0, out = 0;
    while (utf8[at] != 0) {
        uint32_t cp;
        if (!NextUtf8(utf8, &at, &cp)) cp = Replacement;
        size_t units = cp >= 0x10000 ? 2 : 1;
        // out never exceeds capacity - 1, so the subtraction cannot wrap. With capacity 2 a
        // surrogate pair does not fit beside the terminator and the result is empty.
        if (units > capacity - 1 - out) break;
        if (units == 2) {
            // U+1F600 leaves 0xF600: the top ten bits give 0xD83D, the low ten 0xDE00.
            cp -= 0x10000;
            to[out++] = uint16_t(0xD800 + (cp >> 10));
            to[out++] = uint16_t(0xDC00 + (cp & 0x3FF));
        } else {
            to[out++] = uint16_t(cp);
        }
    }
    to[out] = 0;
    return out;
}

uint16_t Cp1252Unit(uint8_t byte) {
    // An undefined byte has 0 in the table and falls through to its own value: 0x81 gives U+0081.
    if (byte >= 0x80 && byte < 0xA0 && High1252[byte - 0x80] != 0) return High1252[byte - 0x80];
    return byte;
}

int Cp1252Byte(uint32_t codePoint) {
    // U+0080 to U+009F are left to the table search, which finds none of them, as its smallest
    // entry is 0x0152.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return int(codePoint);
    for (int i = 0; i < 32; ++i)
        if (High1252[i] != 0 && High1252[i] == codePoint) return 0x80 + i;
    return -1;
}

bool MatchesStandIn(const char* utf8, const char* cp1252) {
    const uint8_t* field = reinterpret_cast<const uint8_t*>(cp1252);
    size_t at = 0, in = 0;
    while (utf8[at] != 0) {
        uint32_t cp;
        if (!NextUtf8(utf8, &at, &cp)) return false;
        int byte = Cp1252Byte(cp);
        if (byte >= 0) {
            // If the field ends early, its zero byte differs from the byte wanted, so the walk
            // stops before reading past the terminator.
            if (field[in] != byte) return false;
            ++in;
            continue;
        }
        // U+1F600 takes two units and so needs "__" in the field.
        for (int unit = cp >= 0x10000 ? 2 : 1; unit > 0; --unit) {
            if (field[in] != '_') return false;
            ++in;
        }
    }
    // The field must end together with the text; a longer field does not match.
    return field[in] == 0;
}

size_t Cp1252ToUtf16Units(const char* text, uint16_t* to, size_t capacity) {
    if (capacity == 0) return 0;
    size_t out = 0;
    // Each byte gives exactly one unit, so a cut here cannot split a pair.
    for (const uint8_t* s = reinterpret_cast<const uint8_t*>(text); *s != 0 && out < capacity - 1; ++s)
        to[out++] = Cp1252Unit(*s);
    to[out] = 0;
    return out;
}

// The reader is taken by value, so the caller's own position does not move.
bool UnicodeBlockWhole(ByteReader block) {
    uint8_t item, lastItem = 0;
    uint32_t ordinal, lastOrdinal = 0;
    const char* text;
    // An entry (0, 0) may come first, but would not count as rising from the zero start values
    // without this flag.
    bool first = true;
    while (ReadEntry(block, &item, &ordinal, &text)) {
        if (*text == 0 || !IsUtf8(text)) return false;
        if (!first && !Before(lastItem, lastOrdinal, item, ordinal)) return false;
        first = false;
        lastItem = item;
        lastOrdinal = ordinal;
    }
    return block.Ok();
}

const char* UnicodeTextCursor::Find(uint32_t ordinal) {
    // The entries for a smaller ordinal may already lie behind the position, so the search
    // restarts.
    if (ordinal < last_) at_ = block_;
    last_ = ordinal;
    for (;;) {
        size_t entryAt = at_.pos;
        uint8_t item;
        uint32_t entryOrdinal;
        const char* text;
        if (!ReadEntry(at_, &item, &entryOrdinal, &text)) return nullptr;
        // With ordinals 2 and 5 in the block, Find(3) skips 2, stops at 5 and returns nullptr;
        // Find(5) then reads that same entry and returns its text.
        if (Before(item, entryOrdinal, item_, ordinal)) continue;
        // The next lookup (of this ordinal or a later one) starts at this entry again.
        at_.pos = entryAt;
        return item == item_ && entryOrdinal == ordinal ? text : nullptr;
    }
}

namespace {

// Appends one code point in UTF-8 at to[*out]; false when it and a terminator do not fit.
bool PutUtf8(uint32_t cp, char* to, size_t capacity, size_t* out) {
    size_t count = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    // Needs *out below capacity, or the difference would wrap; `>=` keeps one byte for the
    // terminator.
    if (count >= capacity - *out) return false;
    uint8_t* s = reinterpret_cast<uint8_t*>(to) + *out;
    if (count == 1) {
        s[0] = uint8_t(cp);
    } else {
        static constexpr uint8_t Lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        // Fills from the last byte back, six bits at a time: U+00E9 stores 0xA9, then the
        // remaining 3 makes the lead byte 0xC3.
        for (size_t k = count - 1; k > 0; --k) {
            s[k] = uint8_t(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        s[0] = uint8_t(Lead[count] | cp);
    }
    *out += count;
    return true;
}

// Ends a whole conversion: the terminator, or an empty text when it failed.
bool EndText(bool whole, char* to, size_t capacity, size_t out) {
    if (capacity == 0) return false;
    to[whole ? out : 0] = 0;
    return whole;
}

}  // namespace

size_t Utf16Length(const char* utf8) {
    size_t at = 0, units = 0;
    while (utf8[at] != 0) {
        uint32_t cp;
        // cp is set only when NextUtf8 succeeds, so the order of the two tests matters.
        units += NextUtf8(utf8, &at, &cp) && cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

bool Utf16ToUtf8(const uint16_t* from, char* to, size_t capacity) {
    size_t out = 0;
    // A capacity of 0 skips the loop, which keeps PutUtf8's room calculation valid.
    bool whole = capacity > 0;
    for (size_t i = 0; whole && from[i] != 0; ++i) {
        uint32_t cp = from[i];
        // Reading from[i + 1] stays within the text, since from[i] is not the terminator.
        if (cp >= 0xD800 && cp <= 0xDBFF && from[i + 1] >= 0xDC00 && from[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (from[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = Replacement;
        }
        whole = PutUtf8(cp, to, capacity, &out);
    }
    return EndText(whole, to, capacity, out);
}

bool Cp1252ToUtf8(const char* text, char* to, size_t capacity) {
    size_t out = 0;
    bool whole = capacity > 0;
    for (const uint8_t* s = reinterpret_cast<const uint8_t*>(text); whole && *s != 0; ++s)
        whole = PutUtf8(Cp1252Unit(*s), to, capacity, &out);
    return EndText(whole, to, capacity, out);
}

bool NeedsUnicodeForm(const char* utf8) {
    size_t at = 0;
    while (utf8[at] != 0) {
        uint32_t cp;
        // A code point such as U+0081 also answers true, because Cp1252Byte gives it no byte.
        if (!NextUtf8(utf8, &at, &cp) || Cp1252Byte(cp) < 0) return true;
    }
    return false;
}

bool Utf8ToStandIn(const char* utf8, char* to, size_t capacity) {
    size_t at = 0, out = 0;
    bool whole = capacity > 0;
    while (whole && utf8[at] != 0) {
        uint32_t cp = Replacement;
        if (!NextUtf8(utf8, &at, &cp)) cp = Replacement;
        int byte = Cp1252Byte(cp);
        size_t units = cp >= 0x10000 ? 2 : 1;
        for (size_t k = 0; whole && k < units; ++k) {
            // Tested for each unit, with one byte held back for the terminator; a failure between
            // the two '_' of a pair empties the whole result in EndText.
            whole = out + 1 < capacity;
            if (whole) to[out++] = byte >= 0 ? char(byte) : '_';
        }
    }
    return EndText(whole, to, capacity, out);
}

size_t AppendName(char* to, const char* from) { return AppendNameWithin(to, from, PathBufferSize - 1); }

// `to` must already hold a terminated text. It is walked first because the limits apply to the
// whole result: `most` in UTF-16 units, NameBufferSize in bytes.
size_t AppendNameWithin(char* to, const char* from, size_t most) {
    size_t out = 0, units = 0;
    while (to[out] != 0) {
        uint32_t cp;
        units += NextUtf8(to, &out, &cp) && cp >= 0x10000 ? 2 : 1;
    }
    size_t at = 0;
    while (from[at] != 0) {
        size_t begin = at;
        uint32_t cp;
        size_t count = NextUtf8(from, &at, &cp) && cp >= 0x10000 ? 2 : 1;
        size_t bytes = at - begin;
        // Both limits are tested before any byte of the character is copied. If `to` already
        // exceeds `most`, nothing is added and nothing is removed.
        if (units + count > most || out + bytes > NameBufferSize - 1) break;
        // Bytes are copied as they stand, so one that is not UTF-8 is kept and counts as one unit.
        for (size_t i = 0; i < bytes; ++i) to[out + i] = from[begin + i];
        out += bytes;
        units += count;
    }
    to[out] = 0;
    return out;
}

const char* CutAtCharacter(char* to, const char* from, size_t bytes) {
    size_t length = 0;
    while (length < bytes && from[length] != 0) ++length;
    // A continuation byte (10xxxxxx) at the cut: the character it belongs to does not fit whole.
    if (from[length] != 0)
        while (length > 0 && (uint8_t(from[length]) & 0xC0) == 0x80) --length;
    // from[length] is now the first byte left out. Cutting C3 A9 to one byte steps back to 0 and
    // gives an empty text.
    for (size_t i = 0; i < length; ++i) to[i] = from[i];
    to[length] = 0;
    return to;
}

size_t CopyName(char* to, const char* from) {
    // AppendName measures what `to` holds, so an unset buffer must be made empty first.
    to[0] = 0;
    return AppendName(to, from);
}

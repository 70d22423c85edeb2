// Writer of the Unicode block (see unicode_texts_writer.h); the reader is in unicode_texts.cpp.
#include "format/unicode_texts_writer.h"

#include <algorithm>
#include <stdexcept>

bool operator==(const UnicodeEntry& a, const UnicodeEntry& b) {
    return a.item == b.item && a.ordinal == b.ordinal && a.text == b.text;
}

std::vector<uint8_t> WriteUnicodeBlock(std::vector<UnicodeEntry> entries) {
    // The same order that UnicodeBlockWhole demands; the vector is the function's own copy, so the
    // caller's stays unsorted.
    std::sort(entries.begin(), entries.end(), [](const UnicodeEntry& a, const UnicodeEntry& b) {
        return a.item < b.item || (a.item == b.item && a.ordinal < b.ordinal);
    });
    std::vector<uint8_t> out;
    for (size_t i = 0; i < entries.size(); ++i) {
        const UnicodeEntry& e = entries[i];
        // Sorting puts equal keys side by side, so comparing neighbours finds every duplicate.
        if (i > 0 && entries[i - 1].item == e.item && entries[i - 1].ordinal == e.ordinal)
            throw std::invalid_argument("two Unicode texts for one item");
        // The zero byte is looked for separately because IsUtf8 stops at the first one.
        if (e.text.empty() || e.text.find('\0') != std::string::npos || !IsUtf8(e.text.c_str()))
            throw std::invalid_argument("a Unicode text is empty, holds a zero byte or is not UTF-8");
        out.push_back(e.item);
        // Lowest byte first: ordinal 0x102 is stored as 02 01 00 00.
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(e.ordinal >> (8 * k)));
        out.insert(out.end(), e.text.begin(), e.text.end());
        out.push_back(0);
    }
    return out;
}

bool ReadUnicodeBlock(const uint8_t* block, size_t size, std::vector<UnicodeEntry>* entries) {
    ByteReader r(block, size);
    // The check works on a copy of r, which therefore still stands at the first entry for the loop
    // below. On failure *entries keeps its old content.
    if (!UnicodeBlockWhole(r)) return false;
    entries->clear();
    while (r.Left() > 0) {
        UnicodeEntry e;
        e.item = r.Byte();
        e.ordinal = r.U32();
        e.text = r.String();
        entries->push_back(std::move(e));
    }
    return true;
}

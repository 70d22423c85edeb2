// The Unicode block's readers on arbitrary bytes: the block is whole exactly when the writer's
// reading of it gives entries that write back to the same bytes; the cursor finds only what the
// block holds; the first bytes as a text, UTF-8 to UTF-16 stays inside its buffer and agrees with
// IsUtf8 and MatchesStandIn.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "format/unicode_texts.h"
#include "format/unicode_texts_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's length, so any read past it is caught.
    std::vector<uint8_t> block(data, data + size);
    ByteReader reader(block.data(), block.size());
    bool whole = UnicodeBlockWhole(reader);
    std::vector<UnicodeEntry> entries;
    if (ReadUnicodeBlock(block.data(), block.size(), &entries) != whole) abort();
    if (whole) {
        if (WriteUnicodeBlock(entries) != block) abort();
        // One cursor for each item, in rising ordinals as a walk over a list looks them up.
        UnicodeTextCursor cursors[256];
        for (size_t i = 0; i < 256; ++i) cursors[i] = UnicodeTextCursor(reader, uint8_t(i));
        for (const UnicodeEntry& e : entries) {
            const char* text = cursors[e.item].Find(e.ordinal);
            if (!text || e.text != text) abort();
        }
    }

    // The input up to its first zero byte as a text.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    uint16_t units[17];
    units[16] = 0xBEEF;
    size_t n = Utf8ToUtf16(text.c_str(), units, 16);
    if (n > 15 || units[n] != 0 || units[16] != 0xBEEF) abort();
    if (!IsUtf8(text.c_str()) && MatchesStandIn(text.c_str(), text.c_str())) abort();
    return 0;
}

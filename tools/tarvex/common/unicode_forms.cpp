/*
 * Loads a Unicode block into a map keyed by item and ordinal, checking each entry against its
 * Windows-1252 field, then answers lookups from that map and converts the field where it has no
 * entry.
 */
#include "tools/tarvex/common/unicode_forms.h"

#include "tools/tarvex/common/text1252.h"

std::string UnicodeForms::Read(ByteReader block, const std::function<const char*(uint8_t, uint32_t)>& fieldOf) {
    texts.clear();
    // The loop below has no bounds checks of its own, so the block must pass this one first.
    if (!UnicodeBlockWhole(block)) return "are cut short, out of order or not UTF-8";
    while (block.Left() > 0) {
        uint8_t item = block.Byte();
        uint32_t ordinal = block.U32();
        const char* text = block.String();
        const char* field = fieldOf(item, ordinal);
        std::string problem;
        if (!field)
            problem = "name a text that is not there (item " + std::to_string(item) + ", number " +
                      std::to_string(ordinal) + ")";
        else if (!MatchesStandIn(text, field))
            problem = "give " + Quoted1252(field) + " a form that is not its own: " + QuotedUtf8(text);
        // Entries before the bad one are already in the map, so it is emptied again.
        if (!problem.empty()) {
            texts.clear();
            return problem;
        }
        texts[{item, ordinal}] = text;
    }
    return "";
}

std::string UnicodeForms::Utf8(uint8_t item, size_t ordinal, const char* field) const {
    auto it = texts.find({item, uint32_t(ordinal)});
    return it != texts.end() ? std::string(it->second) : Cp1252ToUtf8(field);
}

// The Unicode forms a database or a log carries beside its Windows-1252 fields (a Unicode
// block, format/unicode_texts.h), read once for the tool's listings: every text is shown in
// UTF-8, in its Unicode form where there is one.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "format/unicode_texts.h"

struct UnicodeForms {
    // By item and ordinal; the texts point into the block's bytes.
    std::map<std::pair<uint8_t, uint32_t>, const char*> texts;

    // Reads a block: fieldOf gives the field an entry stands beside (nullptr for none). Returns
    // what is wrong with the block ("" when nothing is): not whole, an entry of no field, or
    // one that does not belong to its field (MatchesStandIn). Nothing is kept of a bad block.
    std::string Read(ByteReader block, const std::function<const char*(uint8_t item, uint32_t ordinal)>& fieldOf);

    bool Has(uint8_t item, size_t ordinal) const { return texts.count({item, uint32_t(ordinal)}) != 0; }
    // The text in UTF-8: its Unicode form where there is one, else the field's.
    std::string Utf8(uint8_t item, size_t ordinal, const char* field) const;
};

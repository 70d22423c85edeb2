#include "format/languages.h"

#include "format/unicode_texts.h"

namespace {

bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

constexpr size_t NoBound = ~size_t(0);

// The UTF-16 units of a UTF-8 text (one that IsUtf8 accepted).
size_t Utf16Units(const char* text) {
    size_t units = 0, at = 0;
    uint32_t codePoint;
    while (text[at] && NextUtf8(text, &at, &codePoint)) units += codePoint > 0xFFFF ? 2 : 1;
    return units;
}

// LangId and Code at the reader: false when either is missing or not valid.
bool ReadHead(ByteReader& reader, uint16_t* langId, const char** code) {
    *langId = reader.U16();
    *code = reader.String();
    return reader.Ok() && *langId != 0 && LanguageCodeValid(*code);
}

// A run of `count` texts, the first in *first; each must pass `fits` with its index.
template <typename Fits>
bool ReadTexts(ByteReader& reader, size_t count, const char** first, Fits fits) {
    *first = reinterpret_cast<const char*>(reader.Here());
    for (size_t i = 0; i < count; ++i) {
        const char* text = reader.String();
        if (!reader.Ok() || !IsUtf8(text) || !fits(i, text)) return false;
    }
    return true;
}

// One language at the reader, checked; the reader behind it.
bool ReadOne(ByteReader& reader, LanguageView* language) {
    const uint8_t* head = reader.Here();
    if (!ReadHead(reader, &language->langId, &language->code)) return false;
    bool whole = ReadTexts(reader, UninstallTextCount, &language->uninstallTexts,
                           [](size_t, const char* text) { return FormattedUnitsMax(text) != NoBound; });
    language->logBlock = head;
    language->logBlockSize = size_t(reader.Here() - head);
    whole = whole && ReadTexts(reader, SetupTextCount, &language->setupTexts, [](size_t i, const char* text) {
                return ProgramTextFits(SetupEnglish[i], text);
            });
    return whole && ReadTexts(reader, ProductTextCount, &language->productTexts, [](size_t i, const char* text) {
               return i != ProductTextName || Utf16Units(text) <= ProductNameUnitsMax;
           });
}

// Walks a whole block to language `index`.
bool Walk(ByteReader block, size_t index, LanguageView* language) {
    size_t count = block.Byte();
    if (index >= count) return false;
    for (size_t i = 0; i <= index; ++i)
        if (!ReadOne(block, language)) return false;
    return true;
}

// The script group of a Chinese language id: 1 Traditional, 2 Simplified, 0 none.
int ChineseScript(uint16_t langId) {
    switch (langId) {
    case 0x0404:  // Taiwan
    case 0x0C04:  // Hong Kong
    case 0x1404:  // Macao
    case 0x7C04:  // Traditional
        return 1;
    case 0x0804:  // China
    case 0x1004:  // Singapore
    case 0x0004:  // Simplified
        return 2;
    default: return 0;
    }
}

constexpr uint16_t PrimaryMask = 0x03FF;

}  // namespace

bool LanguageCodeValid(const char* code) {
    if (!Letter(code[0])) return false;
    size_t n = 0;
    for (; code[n]; ++n) {
        if (n >= MaxCodeLength) return false;
        char c = code[n];
        if (!Letter(c) && !(c >= '0' && c <= '9') && c != '-') return false;
    }
    return n >= 2;
}

bool SameLanguageCode(const char* a, const char* b) {
    size_t i = 0;
    for (; a[i] && b[i]; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return a[i] == b[i];
}

bool LanguagesBlockWhole(ByteReader block) {
    size_t count = block.Byte();
    if (!block.Ok() || count == 0 || count > MaxLanguages) return false;
    // Each LangId once: at most MaxLanguages of them, kept in a small table.
    uint16_t seen[MaxLanguages];
    for (size_t i = 0; i < count; ++i) {
        LanguageView language;
        if (!ReadOne(block, &language)) return false;
        for (size_t j = 0; j < i; ++j)
            if (seen[j] == language.langId) return false;
        seen[i] = language.langId;
    }
    return block.Left() == 0;
}

size_t LanguageCount(ByteReader block) { return block.Byte(); }

bool ReadLanguage(ByteReader block, size_t index, LanguageView* language) { return Walk(block, index, language); }

const char* NthText(const char* first, size_t n) {
    const char* text = first;
    for (; n > 0; --n) {
        while (*text) ++text;
        ++text;
    }
    return text;
}

size_t ChooseLanguage(ByteReader block, const char* requested, uint16_t userLangId) {
    const size_t count = LanguageCount(block);
    // One pass: the best match so far by its rank (lower is better), the first language last.
    enum Rank { Requested, Exact, Script, Primary, None };
    size_t best = 0;
    int bestRank = None;
    ByteReader at = block;
    at.Byte();
    for (size_t i = 0; i < count; ++i) {
        LanguageView language;
        if (!ReadOne(at, &language)) break;
        int rank = None;
        if (requested && requested[0] && SameLanguageCode(requested, language.code))
            rank = Requested;
        else if (language.langId == userLangId)
            rank = Exact;
        else if (ChineseScript(userLangId) != 0 && ChineseScript(userLangId) == ChineseScript(language.langId))
            rank = Script;
        else if ((language.langId & PrimaryMask) == (userLangId & PrimaryMask))
            rank = Primary;
        if (rank < bestRank) {
            best = i;
            bestRank = rank;
        }
    }
    return best;
}

bool ReadLogLanguage(ByteReader block, LogLanguageView* language) {
    LogLanguageView read;
    if (!ReadHead(block, &read.langId, &read.code)) return false;
    bool whole = ReadTexts(block, UninstallTextCount, &read.uninstallTexts, [](size_t i, const char* text) {
        return ProgramTextFits(UninstallEnglish[i], text);
    });
    if (!whole || block.Left() != 0) return false;
    *language = read;
    return true;
}

// The wizard's languages: the languages block of a setup database (DatabaseLanguages) holds,
// for each language the product carries, the programs' texts (format/program_texts.h) and the
// product's own texts in that language; the uninstall log's language block (LogLanguage) holds
// the uninstaller's texts of the language the install ran in. A database without the block
// speaks English, with the product's texts as its header has them; a log without it, English.
//
// Database block: Count u8 (1..MaxLanguages), then Count languages, to the block's end:
//   LangId u16 LE     the Windows language id (not 0)
//   Code              "pl", "pt-BR": 2 to MaxCodeLength letters, digits and '-', zero-ended
//   UninstallTexts    UninstallTextCount texts, by id from UninstallTextFirst
//   SetupTexts        SetupTextCount texts, by id
//   ProductTexts      ProductTextCount texts (ProductText order); "" for the first language's
// every text UTF-8 and zero-terminated. The first three fields of a language are, byte for
// byte, the log block of an install that ran in it.
// Log block:   LangId u16 LE, Code, UninstallTexts, to the block's end.
//
// Freestanding: no C runtime, no allocation; both Windows programs compile it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/program_texts.h"

constexpr size_t MaxLanguages = 64;
constexpr size_t MaxCodeLength = 15;

// The product's own texts a language may give; the first language's are the database's own.
enum ProductText : uint8_t {
    ProductTextName,     // the product's name as the wizard and the boxes say it
    ProductTextTitle,    // the wizard window's caption
    ProductTextWelcome,  // the welcome page
    ProductTextLicence,  // the licence agreement (a product with a licence page only)
    ProductTextFinish,   // the finished page
    ProductTextCount,
};

// The longest product name in UTF-16 units, as the header's ProductName.
constexpr size_t ProductNameUnitsMax = 138;

// One language of a whole block (see LanguagesBlockWhole). The text pointers point into the
// block: each is the first of its run of zero-terminated texts (NthText walks them).
struct LanguageView {
    uint16_t langId = 0;
    const char* code = "";
    const char* uninstallTexts = nullptr;
    const char* setupTexts = nullptr;
    const char* productTexts = nullptr;
    // This language's log block: from LangId to the end of UninstallTexts.
    const uint8_t* logBlock = nullptr;
    size_t logBlockSize = 0;
};

// Whether a code is 2 to MaxCodeLength letters, digits and '-', beginning with a letter.
bool LanguageCodeValid(const char* code);

// Whether two codes are the same, letters in either case ("pt-br" is "pt-BR").
bool SameLanguageCode(const char* a, const char* b);

// Whether a database's block is whole: a count from 1 to MaxLanguages, every language complete
// with a valid code and a LangId that no earlier language has, every text UTF-8, each setup
// text fitting its English one (ProgramTextFits), each uninstall text placeholders of the list
// only (the uninstaller checks their fit itself), a name within ProductNameUnitsMax, nothing
// behind the last language. A block that is not whole is damaged: its database is refused.
bool LanguagesBlockWhole(ByteReader block);

// The number of languages of a whole block.
size_t LanguageCount(ByteReader block);

// Language `index` (0 for the first) of a whole block; false beyond its count.
bool ReadLanguage(ByteReader block, size_t index, LanguageView* language);

// The n-th text of a run of zero-terminated texts, n below the run's count (so that a whole
// block guarantees every terminator).
const char* NthText(const char* first, size_t n);

// The language a run speaks, as an index into a whole block:
//  1. the requested code (setup.exe's /LANG=), when the block carries it; an unknown code (or
//     none, "") is passed over, as if no code was asked for;
//  2. the user's language id itself;
//  3. a Chinese id of the same script: Traditional (Taiwan, Hong Kong, Macao) or Simplified
//     (China, Singapore), so that Hong Kong gets Traditional Chinese, not the first Chinese;
//  4. the same primary language (its low 10 bits: any German for de-AT);
//  5. the first language.
size_t ChooseLanguage(ByteReader block, const char* requested, uint16_t userLangId);

// The uninstaller's texts of a log's block, each checked against its English text; false (and
// *language as it was) for a block that is not complete, not UTF-8, has a text that does not
// fit (ProgramTextFits) or bytes behind its last text: the uninstaller then speaks English.
struct LogLanguageView {
    uint16_t langId = 0;
    const char* code = "";
    const char* uninstallTexts = nullptr;  // the first; NthText(uninstallTexts, id - UninstallTextFirst)
};
bool ReadLogLanguage(ByteReader block, LogLanguageView* language);

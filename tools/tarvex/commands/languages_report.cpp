// inspect's language lines (languages_report.h).
#include "tools/tarvex/commands/languages_report.h"

#include <cstdio>
#include <string>
#include <vector>

#include "format/extensions.h"
#include "format/languages.h"
#include "tools/tarvex/common/text1252.h"

namespace {

// The product texts' names, as the manifest's [text.<code>] tables give them.
const char* const ProductTextKeys[ProductTextCount] = {"product", "title", "welcome", "licence", "finish"};

struct Language {
    std::string code, langId;  // langId as "0x0415"
    // The first half points at the static strings of ProductTextKeys and stays valid; the text
    // itself is copied out of the block.
    std::vector<std::pair<const char*, std::string>> productTexts;  // the ones given
};

// None prints nothing, Damaged a single remark, and only Read comes with a list of languages.
enum class BlockState { None, Read, Damaged };

BlockState ReadLanguages(const SetupFileDatabase& db, std::vector<Language>* languages) {
    ByteReader block;
    if (!FindExtension(db.view.tail.extensions, DatabaseLanguages, &block)) return BlockState::None;
    // The whole block is checked before the loop, because the reads in it have no failure path of
    // their own. A damaged block therefore leaves the list empty.
    if (!LanguagesBlockWhole(block)) return BlockState::Damaged;
    for (size_t i = 0; i < LanguageCount(block); ++i) {
        LanguageView view;
        ReadLanguage(block, i, &view);
        Language language;
        language.code = view.code;
        char id[8];
        // A 16-bit id gives six characters, such as 1045 as "0x0415", which fit into id with the
        // terminator.
        std::snprintf(id, sizeof id, "0x%04X", unsigned(view.langId));
        language.langId = id;
        for (size_t t = 0; t < ProductTextCount; ++t) {
            // The same t picks the text and its name, so ProductTextKeys must keep the order in
            // which the block stores the texts. An empty text counts as not given.
            const char* text = NthText(view.productTexts, t);
            if (*text) language.productTexts.push_back({ProductTextKeys[t], text});
        }
        languages->push_back(std::move(language));
    }
    return BlockState::Read;
}

}  // namespace

// A database without the block shows no language lines: the wizard speaks English.
void PrintLanguagesText(const SetupFileDatabase& db, std::ostream& out) {
    std::vector<Language> languages;
    BlockState state = ReadLanguages(db, &languages);
    if (state == BlockState::Damaged) out << "Languages:       damaged (setup.exe refuses to run)\n";
    // A damaged block also leaves here, after its line above.
    if (state != BlockState::Read) return;
    out << "Languages:       " << languages.size() << " (the user's language, else the first; /LANG= chooses)\n";
    for (size_t i = 0; i < languages.size(); ++i) {
        const Language& l = languages[i];
        out << "  " << l.code << "  " << l.langId << "  " << ProgramTextCount << " program texts";
        if (i == 0) out << ", the product's own texts";
        out << "\n";
        for (const auto& [key, text] : l.productTexts) out << "    " << key << ": " << QuotedUtf8(text) << "\n";
    }
}

void PrintLanguagesJson(const SetupFileDatabase& db, Json& json) {
    std::vector<Language> languages;
    BlockState state = ReadLanguages(db, &languages);
    // The key then holds a string instead of an array, so a reader of the JSON must check its
    // type.
    if (state == BlockState::Damaged) json["languages"] = "damaged";
    if (state != BlockState::Read) return;
    Json& list = json["languages"] = Json::array();
    for (const Language& l : languages) {
        // Starts as an object, so a language without product texts shows {} and not null.
        Json texts = Json::object();
        for (const auto& [key, text] : l.productTexts) texts[key] = text;
        list.push_back({{"code", l.code}, {"langid", l.langId}, {"program_texts", ProgramTextCount},
                        {"product_texts", std::move(texts)}});
    }
}

/*
 * Serialises language texts into a database block or a single language's log block, both through
 * PutHead, so that the log form matches the start of a database language exactly.
 */
#include "format/languages_writer.h"

namespace {

void PutText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// LangId, Code and the uninstaller's texts: the log block, and each language's head.
void PutHead(std::vector<uint8_t>& out, const LanguageContent& language) {
    out.push_back(uint8_t(language.langId));
    out.push_back(uint8_t(language.langId >> 8));
    PutText(out, language.code);
    // at() throws when the content has fewer than ProgramTextCount texts, rather than writing a
    // short run.
    for (size_t id = UninstallTextFirst; id < ProgramTextCount; ++id) PutText(out, language.programTexts.at(id));
}

}  // namespace

std::vector<uint8_t> WriteLanguagesBlock(const std::vector<LanguageContent>& languages) {
    std::vector<uint8_t> out;
    out.push_back(uint8_t(languages.size()));
    for (const LanguageContent& language : languages) {
        // The uninstaller's texts go before the setup texts despite their higher ids, because the
        // head must be contiguous.
        PutHead(out, language);
        for (size_t id = 0; id < SetupTextCount; ++id) PutText(out, language.programTexts.at(id));
        for (const std::string& text : language.productTexts) PutText(out, text);
    }
    return out;
}

std::vector<uint8_t> WriteLogLanguageBlock(const LanguageContent& language) {
    std::vector<uint8_t> out;
    PutHead(out, language);
    return out;
}

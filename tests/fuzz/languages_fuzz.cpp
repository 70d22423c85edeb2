// The languages block's and the log language block's readers on arbitrary bytes: a whole block
// reads back to the same bytes through the writer, each of its languages is found and chosen
// within its count, and every text a whole block or log block gives fits its English one; the
// first bytes as a text, the placeholder checks agree with each other.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "format/languages.h"
#include "format/languages_writer.h"

namespace {

// The texts of a run of zero-terminated texts, copied.
std::vector<std::string> Texts(const char* first, size_t count) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) texts.push_back(NthText(first, i));
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's length, so any read past it is caught.
    std::vector<uint8_t> block(data, data + size);
    ByteReader reader(block.data(), block.size());
    if (LanguagesBlockWhole(reader)) {
        const size_t count = LanguageCount(reader);
        std::vector<LanguageContent> languages;
        for (size_t i = 0; i < count; ++i) {
            LanguageView view;
            if (!ReadLanguage(reader, i, &view)) abort();
            LanguageContent language;
            language.langId = view.langId;
            language.code = view.code;
            std::vector<std::string> setup = Texts(view.setupTexts, SetupTextCount);
            std::vector<std::string> uninstall = Texts(view.uninstallTexts, UninstallTextCount);
            for (uint16_t id = 0; id < SetupTextCount; ++id)
                if (!ProgramTextFits(SetupEnglish[id], setup[id].c_str())) abort();
            language.programTexts = setup;
            language.programTexts.insert(language.programTexts.end(), uninstall.begin(), uninstall.end());
            std::vector<std::string> product = Texts(view.productTexts, ProductTextCount);
            for (size_t t = 0; t < ProductTextCount; ++t) language.productTexts[t] = product[t];
            languages.push_back(std::move(language));
        }
        if (WriteLanguagesBlock(languages) != block) abort();
        const std::string requested(reinterpret_cast<const char*>(data), size < 3 ? size : 3);
        if (ChooseLanguage(reader, requested.c_str(), uint16_t(size)) >= count) abort();
    }

    LogLanguageView logged;
    if (ReadLogLanguage(reader, &logged)) {
        std::vector<std::string> uninstall = Texts(logged.uninstallTexts, UninstallTextCount);
        for (uint16_t i = 0; i < UninstallTextCount; ++i)
            if (!ProgramTextFits(UninstallEnglish[i], uninstall[i].c_str())) abort();
    }

    // The input up to its first zero byte as a text: a text with the same placeholders as
    // itself is one whose every '%' starts a placeholder of the list.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    const bool bounded = FormattedUnitsMax(text.c_str()) != ~size_t(0);
    if (bounded && !SamePlaceholders(text.c_str(), text.c_str())) abort();
    return 0;
}

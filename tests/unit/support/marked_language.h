// A language for the tests whose texts are the English ones marked with its code
// ("[pl] Next >"): every text fits its English one, and each shows which language gave it.
#pragma once
#include <string>

#include "format/languages_writer.h"
#include "format/program_texts.h"

inline LanguageContent Marked(const std::string& code, uint16_t langId) {
    LanguageContent language;
    language.code = code;
    language.langId = langId;
    for (uint16_t id = 0; id < ProgramTextCount; ++id)
        language.programTexts.push_back("[" + code + "] " + EnglishProgramText(id).text);
    return language;
}

// The languages block's writer (format/languages.h), host only: the tool builds the block from
// the manifest's languages and the translation files.
#pragma once
#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "format/languages.h"

struct LanguageContent {
    uint16_t langId = 0;
    std::string code;
    std::vector<std::string> programTexts;  // ProgramTextCount texts by id, UTF-8
    std::array<std::string, ProductTextCount> productTexts;  // "" for the first language's
};

// The block's bytes, the languages in the order given (the first is the product's first).
std::vector<uint8_t> WriteLanguagesBlock(const std::vector<LanguageContent>& languages);

// A log block of one language (what setup.exe writes for an install that ran in it).
std::vector<uint8_t> WriteLogLanguageBlock(const LanguageContent& language);

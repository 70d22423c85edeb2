// The wizard's languages: the translation files (languages/<code>.toml, one per language, the
// programs' texts by key; installed with the tool) and the manifest's `languages` list with
// its [text.<code>] tables, which become the database's languages block (format/languages.h).
// docs/manifest.md says what a translator edits.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/languages_writer.h"
#include "tools/tarvex/manifest/manifest.h"
#include "tools/tarvex/manifest/toml.h"

// One translation file, read and checked.
struct Translation {
    std::string code;   // "pl"
    uint16_t langId = 0;
    std::string name;   // the language's own name, "Polski"
    std::vector<std::string> texts;  // ProgramTextCount texts by id, UTF-8
};

// Reads and checks the text of a translation file: `code`, `langid` (1 to 0xFFFF) and `name`,
// then [texts] with every key of the programs' texts once, no other key, each text with its
// English text's placeholders and within its room. Each problem goes to *diagnostics, naming
// displayName with its line and column; false when there was any.
bool ReadTranslation(const std::string& text, const std::string& displayName, Translation* translation,
                     std::vector<Diagnostic>* diagnostics);

// The same for a file.
bool LoadTranslation(const std::string& path, Translation* translation, std::vector<Diagnostic>* diagnostics);

// The folder of the tool's translations: $TARVEX_LANGUAGES, else languages/ next to the running
// tarvex, else share/tarvex/languages/ of its install (common/tool_files.h).
std::string TranslationsFolder();

// The tool's translation of a language code: <code>.toml in that folder.
std::string TranslationFile(const std::string& code);

// The codes of the translations the tool carries, sorted.
std::vector<std::string> ToolLanguages();

// The manifest's `languages` (codes of the tool's translations, or paths of translation files
// of the vendor's own, ending in .toml) and its [text.<code>] tables: the database's languages
// block into content->extensions, nothing without `languages`. `product` gives the first
// language's texts (the manifest's own keys) and whether there is a licence page.
// Errors go to *diagnostics with the manifest's displayName and their line and column; the
// number of errors is returned.
int ReadProductLanguages(const toml::table& top, const std::string& displayName, const std::filesystem::path& baseDir,
                         DatabaseContent* content, std::vector<Diagnostic>* diagnostics);

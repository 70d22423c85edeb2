// The translation files and the manifest's languages (see translations.h).
#include "tools/tarvex/manifest/translations.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

#include "format/extensions.h"
#include "format/program_text_keys.h"
#include "format/program_texts.h"
#include "format/unicode_texts.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/common/tool_files.h"

namespace fs = std::filesystem;

namespace {

// Turns translation files and a manifest's language settings into the languages block of the
// product's content. ReadProductLanguages resolves each listed language to a file, has
// LoadTranslation and ReadTranslation check it, and then lets ReadProductTexts add the product's
// own texts from the [text.<code>] tables. Most errors are noted and reading goes on, so one run
// can report several. The content's licence text must be set beforehand, since it decides whether
// a language may bring a licence of its own.
constexpr const char* LanguagesFolder = "languages";

// The problems of one file, each tied to a place in it.
class Problems {
public:
    // Keeps references, so the file name and the list of diagnostics must both outlive this
    // object. The count covers only errors raised through this object, not others already in the
    // shared list.
    Problems(const std::string& file, std::vector<Diagnostic>* diagnostics) : file_(file), diags_(*diagnostics) {}

    void Error(const toml::source_region& at, std::string message) {
        Error(size_t(at.begin.line), size_t(at.begin.column), std::move(message));
    }
    void Error(size_t line, size_t column, std::string message) {
        Diagnostic d;
        d.file = file_;
        d.line = line;
        d.column = column;
        d.message = std::move(message);
        diags_.push_back(std::move(d));
        ++errors_;
    }
    int Count() const { return errors_; }

private:
    const std::string& file_;
    std::vector<Diagnostic>& diags_;
    int errors_ = 0;
};

// Counts UTF-16 units, not bytes or characters: a two-byte "é" is 1, while a code point above
// 0xFFFF needs a surrogate pair and is 2. Counting ends where NextUtf8 fails, so the result covers
// only the text before that point.
size_t Utf16Units(const std::string& utf8) {
    size_t units = 0, at = 0;
    uint32_t codePoint;
    while (at < utf8.size() && NextUtf8(utf8.c_str(), &at, &codePoint)) units += codePoint > 0xFFFF ? 2 : 1;
    return units;
}

// Every line break as Windows shows it in a multi-line control: CR LF.
std::string CrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Adds a CR only where none stands before the LF: "a\nb" becomes "a\r\nb", and "a\r\nb"
        // stays as it is instead of getting a second CR.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

bool HasControl(const std::string& text) {
    // The cast matters where char is signed: the bytes of non-ASCII UTF-8 letters would be
    // negative there and count as control characters. Tabs and line breaks are below 0x20, so this
    // test also enforces the one-line rule.
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20; });
}

std::string List(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : ", ") + item;
    return list;
}

}  // namespace

// Collects its result in a local Translation and moves it out only when no error was counted, so
// *translation is unchanged on false.
bool ReadTranslation(const std::string& text, const std::string& displayName, Translation* translation,
                     std::vector<Diagnostic>* diagnostics) {
    Problems problems(displayName, diagnostics);
    toml::table top;
    try {
        top = toml::parse(text, displayName);
    } catch (const toml::parse_error& e) {
        // A syntax error ends the reading at once, as there is no table whose keys could be
        // checked.
        problems.Error(e.source(), std::string(e.description()));
        return false;
    }
    Translation out;
    for (auto&& [key, value] : top) {
        (void)value;
        if (key.str() != "code" && key.str() != "langid" && key.str() != "name" && key.str() != "texts")
            problems.Error(key.source(), "unknown key '" + std::string(key.str()) + "' (known keys: code, langid, name, texts)");
    }
    // get_as gives null for a missing key and for a value of another type alike; in both cases the
    // message points at the whole table, as there is no typed value to point at.
    const auto* code = top.get_as<std::string>("code");
    if (!code || !LanguageCodeValid(code->get().c_str()))
        problems.Error(code ? code->source() : top.source(),
                       "code must be a language code such as \"pl\" or \"pt-BR\" (2 to 15 letters, digits and '-')");
    else
        out.code = code->get();
    const auto* langId = top.get_as<int64_t>("langid");
    // The range is checked on the 64-bit value, before the narrowing below: 0x10415 cut to 16 bits
    // would pass for 0x0415.
    if (!langId || langId->get() < 1 || langId->get() > 0xFFFF)
        problems.Error(langId ? langId->source() : top.source(), "langid must be a Windows language id from 1 to 0xFFFF, such as 0x0415");
    else
        out.langId = uint16_t(langId->get());
    const auto* name = top.get_as<std::string>("name");
    if (!name || name->get().empty() || HasControl(name->get()))
        problems.Error(name ? name->source() : top.source(), "name must be the language's own name, one line");
    else
        out.name = name->get();

    const toml::table* texts = top.get_as<toml::table>("texts");
    if (!texts) {
        problems.Error(top.source(), "missing table [texts]: the programs' texts by key");
        // Returns early, because going on would report each of the programs' texts as missing.
        return false;
    }
    // Sized for all ids up front, so texts can come in any order in the file and each lands at its
    // own id.
    out.texts.assign(ProgramTextCount, std::string());
    std::vector<bool> given(ProgramTextCount, false);
    for (auto&& [key, value] : *texts) {
        const std::string k(key.str());
        const uint16_t id = FindProgramTextKey(k.c_str());
        // ProgramTextCount is the answer for an unknown key and lies one past the last id, so it
        // must be caught before it indexes given or out.texts.
        if (id == ProgramTextCount) {
            problems.Error(key.source(), "unknown text '" + k + "': no text of the programs has this key");
            continue;
        }
        const auto* s = value.as_string();
        if (!s) {
            problems.Error(value.source(), "text '" + k + "' must be a string");
            continue;
        }
        // Set before the content is checked, so a text that is empty or too long gets its own
        // message and is not also reported as missing.
        given[id] = true;
        const EnglishText english = EnglishProgramText(id);
        const std::string& t = s->get();
        if (t.empty()) {
            problems.Error(value.source(), "text '" + k + "' is empty");
        } else if (!SamePlaceholders(english.text, t.c_str())) {
            problems.Error(value.source(), "text '" + k + "' must hold the placeholders of its English text, the same "
                                           "ones in the same order (and no other '%'): \"" + english.text + "\"");
        } else if (FormattedUnitsMax(t.c_str()) > english.room) {
            // The length compared is the one after formatting, so a text that looks short in the
            // file can still be over the limit because of what its placeholders may grow to.
            problems.Error(value.source(), "text '" + k + "' is " + std::to_string(FormattedUnitsMax(t.c_str())) +
                                               " characters once formatted; its window takes at most " +
                                               std::to_string(english.room));
        }
        out.texts[id] = t;
    }
    // Goes through the ids rather than the file's keys, since only that finds the texts the file
    // leaves out.
    for (uint16_t id = 0; id < ProgramTextCount; ++id)
        if (!given[id])
            problems.Error(texts->source(), std::string("missing text '") + ProgramTextKey(id) + "' (English: \"" +
                                                EnglishProgramText(id).text + "\")");
    if (problems.Count()) return false;
    *translation = std::move(out);
    return true;
}

bool LoadTranslation(const std::string& path, Translation* translation, std::vector<Diagnostic>* diagnostics) {
    Expected<std::vector<uint8_t>> bytes = ReadWholeFile(path);
    if (!bytes) {
        Problems(path, diagnostics).Error(0, 0, bytes.Error().text);
        return false;
    }
    return ReadTranslation(std::string(bytes->begin(), bytes->end()), path, translation, diagnostics);
}

std::string TranslationsFolder() {
    // The environment variable wins over the usual places and is taken without checking that the
    // folder exists. An empty value counts as not set.
    if (const char* folder = std::getenv("TARVEX_LANGUAGES"); folder && *folder) return folder;
    std::vector<std::string> places = ToolFilePlaces(LanguagesFolder);
    for (const std::string& place : places) {
        // The error code overload keeps is_directory from throwing; a place that cannot be
        // examined is simply passed over.
        std::error_code ec;
        if (fs::is_directory(place, ec)) return place;
    }
    // With no folder found, the first place still serves as the answer, so later messages can name
    // a path. This relies on ToolFilePlaces giving at least one place.
    return places.front();
}

std::string TranslationFile(const std::string& code) { return TranslationsFolder() + "/" + code + ".toml"; }

std::vector<std::string> ToolLanguages() {
    // A set, because a directory is listed in no particular order: the codes come out sorted,
    // which keeps messages that list them stable.
    std::set<std::string> codes;
    std::error_code ec;
    // Both the opening and each step report through ec instead of throwing, so a missing folder
    // gives an empty list. The codes come from the file names alone; the files are not opened
    // here.
    for (fs::directory_iterator it(TranslationsFolder(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".toml") codes.insert(it->path().stem().string());
    return {codes.begin(), codes.end()};
}

namespace {

// One [text.<code>] table into a language's product texts.
void ReadProductTexts(const toml::table& t, const std::string& code, const fs::path& baseDir, bool licencePage,
                      LanguageContent* language, Problems& problems) {
    const std::string in = " in [text." + code + "]";
    // Null means there is nothing to take over: either the key is absent, which is fine and
    // silent, or its value is not a string, which has been reported.
    auto text = [&](const char* key) -> const toml::value<std::string>* {
        const toml::node* n = t.get(key);
        if (!n) return nullptr;
        const auto* s = n->as_string();
        if (!s) problems.Error(n->source(), std::string(key) + in + " must be a string");
        return s;
    };
    for (auto&& [key, value] : t) {
        (void)value;
        const std::string k(key.str());
        if (k != "product" && k != "title" && k != "welcome" && k != "licence-file" && k != "finish")
            problems.Error(key.source(), "unknown key '" + k + "'" + in + " (known keys: product, title, welcome, licence-file, finish)");
    }
    if (const auto* s = text("product")) {
        const size_t units = Utf16Units(s->get());
        if (units == 0 || units > ProductNameUnitsMax || HasControl(s->get()))
            problems.Error(s->source(), "product" + in + " must be one line of 1 to " + std::to_string(ProductNameUnitsMax) +
                                            " characters");
        // Stored even when the check above failed. That does no harm, since the counted error
        // keeps the languages block from being written.
        language->productTexts[ProductTextName] = s->get();
    }
    if (const auto* s = text("title")) {
        if (s->get().empty() || HasControl(s->get()) || Utf16Units(s->get()) > 4096)
            problems.Error(s->source(), "title" + in + " must be one line of 1 to 4096 characters");
        language->productTexts[ProductTextTitle] = s->get();
    }
    if (const auto* s = text("welcome")) {
        if (s->get().empty()) problems.Error(s->source(), "welcome" + in + " is empty");
        language->productTexts[ProductTextWelcome] = CrLf(s->get());
    }
    if (const auto* s = text("finish")) {
        if (Utf16Units(s->get()) < 2) problems.Error(s->source(), "finish" + in + " must be at least two characters");
        language->productTexts[ProductTextFinish] = CrLf(s->get());
    }
    if (const auto* s = text("licence-file")) {
        if (!licencePage) {
            problems.Error(s->source(), "licence-file" + in + ": the product has no licence page (no top-level licence-file)");
            return;
        }
        // The name is UTF-8 in the manifest, hence u8path. A relative name is taken from baseDir,
        // while an absolute one replaces it.
        const fs::path path = baseDir / fs::u8path(s->get());
        Expected<std::vector<uint8_t>> bytes = ReadWholeFile(path.string());
        if (!bytes) {
            problems.Error(s->source(), "licence-file" + in + ": " + bytes.Error().text);
            return;
        }
        std::string licence(bytes->begin(), bytes->end());
        // The byte order mark goes before the test for an empty text, so a file holding nothing
        // but the mark is refused as empty.
        if (licence.size() >= 3 && licence.compare(0, 3, "\xEF\xBB\xBF") == 0) licence.erase(0, 3);
        // The search for a zero byte comes before IsUtf8, which gets a C string and so could not
        // tell that text follows the zero.
        if (licence.empty() || licence.find('\0') != std::string::npos || !IsUtf8(licence.c_str()))
            problems.Error(s->source(), "licence-file" + in + ": '" + path.string() + "' must be a text in UTF-8, not empty");
        language->productTexts[ProductTextLicence] = CrLf(licence);
    }
}

}  // namespace

// Returns the number of errors it raised itself. Without a languages key the content is left
// alone, and only a stray text table is an error.
int ReadProductLanguages(const toml::table& top, const std::string& displayName, const fs::path& baseDir,
                         DatabaseContent* content, std::vector<Diagnostic>* diagnostics) {
    Problems problems(displayName, diagnostics);
    const toml::node* listNode = top.get("languages");
    const toml::node* textNode = top.get("text");
    if (!listNode) {
        if (textNode) problems.Error(textNode->source(), "[text.<code>] tables need a `languages` list");
        return problems.Count();
    }
    const toml::array* list = listNode->as_array();
    if (!list || list->empty() || list->size() > MaxLanguages) {
        problems.Error(listNode->source(), "languages must be a list of 1 to " + std::to_string(MaxLanguages) +
                                               " language codes, such as [\"en\", \"pl\", \"ja\"]");
        return problems.Count();
    }
    std::vector<LanguageContent> languages;
    // Holds indexes rather than pointers, because languages may move its elements as it grows.
    std::map<std::string, size_t> byCode;  // lower-case code -> index
    std::set<uint16_t> langIds;
    for (const toml::node& entry : *list) {
        const auto* s = entry.as_string();
        if (!s) {
            problems.Error(entry.source(), "each of languages must be a language code or a translation file (.toml)");
            continue;
        }
        const std::string& name = s->get();
        // The ending is compared exactly, so "my-pl.toml" is a file of the user's own, while
        // "pl.TOML" is looked up as a code and refused. The size test keeps a bare ".toml" from
        // counting as a file name.
        const bool ownFile = name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0;
        std::string path = (baseDir / fs::u8path(name)).string();
        if (!ownFile) {
            // A code in any case: "PL" is the tool's pl.
            const std::vector<std::string> carried = ToolLanguages();
            auto found = std::find_if(carried.begin(), carried.end(),
                                      [&](const std::string& code) { return SameLanguageCode(code.c_str(), name.c_str()); });
            if (!LanguageCodeValid(name.c_str()) || found == carried.end()) {
                problems.Error(entry.source(), "unknown language '" + name + "' (the languages tarvex carries: " +
                                                   List(ToolLanguages()) + "; or name a translation file of your own, "
                                                   "ending in .toml)");
                continue;
            }
            // Uses the spelling of the file that was found, not the manifest's: "PL" must open
            // pl.toml even where file names are case-sensitive.
            path = TranslationFile(*found);
        }
        Translation translation;
        if (!LoadTranslation(path, &translation, diagnostics)) {
            // LoadTranslation counts its errors separately, so this one is needed to make the
            // count here nonzero; it also shows which manifest entry led to the file.
            problems.Error(entry.source(), "language '" + name + "': its translation file '" + path + "' has errors");
            continue;
        }
        // A carried language was found by its file name, so the code inside the file has to agree
        // with it. A file of the user's own may have any name.
        if (!ownFile && !SameLanguageCode(translation.code.c_str(), name.c_str())) {
            problems.Error(entry.source(), "language '" + name + "': its translation file '" + path + "' is for '" +
                                               translation.code + "'");
            continue;
        }
        std::string key = translation.code;
        // The lambda takes unsigned char because tolower is undefined for negative values other
        // than EOF.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        // Either clash is enough: two files with different codes but the same langid are refused
        // as well.
        if (byCode.count(key) || langIds.count(translation.langId)) {
            problems.Error(entry.source(), "language '" + translation.code + "' is listed twice (or another with its langid " +
                                               std::to_string(translation.langId) + ")");
            continue;
        }
        // Taken before the push_back below, so the size is the index the new language is about to
        // get.
        byCode[key] = languages.size();
        langIds.insert(translation.langId);
        LanguageContent language;
        language.langId = translation.langId;
        language.code = translation.code;
        language.programTexts = std::move(translation.texts);
        languages.push_back(std::move(language));
    }

    if (textNode) {
        const toml::table* tables = textNode->as_table();
        if (!tables) {
            problems.Error(textNode->source(), "text must hold tables, [text.<code>], one per language");
        } else {
            std::set<size_t> given;
            for (auto&& [key, value] : *tables) {
                std::string code(key.str());
                std::string lower = code;
                std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                auto found = byCode.find(lower);
                if (found == byCode.end()) {
                    problems.Error(key.source(), "[text." + code + "]: '" + code + "' is not one of the product's languages");
                    continue;
                }
                // TOML keys are case-sensitive, so [text.pl] and [text.PL] are two tables that
                // reach the same language; the index in given shows up the second.
                if (!given.insert(found->second).second) {
                    problems.Error(key.source(), "[text." + code + "]: the language's texts are given twice");
                    continue;
                }
                // Index 0 is the first language accepted from the list; its product texts have one
                // source, the top-level keys, so a table for it would compete with them.
                if (found->second == 0) {
                    problems.Error(key.source(), "[text." + code + "]: the first language's texts are the manifest's own "
                                                 "keys (product, title, welcome, licence-file, finish)");
                    continue;
                }
                const toml::table* t = value.as_table();
                if (!t) {
                    problems.Error(value.source(), "text." + code + " must be a table");
                    continue;
                }
                // An empty licenceText stands for a product without a licence page, in which case
                // a licence-file in the table is an error.
                ReadProductTexts(*t, code, baseDir, !content->licenceText.empty(), &languages[found->second], problems);
            }
        }
    }
    // All or nothing: a single error in the list or the tables leaves the extension unset. The
    // languages keep the order of the manifest's list.
    if (problems.Count() == 0 && !languages.empty())
        content->extensions[DatabaseLanguages] = WriteLanguagesBlock(languages);
    return problems.Count();
}

// The translation files the tool carries and the manifest's languages: what a good manifest
// gives the database, and the message each mistake gets, with its file, line and column.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "format/extensions.h"
#include "format/languages.h"
#include "format/program_text_keys.h"
#include "format/program_texts.h"
#include "format/languages_writer.h"
#include "format/layout_writer.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/demo_log.h"
#include "tests/unit/support/log_builder.h"
#include "tests/unit/support/fake_setup_program.h"
#include "tests/unit/support/tool_runs.h"
#include "tools/tarvex/commands/commands.h"
#include "tools/tarvex/compress/compress.h"
#include "tools/tarvex/manifest/manifest.h"
#include "tools/tarvex/pe/brand.h"
#include "tools/tarvex/pe/dialog_template.h"
#include "tools/tarvex/pe/pe_resources.h"
#include "tools/tarvex/manifest/translations.h"

namespace fs = std::filesystem;

namespace {

// Checks translations from TOML file to finished program. Manifests are put together from fixed
// text around a test's own lines and parsed against a temporary folder; the resulting languages
// block is then read back entry by entry, shown by inspect, or followed into the dialog branding
// and the uninstaller's log. Mistakes are tested as tables of cases, each with a fragment of the
// expected message. The tests share the fixture's folder and the TARVEX_LANGUAGES variable, which
// SetUp must set before a translation is looked up by its code.
const fs::path SourceLanguages = fs::path(TARVEX_SOURCE_DIR) / "languages";

// The tool reads the project's own translations in these tests.
class LanguagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument replaces a value the developer's shell may have set, so the results do
        // not depend on the environment. TearDown unsets the variable because it belongs to the
        // process and would outlive this fixture.
        setenv("TARVEX_LANGUAGES", SourceLanguages.c_str(), 1);
        char name[] = "/tmp/tarvex-languages-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        // These files back the manifests below: a.exe and licence.txt are named by the base text,
        // licence-pl.txt by the Polish tables. The Polish licence holds a two-byte UTF-8 letter
        // and a bare line feed, so the block test sees both the encoding and the line ending.
        Write("a.exe", "abc");
        Write("licence.txt", "English licence\n");
        Write("licence-pl.txt", "Licencja \xC5\xBC\n");
    }
    void TearDown() override {
        fs::remove_all(dir);
        unsetenv("TARVEX_LANGUAGES");
    }
    void Write(const std::string& rel, const std::string& bytes) {
        fs::create_directories((dir / rel).parent_path());
        std::ofstream(dir / rel, std::ios::binary) << bytes;
    }
    // Relative paths in the manifest are looked up from the fixture's folder, and problems come
    // back as text in messages.
    bool Parse(const std::string& text, Manifest* m, std::string* messages) {
        return ParseManifestText(text, dir, m, messages);
    }
    fs::path dir;
};

// A manifest: its top-level keys, `top` (the languages), its tables, then `tables` ([text.xx]).
const std::string BaseTop = R"(product = "P"
welcome = "W"
finish = "Done"
licence-file = "licence.txt"
)";
const std::string BaseTables = R"([destination]
path = 'C:\P'
[[files]]
source = "a.exe"
)";
std::string With(const std::string& top, const std::string& tables = "") { return BaseTop + top + BaseTables + tables; }

// Every translation the tool carries reads without a problem, has its own code and langid, and
// the English one is the programs' built-in text, byte for byte.
TEST_F(LanguagesTest, EveryCarriedTranslationIsWhole) {
    const std::vector<std::string> codes = ToolLanguages();
    // This list is a minimum: a further translation file passes as long as it meets the checks
    // below, while removing one of these fails.
    for (const char* wanted : {"en", "de", "fr", "es", "it", "pt-BR", "nl", "pl", "cs", "ru", "uk", "tr", "ja", "zh-CN",
                               "zh-TW", "ko"})
        EXPECT_NE(std::find(codes.begin(), codes.end(), wanted), codes.end()) << wanted;
    std::set<uint16_t> langIds;
    for (const std::string& code : codes) {
        std::vector<Diagnostic> d;
        Translation t;
        ASSERT_TRUE(LoadTranslation(TranslationFile(code), &t, &d)) << DiagnosticsText(d);
        EXPECT_EQ(t.code, code);
        // insert reports false in second when the id is already in the set, so two translations
        // sharing a langid fail at the later one.
        EXPECT_TRUE(langIds.insert(t.langId).second) << code;
        if (code != "en") continue;
        for (uint16_t id = 0; id < ProgramTextCount; ++id)
            EXPECT_EQ(t.texts[id], EnglishProgramText(id).text) << ProgramTextKey(id);
    }
}

// A translation file with one mistake: the message names the file, the line and the column.
TEST_F(LanguagesTest, TranslationMistakesAreToldWithTheirPlace) {
    std::ifstream in(SourceLanguages / "pl.toml", std::ios::binary);
    const std::string polish((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Works on a copy, so the cases do not add up, and changes the first match only. If the Polish
    // file no longer holds the text, the expectation fails with that text and the copy is returned
    // unchanged, since replace would throw on npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = polish;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Positions count from 1 and point at the value when the value is wrong: in run-box =
    // "Uruchom" the opening quote is column 11. A wrong key is reported at column 1. For the
    // length case, 260 letters and a space make 261 characters, with the %s itself counting for
    // nothing, against a limit of 259.
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"a placeholder lost", replaced("run-box = \"Uruchom %s\"", "run-box = \"Uruchom\""),
         "pl.toml:36:11: error: text 'run-box' must hold the placeholders of its English text"},
        {"placeholders in another order",
         replaced("Potrzeba: %lu KB\\nWolne: %lu KB", "Potrzeba: %lu KB\\nWolne: %lu KB na %s"),
         "error: text 'no-room' must hold the placeholders"},
        {"a stray %", replaced("next-button = \"Dalej >\"", "next-button = \"100% Dalej\""),
         "pl.toml:11:15: error: text 'next-button' must hold the placeholders"},
        {"a key of no text", replaced("next-button =", "nexx-button ="),
         "pl.toml:11:1: error: unknown text 'nexx-button'"},
        {"a text missing", replaced("next-button = \"Dalej >\"\n", ""),
         "error: missing text 'next-button' (English: \"Next >\")"},
        {"too long once formatted", replaced("run-box = \"Uruchom %s\"", "run-box = \"" + std::string(260, 'x') + " %s\""),
         "error: text 'run-box' is 261 characters once formatted; its window takes at most 259"},
        {"no langid", replaced("langid = 0x0415\n", ""), "error: langid must be a Windows language id"},
        {"a code that is none", replaced("code = \"pl\"", "code = \"p l\""), "pl.toml:3:8: error: code must be a language code"},
        {"an unknown top-level key", replaced("name = \"Polski\"", "name = \"Polski\"\nnazwa = 1"),
         "pl.toml:6:1: error: unknown key 'nazwa'"},
        {"not TOML", replaced("[texts]", "[texts"), "pl.toml:7:7: error:"},
    };
    // The text goes in directly, with pl.toml serving as the name in messages. A search for a
    // fragment is used because one change can bring further messages, as when a misspelt key also
    // leaves its proper text missing.
    for (const auto& c : cases) {
        std::vector<Diagnostic> d;
        Translation t;
        EXPECT_FALSE(ReadTranslation(c.text, "pl.toml", &t, &d)) << c.name;
        EXPECT_NE(DiagnosticsText(d).find(c.message), std::string::npos) << c.name << "\n" << DiagnosticsText(d);
    }
}

TEST_F(LanguagesTest, ManifestLanguagesBecomeTheBlock) {
    std::string messages;
    Manifest plain;
    ASSERT_TRUE(Parse(With(""), &plain, &messages)) << messages;
    // Without a languages list the extension is absent altogether, not present and empty.
    EXPECT_EQ(plain.content.extensions.count(DatabaseLanguages), 0u);

    Manifest m;
    // PL is written in capitals on purpose: the block is expected to hold the translation's own
    // code, pl.
    ASSERT_TRUE(Parse(With("languages = [\"en\", \"PL\", \"ja\"]\n", R"([text.pl]
product = "Edytor"
welcome = "Witaj\nw programie"
licence-file = "licence-pl.txt"
[text.ja]
finish = "完了しました"
)"),
                      &m, &messages))
        << messages;
    const std::vector<uint8_t>& block = m.content.extensions.at(DatabaseLanguages);
    ByteReader reader(block.data(), block.size());
    // The block is checked as a whole before entries are read, so a malformed one stops the test
    // here and not in the loop.
    ASSERT_TRUE(LanguagesBlockWhole(reader));
    ASSERT_EQ(LanguageCount(reader), 3u);
    // An empty string marks a product text the manifest does not give for that language. English
    // is listed first, so its texts are the manifest's own keys and its five slots stay empty.
    // Line feeds from the manifest and from the licence file are expected as CR LF in the block.
    const struct {
        const char* code;
        uint16_t langId;
        const char* nextButton;
        std::array<const char*, ProductTextCount> product;
    } expected[] = {
        {"en", 0x0409, "Next >", {"", "", "", "", ""}},
        {"pl", 0x0415, "Dalej >", {"Edytor", "", "Witaj\r\nw programie", "Licencja \xC5\xBC\r\n", ""}},
        {"ja", 0x0411, "次へ >", {"", "", "", "", "完了しました"}},
    };
    for (size_t i = 0; i < 3; ++i) {
        LanguageView view;
        ASSERT_TRUE(ReadLanguage(reader, i, &view));
        EXPECT_STREQ(view.code, expected[i].code);
        EXPECT_EQ(view.langId, expected[i].langId);
        EXPECT_STREQ(NthText(view.setupTexts, TextNextButton), expected[i].nextButton);
        for (size_t t = 0; t < ProductTextCount; ++t)
            EXPECT_STREQ(NthText(view.productTexts, t), expected[i].product[t]) << expected[i].code << " " << t;
    }
}

// A translation file of the vendor's own, by its path.
TEST_F(LanguagesTest, AVendorsOwnTranslationFile) {
    std::ifstream in(SourceLanguages / "de.toml", std::ios::binary);
    std::string swiss((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The lengths must match the text searched for: code = "de" is 11 characters and langid =
    // 0x0407 is 15. Changing both gives the copy an identity apart from the German translation
    // listed beside it.
    swiss.replace(swiss.find("code = \"de\""), 11, "code = \"de-CH\"");
    swiss.replace(swiss.find("langid = 0x0407"), 15, "langid = 0x0807");
    Write("lang/de-CH.toml", swiss);
    Manifest m;
    std::string messages;
    ASSERT_TRUE(Parse(With("languages = [\"de\", \"lang/de-CH.toml\"]\n"), &m, &messages)) << messages;
    const std::vector<uint8_t>& block = m.content.extensions.at(DatabaseLanguages);
    LanguageView view;
    // Entries keep the order of the list, so index 1 is the vendor's file.
    ASSERT_TRUE(ReadLanguage(ByteReader(block.data(), block.size()), 1, &view));
    EXPECT_STREQ(view.code, "de-CH");
    EXPECT_EQ(view.langId, 0x0807);
}

TEST_F(LanguagesTest, ManifestMistakesAreToldWithTheirPlace) {
    Write("lang/bad.toml", "code = \"xx\"\nlangid = 1\nname = \"X\"\n[texts]\nnext-button = \"N\"\n");
    const struct {
        const char* name;
        std::string top, tables;
        std::string message;
    } cases[] = {
        {"an unknown language", "languages = [\"en\", \"xx\"]\n", "", "m.toml:5:20: error: unknown language 'xx' (the languages tarvex carries: cs, de, en,"},
        {"a language twice", "languages = [\"en\", \"pl\", \"PL\"]\n", "", "m.toml:5:26: error: language 'pl' is listed twice"},
        {"no list", "languages = \"en\"\n", "", "m.toml:5:13: error: languages must be a list"},
        {"an empty list", "languages = []\n", "", "error: languages must be a list of 1 to 64"},
        {"texts of a language not listed", "languages = [\"en\"]\n", "[text.pl]\nwelcome = \"W\"\n",
         "m.toml:10:7: error: [text.pl]: 'pl' is not one of the product's languages"},
        {"texts without a list", "", "[text.pl]\nwelcome = \"W\"\n", "error: [text.<code>] tables need a `languages` list"},
        {"texts of the first language", "languages = [\"pl\", \"en\"]\n", "[text.pl]\nwelcome = \"W\"\n",
         "m.toml:10:7: error: [text.pl]: the first language's texts are the manifest's own keys"},
        {"an unknown product text", "languages = [\"en\", \"pl\"]\n", "[text.pl]\nwelcom = \"W\"\n",
         "m.toml:11:1: error: unknown key 'welcom' in [text.pl]"},
        {"a name too long", "languages = [\"en\", \"pl\"]\n", "[text.pl]\nproduct = \"" + std::string(139, 'n') + "\"\n",
         "m.toml:11:11: error: product in [text.pl] must be one line of 1 to 138 characters"},
        {"a licence that cannot be read", "languages = [\"en\", \"pl\"]\n", "[text.pl]\nlicence-file = \"none.txt\"\n",
         "m.toml:11:16: error: licence-file in [text.pl]:"},
        {"a vendor's file with mistakes", "languages = [\"en\", \"lang/bad.toml\"]\n", "",
         "lang/bad.toml:4:1: error: missing text 'welcome-title'"},
    };
    for (const auto& c : cases) {
        Manifest m;
        std::string messages;
        EXPECT_FALSE(Parse(With(c.top, c.tables), &m, &messages)) << c.name;
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << "\n" << messages;
    }
    // A licence of its own needs the product's licence page.
    std::string noLicence = With("languages = [\"en\", \"pl\"]\n", "[text.pl]\nlicence-file = \"licence-pl.txt\"\n");
    // 29 is the length of the licence-file line with its line feed. Taking out the whole line
    // leaves the Polish licence as the only one in the manifest.
    noLicence.erase(noLicence.find("licence-file = \"licence.txt\"\n"), 29);
    Manifest m;
    std::string messages;
    EXPECT_FALSE(Parse(noLicence, &m, &messages));
    EXPECT_NE(messages.find("the product has no licence page"), std::string::npos) << messages;
}

// inspect lists the languages with their codes, ids and texts, and the product's texts of
// each in UTF-8; a damaged block is said to be one.
TEST_F(LanguagesTest, InspectListsTheLanguages) {
    std::vector<LanguageContent> languages;
    for (const char* code : {"en", "ja"}) {
        std::vector<Diagnostic> d;
        Translation t;
        ASSERT_TRUE(LoadTranslation(TranslationFile(code), &t, &d)) << DiagnosticsText(d);
        languages.push_back({t.langId, t.code, t.texts, {}});
    }
    // Index 1 is Japanese, the second code in the loop above. The bytes are UTF-8 for ようこそ, and
    // inspect must give them back unchanged in text and in JSON.
    languages[1].productTexts[ProductTextWelcome] = "\xE3\x82\x88\xE3\x81\x86\xE3\x81\x93\xE3\x81\x9D";
    // Puts the given block into an otherwise ordinary demo database behind a fake program, so the
    // block is the one thing that differs between the two calls.
    auto inspect = [&](const Bytes& block, std::string* text, nlohmann::json* json) {
        DatabaseContent c = SmallDemoContent();
        c.extensions[DatabaseLanguages] = block;
        InspectFile(dir / "setup.exe", SetupFileOf(fake_program::FakeProgram(), WriteDatabaseImage(c)), text, json);
    };
    std::string text;
    nlohmann::json json;
    inspect(WriteLanguagesBlock(languages), &text, &json);
    const std::string count = std::to_string(ProgramTextCount);
    // The first language is described as using the product's own texts, while the second lists the
    // one text it was given. The count comes from ProgramTextCount, so adding a program text does
    // not break this expectation.
    EXPECT_NE(text.find("Languages:       2 (the user's language, else the first; /LANG= chooses)\n"
                        "  en  0x0409  " + count + " program texts, the product's own texts\n"
                        "  ja  0x0411  " + count + " program texts\n"
                        "    welcome: \"\xE3\x82\x88\xE3\x81\x86\xE3\x81\x93\xE3\x81\x9D\"\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(json["languages"][1]["code"], "ja");
    EXPECT_EQ(json["languages"][1]["langid"], "0x0411");
    EXPECT_EQ(json["languages"][1]["program_texts"], ProgramTextCount);
    EXPECT_EQ(json["languages"][1]["product_texts"]["welcome"], "\xE3\x82\x88\xE3\x81\x86\xE3\x81\x93\xE3\x81\x9D");

    Bytes damaged = WriteLanguagesBlock(languages);
    // Both bytes of the 16-bit id are cleared, giving a language id of zero while the block keeps
    // its size. That is enough for inspect to call the block damaged.
    damaged[1] = damaged[2] = 0;  // the first language's id
    inspect(damaged, &text, &json);
    EXPECT_NE(text.find("Languages:       damaged (setup.exe refuses to run)"), std::string::npos) << text;
    EXPECT_EQ(json["languages"], "damaged");
}

// A product with languages gets the system's dialog font, which each system maps to a font of
// its script; one without keeps the program's own template, byte for byte.
TEST_F(LanguagesTest, LanguagesTakeTheSystemsDialogFont) {
    std::string messages;
    Manifest plain, languages;
    ASSERT_TRUE(Parse(With(""), &plain, &messages)) << messages;
    ASSERT_TRUE(Parse(With("languages = [\"en\", \"ja\"]\n"), &languages, &messages)) << messages;
    // With no languages the brand has nothing to change, which is what leaves the program's
    // template alone.
    EXPECT_FALSE(plain.brand.shellDialogFont);
    EXPECT_FALSE(plain.brand.Changes());
    EXPECT_TRUE(languages.brand.shellDialogFont);

    const Bytes program = fake_program::FakeProgram();
    Expected<Bytes> branded = BrandSetupProgram(program, languages.brand, "P", "P Setup", "setup.exe");
    ASSERT_TRUE(branded) << branded.Error().text;
    Expected<ResourceTable> table = ReadProgramResources(*branded);
    ASSERT_TRUE(table) << table.Error().text;
    const Bytes& dialog = table->Find(ResourceName::Id(ResourceTypeDialog), ResourceName::Id(WizardDialogId))->data;
    EXPECT_EQ(*DialogFontFace(dialog), "MS Shell Dlg");
    // The hint line two lines tall for the longer translated hints.
    EXPECT_EQ(*DialogControlHeight(dialog, PageHintId), TranslatedHintHeight);
    // The untouched template is measured too, to show that the taller hint line comes from
    // branding and was not there from the start.
    EXPECT_EQ(*DialogControlHeight(fake_program::WizardTemplate(), PageHintId), 8);
    // An id that no control carries gives an empty result, not a height of zero.
    EXPECT_FALSE(DialogControlHeight(dialog, 999));
    // The controls behind the header are all there, each at its 4-byte place.
    EXPECT_EQ(*DialogControlText(dialog, BrandLabelId), "Tarvex");
    EXPECT_EQ(*DialogControlText(dialog, PageTitleId), "Title");
    EXPECT_EQ(*DialogFontFace(fake_program::WizardTemplate()), "MS Sans Serif");
    // A template without DS_SETFONT names no font to change.
    Bytes noFont = fake_program::WizardTemplate();
    // The style is the little-endian field at the start of the template, so its 0x40 bit lies in
    // byte 0. With that bit clear, SetDialogFontFace must report failure.
    noFont[0] &= uint8_t(~0x40);
    EXPECT_FALSE(SetDialogFontFace(noFont, u"MS Shell Dlg"));
}

// tarvex log names the language the install ran in, and says so of a block the uninstaller
// would not take.
TEST_F(LanguagesTest, LogNamesTheInstallsLanguage) {
    std::vector<Diagnostic> d;
    Translation polish;
    ASSERT_TRUE(LoadTranslation(TranslationFile("pl"), &polish, &d)) << DiagnosticsText(d);
    const Bytes block = WriteLogLanguageBlock({polish.langId, polish.code, polish.texts, {}});
    Bytes damaged = block;
    // One byte is lost from the end of the block. The record built around it below takes its
    // length from the shortened block, so the record itself stays consistent and just its content
    // is cut.
    damaged.pop_back();
    // Each area is a marker byte, a 32-bit length and the block, placed after the product's log. A
    // null json value stands for a report that must have no language key at all.
    const struct {
        const char* name;
        Bytes area;
        std::string line;  // "" for none
        nlohmann::json json;
    } cases[] = {
        {"the install's language", Join({Bytes{LogLanguage}, U32(uint32_t(block.size())), block}),
         "Language:       pl (0x0415) (the uninstaller's texts)\n", "pl"},
        {"a damaged block", Join({Bytes{LogLanguage}, U32(uint32_t(damaged.size())), damaged}),
         "Language:       damaged (the uninstaller's texts)\n", "damaged"},
        {"none", {}, "", nullptr},
    };
    for (const auto& c : cases) {
        const Bytes file = UninstallerFile(Join({DemoProductLog(), c.area}));
        std::ofstream(dir / "Uninstall.exe", std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                                     std::streamsize(file.size()));
        std::ostringstream out, js, err;
        // Text and JSON are produced from the same file, and both runs must return 0 even for the
        // damaged block: it is reported in the output, not treated as a failure of the command.
        ASSERT_EQ(LogCommand((dir / "Uninstall.exe").string(), false, out, err), 0) << c.name << err.str();
        ASSERT_EQ(LogCommand((dir / "Uninstall.exe").string(), true, js, err), 0) << c.name << err.str();
        if (c.line.empty()) EXPECT_EQ(out.str().find("Language:"), std::string::npos) << c.name;
        else EXPECT_NE(out.str().find(c.line), std::string::npos) << c.name << "\n" << out.str();
        const nlohmann::json json = nlohmann::json::parse(js.str());
        if (c.json.is_null()) EXPECT_FALSE(json.contains("language")) << c.name;
        else EXPECT_EQ(json["language"], c.json) << c.name;
    }
}

}  // namespace

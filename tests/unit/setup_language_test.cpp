// setup.exe's language: /LANG=, the choice after the load from the user's language, the texts
// it hands out, the loader's refusal of a damaged block and the log's language block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/extensions.h"
#include "format/languages.h"
#include "format/languages_writer.h"
#include "format/layout_writer.h"
#include "format/program_texts.h"
#include "format/program_end.h"
#include "format/uninstall_log.h"
#include "platform/sim/sim.h"
#include "setup/language/language.h"
#include "setup/shell/command_line.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/marked_language.h"
#include "tests/unit/support/setup_run.h"
#include "tests/unit/support/sim_machine.h"

namespace {

// Copies the code units in front of the terminating zero, so the text must be terminated and not
// null. It counts units, not characters: a character above U+FFFF gives two.
std::u16string Units(const uint16_t* text) {
    std::u16string s;
    while (*text) s += char16_t(*text++);
    return s;
}

// Widens each byte to one unit, which is right for ASCII only: the three UTF-8 bytes of a Japanese
// character would become three wrong units. Expected texts beyond ASCII are therefore written as
// u"" literals below.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(SetupCommandLine, ReadsLang) {
    // The switch is matched in either case while its value keeps the case it was given in. The
    // longest code taken has 15 characters; one of 16 is dropped whole, not cut to 15.
    const struct {
        const char* commandLine;
        const char* language;
    } cases[] = {
        {"setup.exe", ""},
        {"setup.exe /LANG=pl /S", "pl"},
        {"setup.exe /lang=pt-BR", "pt-BR"},
        {"setup.exe \"/LANG=ja\" /S", "ja"},
        {"setup.exe /LANG=abcdefghijklmnop", ""},  // too long for a code: as if not given
        {"setup.exe /LANG=abcdefghijklmno", "abcdefghijklmno"},
        {"setup.exe /LANG=", ""},
        {"setup.exe /LANGUAGE=pl", ""},
    };
    for (const auto& c : cases) {
        // New options for each row, so that a code left by the row before cannot pass for this
        // one's.
        SetupOptions options;
        ParseCommandLine(c.commandLine, &options);
        EXPECT_STREQ(options.language, c.language) << c.commandLine;
    }
}

class SetupLanguageTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        PrepareSetupProgram(nullptr);
    }
    // The arguments are put directly behind /S, so they must be empty or begin with a space: "
    // /LANG=ja" gives /S /LANG=ja. Returns the exit code of the run.
    unsigned RunSilently(const DatabaseContent& content, const std::string& arguments) {
        sim::WriteFile("C:\\setup.exe", SetupFile(content));
        sim::SetCommandLine("\"C:\\setup.exe\" /S" + arguments);
        return RunSetupToExit();
    }
    // The code of the installed Uninstall.exe's log block; "" without one.
    static std::string LoggedLanguage() {
        // Each way to fail returns a word that is no language code, so that it cannot be mistaken
        // for the "" of an intact log without the block.
        auto file = sim::ReadFile("C:\\Demo\\Uninstall.exe");
        size_t end = 0;
        if (!file || !FindProgramEnd(file->data(), file->size(), &end)) return "no log";
        UninstallLogReader reader(file->data() + end, file->size() - end);
        // The items themselves are not wanted here. The empty loop only takes the reader past the
        // last of them before its extensions are asked for.
        for (LogItem item; reader.Next(&item);) {
        }
        ByteReader block;
        LogLanguageView view;
        if (!FindExtension(reader.Extensions(), LogLanguage, &block)) return "";
        return ReadLogLanguage(block, &view) ? view.code : "damaged";
    }
};

// The order of the languages matters: the first is the one a run falls back to when neither /LANG=
// nor the user's languages match.
DatabaseContent WithLanguages(const std::vector<LanguageContent>& languages) {
    DatabaseContent c = SmallDemoContent();
    c.extensions[DatabaseLanguages] = WriteLanguagesBlock(languages);
    return c;
}

// A whole silent run: the language it chooses, from /LANG= and the user's languages, and the
// log block it leaves for the uninstaller.
TEST_F(SetupLanguageTest, ARunChoosesItsLanguageAndLogsIt) {
    const DatabaseContent enPlJa = WithLanguages({Marked("en", 0x0409), Marked("pl", 0x0415), Marked("ja", 0x0411)});
    // The low ten bits of a LANGID are the primary language. 0x0C07 and 0x0407 both give 0x07, so
    // Austrian German finds "de". 0x0C04 gives 0x04, which zh-CN and zh-TW share, so the primary
    // language alone cannot decide; zh-TW stands second here, so taking the first match would fail
    // the row.
    const DatabaseContent deZh = WithLanguages({Marked("de", 0x0407), Marked("zh-CN", 0x0804), Marked("zh-TW", 0x0404)});
    const DatabaseContent plain = SmallDemoContent();
    const struct {
        const char* name;
        // A reference, so the contents above must outlive the table.
        const DatabaseContent& content;
        std::string arguments;
        LANGID userLangId, uiLanguage;  // uiLanguage 0: the system has no GetUserDefaultUILanguage
        const char* chosen;
        // Differs from the chosen code in the last row only: a run without a languages block
        // speaks English but logs no language.
        const char* logged;
    } cases[] = {
        {"the UI language", enPlJa, "", 0x0409, 0x0415, "pl", "pl"},
        {"the UI language before the user's locale", enPlJa, "", 0x0411, 0x0415, "pl", "pl"},
        {"no UI language on the system: the user's locale", enPlJa, "", 0x0411, 0, "ja", "ja"},
        {"a language not carried: the first", enPlJa, "", 0x040C, 0x040C, "en", "en"},
        {"/LANG= before the user's language", enPlJa, " /LANG=ja", 0x0415, 0x0415, "ja", "ja"},
        {"/LANG= unknown: as if absent", enPlJa, " /LANG=fr", 0x0415, 0x0415, "pl", "pl"},
        {"the primary language", deZh, "", 0x0C07, 0x0C07, "de", "de"},
        {"Hong Kong: Traditional Chinese", deZh, "", 0x0C04, 0x0C04, "zh-TW", "zh-TW"},
        {"no languages: English, no log block", plain, " /LANG=pl", 0x0415, 0x0415, "en", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one test, so the fixture is set up again for each; otherwise an
        // Uninstall.exe left by the row before could supply the logged code.
        SetUp();
        sim::SetUserLanguages(c.userLangId, c.uiLanguage);
        ASSERT_EQ(RunSilently(c.content, c.arguments), 0u);
        EXPECT_STREQ(RunLanguageCode(), c.chosen);
        EXPECT_EQ(LoggedLanguage(), c.logged);
    }
}

TEST_F(SetupLanguageTest, ADamagedBlockIsADamagedDatabase) {
    DatabaseContent c = WithLanguages({Marked("en", 0x0409), Marked("pl", 0x0415)});
    // A reference into the content, so the byte removed here is missing from the setup file that
    // is run.
    Bytes& block = c.extensions[DatabaseLanguages];
    block.pop_back();  // the last product text loses its terminator
    EXPECT_EQ(RunSilently(c, ""), 1603u);
    // The refusal comes before the install folder is created.
    EXPECT_FALSE(sim::FolderExists("C:\\Demo"));
}

TEST_F(SetupLanguageTest, TextsOfTheChosenLanguageInUtf16) {
    // Without a block (and before any choice): the English texts.
    ChooseRunLanguage(ByteReader(), "");
    for (uint16_t id = 0; id < SetupTextCount; ++id) {
        EXPECT_EQ(Units(RunText(id)), Utf16(SetupEnglish[id].text)) << id;
        EXPECT_STREQ(RunTextUtf8(id), SetupEnglish[id].text) << id;
    }
    // The count is the first id out of range and gives an empty text, not null. A product text
    // that is not given is null instead, so callers must tell the two apart.
    EXPECT_EQ(Units(RunText(SetupTextCount)), u"");
    EXPECT_EQ(RunProductText(ProductTextWelcome), nullptr);

    LanguageContent japanese = Marked("ja", 0x0411);
    japanese.programTexts[TextNextButton] = "\xE6\xAC\xA1\xE3\x81\xB8 >";  // 次へ >
    japanese.programTexts[TextFinishButton] = "\xF0\x9F\x98\x80";           // one pair
    japanese.productTexts[ProductTextWelcome] = "\xE3\x82\x88\xE3\x81\x86\xE3\x81\x93\xE3\x81\x9D";
    const Bytes block = WriteLanguagesBlock({Marked("en", 0x0409), japanese});
    // An extension as it stands in the database: one byte of id, four bytes of length, then the
    // block. WithLanguages needs no such frame because it hands over the bare block.
    const Bytes withLength = Join({Bytes{DatabaseLanguages}, U32(uint32_t(block.size())), block});
    ASSERT_TRUE(LanguagesIntact(ByteReader(withLength.data(), withLength.size())));
    // "JA" finds "ja", and the code reported is the block's spelling. English stands first, so
    // this result cannot be the fallback.
    ChooseRunLanguage(ByteReader(withLength.data(), withLength.size()), "JA");
    EXPECT_STREQ(RunLanguageCode(), "ja");
    EXPECT_EQ(RunLanguageId(), 0x0411);
    EXPECT_EQ(Units(RunText(TextNextButton)), u"次へ >");
    EXPECT_EQ(Units(RunText(TextCancelButton)), u"[ja] Cancel");
    EXPECT_STREQ(RunTextUtf8(TextNextButton), "\xE6\xAC\xA1\xE3\x81\xB8 >");
    EXPECT_STREQ(RunTextUtf8(SetupTextCount), "");
    EXPECT_STREQ(RunProductText(ProductTextWelcome), japanese.productTexts[ProductTextWelcome].c_str());
    EXPECT_EQ(RunProductText(ProductTextName), nullptr);  // none given: the database's own

    // Into a caller's buffer: cut to fit, never in the middle of a pair.
    uint16_t buffer[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    // The size counts the terminator: 3 units hold the two characters and the zero, and the
    // returned 2 leaves the zero out. The fourth unit must stay untouched.
    EXPECT_EQ(CopyRunText(TextNextButton, buffer, 3), 2u);
    EXPECT_EQ(Units(buffer), u"次へ");
    EXPECT_EQ(buffer[3], 0xBEEF);
    // U+1F600 is the pair D83D DE00. Size 2 has room for one unit beside the zero, which would be
    // half the pair, so only the zero is written; size 3 takes both.
    EXPECT_EQ(CopyRunText(TextFinishButton, buffer, 2), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(CopyRunText(TextFinishButton, buffer, 3), 2u);
    EXPECT_EQ(Units(buffer), u"\U0001F600");
    EXPECT_EQ(CopyRunText(TextFinishButton, buffer, 0), 0u);

    // When the texts' memory cannot be had, the run speaks English.
    sim::FailAllocation(1);
    // The same intact block and a code it carries, so only the failed allocation explains the
    // English. The choice before was "ja", which shows that the old texts are not kept either.
    ChooseRunLanguage(ByteReader(withLength.data(), withLength.size()), "ja");
    EXPECT_STREQ(RunLanguageCode(), "en");
    EXPECT_EQ(Units(RunText(TextNextButton)), u"Next >");
}

}  // namespace

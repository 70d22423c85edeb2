// The removal of a product named in Polish and Japanese on the NT family: every file, folder,
// link and registry entry goes by the Unicode name its log's Unicode block gives; the trust
// checks (the folder the uninstaller sits in, the entry's digest) compare those names. A block
// that is not whole leaves everything in place.
#include <string>
#include <vector>

#include "format/extensions.h"
#include "format/sha256.h"
#include "format/unicode_texts.h"
#include "format/unicode_texts_writer.h"
#include "tests/unit/support/marked_language.h"
#include "tests/unit/support/uninstall_run.h"

namespace {

using namespace uninstall_test;

const std::string Polish = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87";     // Zażółć
const std::string Japanese = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";  // テスト
const std::string Folder = "C:\\" + Japanese;
const std::string Uninstaller = Folder + "\\Uninstall.exe";

std::string StandIn(const std::string& utf8) {
    std::string field(utf8.size() + 1, '\0');
    EXPECT_TRUE(Utf8ToStandIn(utf8.c_str(), field.data(), field.size()));
    return field.c_str();
}

// The name a Windows-1252 field stands for, in UTF-8: what a removal by the field would delete.
std::string FieldName(const std::string& field) {
    std::string utf8(3 * field.size() + 1, '\0');
    EXPECT_TRUE(Cp1252ToUtf8(field.c_str(), utf8.data(), utf8.size()));
    return utf8.c_str();
}

// The installed product's log: its items' stand-ins, the Unicode block behind them.
struct UnicodeLog {
    LogContent content;
    std::vector<UnicodeEntry> entries;

    std::string Text(uint8_t item, uint32_t ordinal, const std::string& utf8) {
        if (NeedsUnicodeForm(utf8.c_str())) entries.push_back({item, ordinal, utf8});
        return StandIn(utf8);
    }
    Bytes Written(const Bytes& block) const {
        Bytes head = {uint8_t(LogUnicode), uint8_t(block.size()), uint8_t(block.size() >> 8), 0, 0};
        return Join({WriteLog(content), head, block});
    }
    Bytes Written() const { return Written(WriteUnicodeBlock(entries)); }
};

const std::string File = Polish + "\\" + Japanese + ".txt";
const std::string Group = std::string(ProgramsFolder) + "\\" + Polish;
const std::string Link = Group + "\\" + Japanese + ".lnk";
const std::string Key = "Software\\" + Japanese;

UnicodeLog ProductLog() {
    UnicodeLog log;
    LogContent& c = log.content;
    c.productName = log.Text(LogUnicodeProductName, 0, Japanese);
    c.installFolder = log.Text(LogUnicodeInstallFolder, 0, Folder);
    c.files = {log.Text(LogUnicodeFile, 0, File), "readme.txt"};
    c.groupFolder = log.Text(LogUnicodeGroupFolder, 0, Group);
    c.links = {log.Text(LogUnicodeLink, 0, Link)};
    c.registry = {{KeyCreated, RootKeyOf(HKEY_CURRENT_USER), log.Text(LogUnicodeKeyPath, 0, Key), ValueNamed,
                   log.Text(LogUnicodeValueName, 0, Polish)}};
    return log;
}

class UnicodeRemovalTest : public UninstallTest {
protected:
    void SetUp() override {
        UninstallTest::SetUp();
        sim::SetVersion(5, 1, VER_PLATFORM_WIN32_NT);
        sim::WriteFile(Folder + "\\" + File, "x");
        sim::WriteFile(Folder + "\\readme.txt", "x");
        // A file that bears the stand-ins' name: never taken for the Unicode one.
        sim::WriteFile(Folder + "\\" + FieldName(StandIn(File)), "other");
        sim::WriteFile(Link, "link");
        sim::RegSet(HKEY_CURRENT_USER, Key, Polish, Folder);
    }
    unsigned Remove(const Bytes& log) {
        const Bytes program = ProgramFile(log);
        sim::WriteFile(Uninstaller, program);
        // The entry as the install run writes it: its key and texts by their Unicode names.
        const std::string entry = std::string(RemovalKey) + Japanese;
        sim::RegSet(HKEY_LOCAL_MACHINE, entry, "UninstallString", "\"" + Uninstaller + "\"");
        std::vector<uint8_t> digest(Sha256Size);
        Sha256(log.data(), log.size(), digest.data());
        sim::RegSetBytes(HKEY_LOCAL_MACHINE, entry, LogDigestValueName, digest);
        return RunRemoval(program, Uninstaller, RemovalEntry::AsLaidOut);
    }
};

TEST_F(UnicodeRemovalTest, RemovesEveryItemByItsUnicodeName) {
    sim::QueueAnswer(IDYES);
    EXPECT_EQ(Remove(ProductLog().Written()), 0u);
    EXPECT_FALSE(sim::FileExists(Folder + "\\" + File));
    EXPECT_FALSE(sim::FolderExists(Folder + "\\" + Polish));
    EXPECT_FALSE(sim::FileExists(Folder + "\\readme.txt"));
    EXPECT_TRUE(sim::FileExists(Folder + "\\" + FieldName(StandIn(File))));  // not the product's: it stays
    EXPECT_FALSE(sim::FileExists(Link));
    EXPECT_FALSE(sim::FolderExists(Group));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, Key));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, std::string(RemovalKey) + Japanese));
    ASSERT_EQ(sim::Boxes().size(), 2u);
    EXPECT_EQ(sim::Boxes()[0].caption, "Uninstall " + Japanese);
    EXPECT_EQ(sim::Boxes()[1].text, Japanese + " has been successfully removed from your computer.");
}

// The boxes speak the language of the install, which its log's language block records.
TEST_F(UnicodeRemovalTest, TheBoxesSpeakTheInstallsLanguage) {
    const Bytes block = WriteLogLanguageBlock(Marked("pl", 0x0415));
    const Bytes language = Join({Bytes{uint8_t(LogLanguage)}, U32(uint32_t(block.size())), block});
    sim::QueueAnswer(IDYES);
    EXPECT_EQ(Remove(Join({ProductLog().Written(), language})), 0u);
    EXPECT_FALSE(sim::FileExists(Folder + "\\" + File));
    ASSERT_EQ(sim::Boxes().size(), 2u);
    EXPECT_EQ(sim::Boxes()[0].caption, "[pl] Uninstall " + Japanese);
    EXPECT_EQ(sim::Boxes()[0].text, "[pl] This program will remove " + Japanese +
                                        " and all of its components from your computer.\r\nDo you wish to proceed?");
    EXPECT_EQ(sim::Boxes()[1].caption, "[pl] Uninstall Complete");
    EXPECT_EQ(sim::Boxes()[1].text, "[pl] " + Japanese + " has been successfully removed from your computer.");
}

// The question's %.415s shows at most 415 bytes of the product's name: a name whose 415th byte
// lies inside a character is shown up to that character, never with a piece of it; the
// caption's %.501s shows it whole.
TEST_F(UnicodeRemovalTest, ANameIsCutAtACharactersEnd) {
    const std::string head = "This program will remove ";
    const std::string tail = " and all of its components from your computer.\r\nDo you wish to proceed?";
    const struct {
        const char* name;
        std::string product;
        size_t shown;  // bytes of it in the question
    } cases[] = {
        {"a 2-byte character", std::string(414, 'N') + "\xC3\xA9", 414},
        {"a 3-byte character", std::string(413, 'N') + Japanese, 413},
        {"a 4-byte character", std::string(412, 'N') + "\xF0\x9F\x98\x80", 412},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        sim::SetVersion(5, 1, VER_PLATFORM_WIN32_NT);
        UnicodeLog log;
        log.content.productName = log.Text(LogUnicodeProductName, 0, c.product);
        log.content.installFolder = log.Text(LogUnicodeInstallFolder, 0, Folder);
        sim::QueueAnswer(IDNO);
        EXPECT_EQ(Remove(log.Written()), 1602u);
        ASSERT_EQ(sim::Boxes().size(), 1u);
        EXPECT_EQ(sim::Boxes()[0].caption, "Uninstall " + c.product);
        EXPECT_EQ(sim::Boxes()[0].text, head + c.product.substr(0, c.shown) + tail);
    }
}

// A log whose Unicode block is not whole cannot say which names are its items': nothing is
// removed and the box says the log is damaged. A form that does not belong to its field is
// passed over: the item goes by its field, as in a log without the block.
TEST_F(UnicodeRemovalTest, DamagedBlockRemovesNothing) {
    UnicodeLog log = ProductLog();
    Bytes block = WriteUnicodeBlock(log.entries);
    block.pop_back();  // the last text without its terminator
    sim::QueueAnswer(IDYES);
    EXPECT_EQ(Remove(log.Written(block)), 1603u);
    EXPECT_TRUE(sim::FileExists(Folder + "\\" + File));
    EXPECT_TRUE(sim::FileExists(Link));
    EXPECT_TRUE(sim::RegGet(HKEY_CURRENT_USER, Key, Polish));
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, DatabaseDamagedText);

    ResetMachine();
    SetUp();
    UnicodeLog foreign = ProductLog();
    foreign.entries[2].text = Polish + "\\x" + Japanese.substr(3) + ".txt";  // "x" where its field has '_'
    sim::QueueAnswer(IDYES);
    EXPECT_EQ(Remove(foreign.Written()), 0u);
    EXPECT_TRUE(sim::FileExists(Folder + "\\" + File));
    EXPECT_FALSE(sim::FileExists(Folder + "\\" + FieldName(StandIn(File))));
}

}  // namespace

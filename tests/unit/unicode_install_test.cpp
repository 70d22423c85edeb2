// A product named in Polish and Japanese: the W/A layer's choice, the install run on the NT family
// (files, folders, the group and its link, registry keys, value names and data, the removal
// entry, all by their Unicode names), the log's Unicode block, the upgrade keeping the forms of
// what it carries forward, and the refusal on Windows 95 before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/extensions.h"
#include "format/layout_writer.h"
#include "format/names.h"
#include "format/unicode_texts.h"
#include "format/unicode_texts_writer.h"
#include "format/uninstall_log.h"
#include "platform/sim/sim.h"
#include "platform/wide/wide.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/setup_run.h"
#include "tests/unit/support/sim_machine.h"

namespace {

constexpr uint32_t Hkcu = 0x80000001u;
const std::string Polish = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84";  // Zażółć gęślą jaźń
const std::string Japanese = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE8\xA3\xBD\xE5\x93\x81";            // テスト製品
const std::string JapaneseFile = "\xE6\x97\xA5\xE6\x9C\xAC.txt";                                       // 日本.txt
const std::string ChineseFile = "\xE4\xB8\xAD\xE6\x96\x87.txt";                                        // 中文.txt
const std::string Folder = "C:\\" + Japanese;

std::string StandIn(const std::string& utf8) {
    std::string field(utf8.size() + 1, '\0');
    EXPECT_TRUE(Utf8ToStandIn(utf8.c_str(), field.data(), field.size()));
    return field.c_str();
}

// The database's texts: each field its stand-in where the text needs one, the text itself in
// the Unicode block.
struct UnicodeProduct {
    DatabaseContent content = SmallDemoContent();
    std::vector<UnicodeEntry> entries;

    std::string Text(uint8_t item, uint32_t ordinal, const std::string& utf8) {
        if (NeedsUnicodeForm(utf8.c_str())) entries.push_back({item, ordinal, utf8});
        return StandIn(utf8);
    }
    Bytes SetupFileBytes() {
        if (!entries.empty()) content.extensions[DatabaseUnicode] = WriteUnicodeBlock(entries);
        return SetupFile(content);
    }
};

// The product: its name in Japanese, its folder C:\<name>, a Japanese file in a Polish folder and
// a Chinese one, a group named in Polish with a link to the first file, a key named in Japanese
// with a value named in Polish whose data is the install folder and a Japanese text.
UnicodeProduct Product(const std::vector<std::string>& files) {
    UnicodeProduct p;
    DatabaseContent& c = p.content;
    c.productName = p.Text(UnicodeProductName, 0, Japanese);
    c.destinationSpec = "X" + p.Text(UnicodeDestinationPath, 0, Folder);
    c.files.clear();
    for (size_t i = 0; i < files.size(); ++i)
        c.files.push_back({p.Text(UnicodeFilePath, uint32_t(i), files[i]), Raw(files[i])});
    c.shortcuts = {{ShortcutGroup, p.Text(UnicodeShortcutText, 0, Polish)},
                   {ShortcutPrograms, p.Text(UnicodeShortcutText, 1, files[0])}};
    c.registry = {{Hkcu, p.Text(UnicodeKeyPath, 0, "Software\\" + Japanese), ValueNamed,
                   p.Text(UnicodeValueName, 0, Polish), p.Text(UnicodeValueData, 0, "<SetupPath>\\" + Japanese)}};
    return p;
}

const std::vector<std::string> Files = {Polish + "\\" + JapaneseFile, ChineseFile};

// The installed log: each item's Windows-1252 field and, where it has one, its Unicode form.
struct LoggedItem {
    LogItemKind kind;
    std::string field, unicode;
};
std::vector<LoggedItem> LoggedItems(const std::string& uninstaller) {
    std::optional<Bytes> file = sim::ReadFile(uninstaller);
    std::vector<LoggedItem> items;
    if (!file || file->size() <= UninstallerImageSize) return items;
    const uint8_t* log = file->data() + UninstallerImageSize;
    const size_t length = file->size() - UninstallerImageSize;
    UninstallLogReader walk(log, length);
    for (LogItem item; walk.Next(&item);) {
    }
    ByteReader block;
    EXPECT_TRUE(FindExtension(walk.Extensions(), LogUnicode, &block));
    EXPECT_TRUE(UnicodeBlockWhole(block));
    uint32_t counts[6] = {};
    UninstallLogReader reader(log, length);
    for (LogItem item; reader.Next(&item);) {
        static const uint8_t Items[6] = {LogUnicodeProductName, LogUnicodeInstallFolder, LogUnicodeFile,
                                         LogUnicodeGroupFolder, LogUnicodeLink, LogUnicodeKeyPath};
        UnicodeTextCursor cursor(block, Items[item.kind]);
        const char* unicode = cursor.Find(counts[item.kind]++);
        items.push_back({item.kind, item.text, unicode ? unicode : ""});
        if (item.kind == LogRegistry && item.form == ValueNamed) {
            UnicodeTextCursor names(block, LogUnicodeValueName);
            const char* name = names.Find(counts[item.kind] - 1);
            items.push_back({LogRegistry, item.valueName, name ? name : ""});
        }
    }
    return items;
}

class UnicodeInstallTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        PrepareSetupProgram([](HWND) { ADD_FAILURE() << "a silent run shows no wizard"; });
        sim::SetVersion(5, 1, VER_PLATFORM_WIN32_NT);
        sim::SetSpecialFolder(CSIDL_PROGRAMS, "C:\\Programs");
        sim::MakeFolder("C:\\Programs");
    }
    unsigned Install(UnicodeProduct product, const std::string& arguments = " /S") {
        sim::WriteFile("C:\\setup.exe", product.SetupFileBytes());
        sim::SetCommandLine("\"C:\\setup.exe\"" + arguments);
        return RunSetupToExit();
    }
};

// The layer gives a text to the NT family in UTF-16, always; to Windows 95/98/ME only when its
// code page (here Windows-1252) holds every character, never with a look-alike or '?'.
TEST_F(UnicodeInstallTest, LayerTakesOnlyWhatTheCodePageHolds) {
    const struct {
        std::string text;
        bool on9x;
    } cases[] = {
        {"C:\\Demo", true},
        {"C:\\Caf\xC3\xA9 \xE2\x82\xAC", true},  // é and € are Windows-1252
        {"C:\\" + Polish, false},                // ż is not
        {"C:\\" + Japanese, false},
        {"C:\\\xF0\x9F\x98\x80", false},         // an emoji: a surrogate pair
        {"C:\\\xC3", false},                     // not UTF-8: nothing to convert
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sim::SetVersion(5, 1, VER_PLATFORM_WIN32_NT);
        EXPECT_EQ(HasSystemForm(c.text.c_str()), c.text != "C:\\\xC3");
        sim::SetVersion(4, 10, VER_PLATFORM_WIN32_WINDOWS);
        EXPECT_EQ(HasSystemForm(c.text.c_str()), c.on9x);
        SetLastError(0);
        EXPECT_EQ(CreateFolderU(c.text.c_str()) != FALSE, c.on9x);
        if (!c.on9x) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
        }
    }
    // The two with a form are there under their Windows-1252 names; nothing under a question mark.
    EXPECT_TRUE(sim::FolderExists("C:\\Demo"));
    EXPECT_TRUE(sim::FolderExists("C:\\Caf\xE9 \x80"));
    EXPECT_FALSE(sim::FolderExists("C:\\?"));
}

// On NT every name is written as the vendor wrote it; the log holds each item's stand-in with
// its Unicode form beside it.
TEST_F(UnicodeInstallTest, WritesAndLogsTheUnicodeNames) {
    ASSERT_EQ(Install(Product(Files)), 0u);
    EXPECT_EQ(sim::ReadFile(Folder + "\\" + Files[0]), Raw(Files[0]));
    EXPECT_EQ(sim::ReadFile(Folder + "\\" + ChineseFile), Raw(ChineseFile));
    const std::string group = "C:\\Programs\\" + Polish;
    EXPECT_TRUE(sim::FolderExists(group));
    ASSERT_EQ(sim::Shortcuts().size(), 1u);
    EXPECT_EQ(sim::Shortcuts()[0].linkPath, group + "\\\xE6\x97\xA5\xE6\x9C\xAC.lnk");
    EXPECT_EQ(sim::Shortcuts()[0].target, Folder + "\\" + Files[0]);
    EXPECT_EQ(sim::RegGet(HKEY_CURRENT_USER, "Software\\" + Japanese, Polish), Folder + "\\" + Japanese);
    const std::string entry = std::string(RemovalKeyPrefix) + Japanese;
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, entry, "DisplayName"), Japanese);
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, entry, "InstallLocation"), Folder);
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, entry, "UninstallString"), "\"" + Folder + "\\Uninstall.exe\"");

    const std::vector<LoggedItem> items = LoggedItems(Folder + "\\Uninstall.exe");
    const std::string software = "Software\\" + Japanese;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {StandIn(Japanese), Japanese},
        {StandIn(Folder), Folder},
        {StandIn(Files[0]), Files[0]},
        {StandIn(ChineseFile), ChineseFile},
        {StandIn(group), group},
        {StandIn(group + "\\\xE6\x97\xA5\xE6\x9C\xAC.lnk"), group + "\\\xE6\x97\xA5\xE6\x9C\xAC.lnk"},
        {StandIn(software), software},
        {StandIn(Polish), Polish},
    };
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].field, expected[i].first) << i;
        EXPECT_EQ(items[i].unicode, expected[i].second) << i;
    }
}

// A second version that names another file with the same stand-in (日本.txt, 中文.txt: both
// "__.txt") still carries the first one forward, with its Unicode form: the two compare by
// their names.
TEST_F(UnicodeInstallTest, UpgradeKeepsTheFormsOfWhatItCarries) {
    ASSERT_EQ(Install(Product({JapaneseFile, "same.txt"})), 0u);
    ASSERT_EQ(Install(Product({ChineseFile, "same.txt"})), 0u);
    std::vector<std::string> files;
    for (const LoggedItem& item : LoggedItems(Folder + "\\Uninstall.exe"))
        if (item.kind == LogFile) files.push_back(item.unicode.empty() ? item.field : item.unicode);
    EXPECT_EQ(files, (std::vector<std::string>{ChineseFile, "same.txt", JapaneseFile}));
    // The same version again writes its own items again and carries nothing twice.
    ASSERT_EQ(Install(Product({ChineseFile, "same.txt"})), 0u);
    files.clear();
    for (const LoggedItem& item : LoggedItems(Folder + "\\Uninstall.exe"))
        if (item.kind == LogFile) files.push_back(item.unicode.empty() ? item.field : item.unicode);
    EXPECT_EQ(files, (std::vector<std::string>{ChineseFile, "same.txt", JapaneseFile}));
}

// On Windows 95 with the Windows-1252 code page the product's names have no form: the run tells
// the first of them and writes nothing, silent (1603) or not (a box, then the wizard stays).
TEST_F(UnicodeInstallTest, Windows95RefusesBeforeWritingAnything) {
    sim::SetVersion(4, 0, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(Install(Product(Files), " /S /D=C:\\Demo"), 1603u);
    EXPECT_FALSE(sim::FolderExists("C:\\Demo"));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\" + StandIn(Japanese)));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, RemovalKeyPrefix + StandIn(Japanese)));
    EXPECT_TRUE(sim::Boxes().empty());
    EXPECT_TRUE(sim::Shortcuts().empty());

    // A product whose names all have Windows-1252 forms installs there as it always did.
    UnicodeProduct latin;
    latin.content.productName = latin.Text(UnicodeProductName, 0, "Caf\xC3\xA9");
    latin.content.files = {{latin.Text(UnicodeFilePath, 0, "r\xC3\xA9sum\xC3\xA9.txt"), Raw("x")}};
    EXPECT_TRUE(latin.entries.empty());
    EXPECT_EQ(Install(latin), 0u);
    EXPECT_TRUE(sim::FileExists("C:\\Demo\\r\xE9sum\xE9.txt"));  // the A call's Windows-1252 name
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/uninstall_log.h"
#include "tests/unit/support/demo_log.h"
#include "platform/sim/sim.h"
#include "format/layout.h"
#include "format/layout_writer.h"
#include "tests/unit/support/sim_machine.h"
#include "tools/tarvex/compress.h"
#include "setup/database/loader.h"
#include "setup/install/install.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t HKCR = 0x80000000, HKCU = 0x80000001, HKLM = 0x80000002;
const char kPrograms[] = "C:\\WINDOWS\\Start Menu\\Programs";
const char kDesktop[] = "C:\\WINDOWS\\Desktop";
const char kStartMenu[] = "C:\\WINDOWS\\Start Menu";
const char kStartup[] = "C:\\WINDOWS\\Start Menu\\Programs\\StartUp";
const char kRemovalKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The database's three record lists and its tail, from the first FileRecord on: all that the
// install run reads.
struct Db {
    Bytes b;
    Db& Raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Db& Str(const std::string& s) {
        Raw(s);
        b.push_back(0);
        return *this;
    }
    Db& Byte(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Db& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Db& File(const std::string& path, const std::string& data) { return Str(path).U32(uint32_t(data.size())).Raw(data); }
    Db& Link(char kind, const std::string& text) { return Byte(uint8_t(kind)).Str(text); }
    Db& Key(uint32_t root, const std::string& key) { return U32(root).Str(key).Byte(0); }
    Db& Default(uint32_t root, const std::string& key, const std::string& data) {
        return U32(root).Str(key).Byte(1).Str(data);
    }
    Db& Named(uint32_t root, const std::string& key, const std::string& name, const std::string& data) {
        return U32(root).Str(key).Str(name).Str(data);
    }
    Db& Finish() { return Str("Demo is ready.").Byte(0); }
};

Bytes Z(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
Bytes Entry(char disposition, uint32_t root) {
    return {uint8_t(disposition), uint8_t(root), uint8_t(root >> 8), uint8_t(root >> 16), uint8_t(root >> 24)};
}

const std::string kDemoExe = [] {
    std::string s;
    for (int i = 0; i < 512; ++i) s += char(i * 7);
    return s;
}();

// The Demo product's lists: two files, a program group, two shortcuts, three registry records.
Bytes DemoLists() {
    return Db()
        .File("demo.exe", kDemoExe)
        .File("doc\\readme.txt", "Hello")
        .Byte(0)
        .Link('G', "Demo")
        .Link('P', "demo.exe")
        .Link('D', "demo.exe")
        .Byte(0)
        .Named(HKCU, "Software\\Demo", "Path", "<SetupPath>")
        .Default(HKLM, "Software\\Classes\\.dem", "Demo.Document")
        .Key(HKCU, "Software\\Demo\\Empty")
        .Finish()
        .b;
}

const Bytes kDemoLog = DemoProductLog();

// A log's header for product Demo in C:\Demo.
Bytes Head() { return Cat({Z("Demo"), Z("C:\\Demo")}); }

// The image's header up to the first FileRecord: every system allowed, no licence, default
// folder C:\Demo.
Bytes Header(const std::string& product) {
    Bytes flags = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return Cat({flags, Z("Demo Setup"), Z(product), Z("This will install Demo."), Z(""), Z("XC:\\Demo")});
}

class Install : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        ResetSetupState();
        database = SetupDatabase();
        for (auto [csidl, path] : {std::pair{CSIDL_PROGRAMS, kPrograms}, {CSIDL_DESKTOPDIRECTORY, kDesktop},
                                   {CSIDL_STARTMENU, kStartMenu}, {CSIDL_STARTUP, kStartup}}) {
            sim::SetSpecialFolder(csidl, path);
            sim::MakeFolder(path);
        }
        image.resize(UninstallerImageSize);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 1);
        sim::SetResource(0, 1, image);
        sim::RegMakeKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem");
    }

    // A setup file carrying the image, loaded by the program's own loader; then the run.
    bool Run(const Bytes& lists, const std::string& destination = "C:\\Demo") {
        Bytes imageBytes = Cat({Header(product), lists});
        Bytes payload = PackPayload(imageBytes.data(), imageBytes.size());
        sim::WriteFile("C:\\setup.exe", Cat({Bytes(PayloadOffset, 0), payload}));
        sim::SetModuleFile("C:\\setup.exe");
        LoadDatabase(&database);
        EXPECT_EQ(ReadLoadStatus(), LoadOk);
        cursorBefore = database.records.pos;
        return RunAgain(destination);
    }
    // The run as the wizard starts it, with the destination edit's text.
    bool RunAgain(const std::string& destination) {
        return RunInstall(database, destination.c_str()) == InstallOutcome::Done;
    }

    Bytes Log() const { return Bytes(database.log.start, database.log.start + database.log.length); }
    std::string FinishTextAtCursor() {
        const char* text;
        uint8_t reboot;
        return ReadDatabaseTail(database.records, &text, &reboot) ? text : "<none>";
    }
    Bytes UninstallerFile(const std::string& folder = "C:\\Demo") {
        auto bytes = sim::ReadFile(folder + "\\Uninstall.exe");
        return bytes ? *bytes : Bytes();
    }
    std::string FileText(const std::string& path) {
        auto bytes = sim::ReadFile(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
    }

    std::string product = "Demo";
    SetupDatabase database;
    Bytes image;
    size_t cursorBefore = 0;
};

// The Demo product's database, as the database writer lays it out.
DatabaseContent DemoContent() {
    DatabaseContent c;
    c.osSupportFlags[0] = 1;
    c.windowTitle = "Demo Setup";
    c.productName = "Demo";
    c.welcomeText = "This will install Demo.";
    c.destinationSpec = "XC:\\Demo";
    c.files = {{"demo.exe", Bytes(kDemoExe.begin(), kDemoExe.end())}, {"doc\\readme.txt", Bytes{'H', 'e', 'l', 'l', 'o'}}};
    c.shortcuts = {{'G', "Demo"}, {'P', "demo.exe"}, {'D', "demo.exe"}};
    c.registry = {{HKCU, "Software\\Demo", ValueNamed, "Path", "<SetupPath>"},
                  {HKLM, "Software\\Classes\\.dem", ValueDefault, "", "Demo.Document"},
                  {HKCU, "Software\\Demo\\Empty", ValueKeyOnly, "", ""}};
    c.finishText = "Demo is ready.";
    return c;
}

TEST_F(Install, DemoProductImageInstallsAndLogs) {
    Bytes written = WriteDatabaseImage(DemoContent());
    ASSERT_EQ(written, Cat({Header("Demo"), DemoLists()}));
    ASSERT_EQ(written.size(), 754u);
    ASSERT_TRUE(Run(DemoLists()));
    EXPECT_EQ(Log(), kDemoLog);
    EXPECT_EQ(UninstallerFile(), Cat({image, kDemoLog}));
    EXPECT_EQ(FileText("C:\\Demo\\demo.exe"), kDemoExe);
    EXPECT_EQ(FileText("C:\\Demo\\doc\\readme.txt"), "Hello");
    EXPECT_TRUE(sim::FolderExists("C:\\WINDOWS\\Start Menu\\Programs\\Demo"));
    ASSERT_EQ(sim::Shortcuts().size(), 2u);
    EXPECT_EQ(sim::Shortcuts()[0].linkPath, "C:\\WINDOWS\\Start Menu\\Programs\\Demo\\demo.lnk");
    EXPECT_EQ(sim::Shortcuts()[1].linkPath, "C:\\WINDOWS\\Desktop\\demo.lnk");
    for (const auto& s : sim::Shortcuts()) {
        EXPECT_EQ(s.target, "C:\\Demo\\demo.exe");
        EXPECT_EQ(s.iconPath, "C:\\Demo\\demo.exe");
    }
    EXPECT_EQ(sim::RegGet(HKEY_CURRENT_USER, "Software\\Demo", "Path"), "C:\\Demo");
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem", ""), "Demo.Document");
    EXPECT_TRUE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo\\Empty"));
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, std::string(kRemovalKey) + "Demo", "DisplayName"), "Demo");
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, std::string(kRemovalKey) + "Demo", "UninstallString"),
              "\"C:\\Demo\\Uninstall.exe\"");
    EXPECT_EQ(FinishTextAtCursor(), "Demo is ready.");
    EXPECT_EQ(sim::CurrentDirectory(), "C:\\Demo");
    EXPECT_EQ(sim::OpenKeyHandles(), 0);
    EXPECT_TRUE(sim::Boxes().empty());
}

struct LinkCase {
    const char* target;
    const char* link;  // in the desktop folder
};

const LinkCase kLinkCases[] = {
    {"bin\\tool.exe", "tool.lnk"},
    {"readme", "readme.lnk"},
    {"a.b.c", "a.b.lnk"},
    {"dir.d\\readme", "readme.lnk"},  // a dot in a folder has no effect
    {"bin\\", ".lnk"},
    {".profile", ".lnk"},
};

TEST_F(Install, LinkNames) {
    const char desktop[] = "C:\\Users\\j.doe\\Desktop";
    sim::SetSpecialFolder(CSIDL_DESKTOPDIRECTORY, desktop);
    sim::MakeFolder(desktop);
    Db db;
    db.File("a", "").Byte(0);
    for (const auto& c : kLinkCases) db.Link('D', c.target);
    ASSERT_TRUE(Run(db.Byte(0).Finish().b));
    ASSERT_EQ(sim::Shortcuts().size(), std::size(kLinkCases));
    for (size_t i = 0; i < std::size(kLinkCases); ++i) {
        EXPECT_EQ(sim::Shortcuts()[i].linkPath, std::string(desktop) + "\\" + kLinkCases[i].link);
        EXPECT_EQ(sim::Shortcuts()[i].target, std::string("C:\\Demo\\") + kLinkCases[i].target);
    }
}

struct KindCase {
    const char* name;
    Db shortcuts;  // the shortcut list, without its end byte
    const char* group;  // the GroupFolderEntry
    std::vector<std::string> links;
};

TEST_F(Install, ShortcutKindsAndGroups) {
    const std::string g = std::string(kPrograms) + "\\Demo";
    KindCase cases[] = {
        {"each folder", Db().Link('D', "a.exe").Link('M', "b.exe").Link('P', "c.exe").Link('S', "d.exe"), "",
         {std::string(kDesktop) + "\\a.lnk", std::string(kStartMenu) + "\\b.lnk",
          std::string(kPrograms) + "\\c.lnk", std::string(kStartup) + "\\d.lnk"}},
        {"group then P", Db().Link('G', "Demo").Link('P', "c.exe"), g.c_str(), {g + "\\c.lnk"}},
        {"group alone", Db().Link('G', "Demo"), g.c_str(), {}},
        // A group record that is not the first is stepped over: no folder, P goes to Programs.
        {"group second", Db().Link('D', "a.exe").Link('G', "Demo").Link('P', "c.exe"), "",
         {std::string(kDesktop) + "\\a.lnk", std::string(kPrograms) + "\\c.lnk"}},
        // A second group record makes no folder and ends the first one's use.
        {"two groups", Db().Link('G', "Demo").Link('P', "b.exe").Link('G', "Other").Link('P', "c.exe"),
         g.c_str(), {g + "\\b.lnk", std::string(kPrograms) + "\\c.lnk"}},
        {"lower case ends the list", Db().Link('D', "a.exe").Byte('d'), "", {std::string(kDesktop) + "\\a.lnk"}},
    };
    for (auto& c : cases) {
        SetUp();
        Db db;
        db.File("a.exe", "").Byte(0).Raw(std::string(c.shortcuts.b.begin(), c.shortcuts.b.end()));
        if (c.shortcuts.b.back() != 'd') db.Byte(0);  // 'd' is the end byte itself
        ASSERT_TRUE(Run(db.Finish().b)) << c.name;
        Bytes links;
        for (const auto& l : c.links) links = Cat({links, Z(l)});
        Bytes expected = Cat({Head(), Z("a.exe"), {0}, Z(c.group), links, {0}, {0}});
        EXPECT_EQ(Log(), expected) << c.name;
        EXPECT_EQ(sim::Shortcuts().size(), c.links.size()) << c.name;
        EXPECT_FALSE(sim::FolderExists(std::string(kPrograms) + "\\Other")) << c.name;
        EXPECT_EQ(sim::FolderExists(g), *c.group != 0) << c.name;
        EXPECT_EQ(FinishTextAtCursor(), "Demo is ready.") << c.name;
    }
}

struct RegistryCase {
    const char* name;
    Db records;
    Bytes logged;  // the registry section without its end byte
    struct Value {
        HKEY root;
        const char* key;
        const char* name;
        const char* data;  // nullptr: no such value
    } values[2];
};

TEST_F(Install, RegistryRecords) {
    RegistryCase cases[] = {
        {"existing key", Db().Named(HKLM, "Software\\Classes\\.dem", "N", "v"),
         Cat({Entry('O', HKLM), Z("Software\\Classes\\.dem"), Z("N")}),
         {{HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem", "N", "v"}}},
        {"missing key twice", Db().Named(HKCU, "Software\\X", "A", "1").Named(HKCU, "Software\\X", "B", "2"),
         Cat({Entry('C', HKCU), Z("Software\\X"), Z("A"), Entry('O', HKCU), Z("Software\\X"), Z("B")}),
         {{HKEY_CURRENT_USER, "Software\\X", "A", "1"}, {HKEY_CURRENT_USER, "Software\\X", "B", "2"}}},
        {"key only, then default", Db().Key(HKCR, "K").Default(HKCR, "K", ""),
         Cat({Entry('C', HKCR), Z("K"), {0}, Entry('O', HKCR), Z("K"), {1, 0}}),
         {{HKEY_CLASSES_ROOT, "K", "", ""}}},
        {"name is the token", Db().Named(HKCU, "S", "<SetupPath>", "x"),
         Cat({Entry('C', HKCU), Z("S"), Z("C:\\Demo")}), {{HKEY_CURRENT_USER, "S", "C:\\Demo", "x"}}},
        {"token in data, key path kept", Db().Named(HKCU, "S\\<SetupPath>", "N", "<SetupPath>\\demo.exe"),
         Cat({Entry('C', HKCU), Z("S\\<SetupPath>"), Z("N")}),
         {{HKEY_CURRENT_USER, "S\\<SetupPath>", "N", "C:\\Demo\\demo.exe"}}},
        {"token twice, name with token", Db().Named(HKCU, "S", "n<SetupPath>", "<SetupPath>;<SetupPath>"),
         Cat({Entry('C', HKCU), Z("S"), Z("nC:\\Demo")}),
         {{HKEY_CURRENT_USER, "S", "nC:\\Demo", "C:\\Demo;<SetupPath>"}}},
        // A key that can be neither opened nor created: logged as created, nothing written.
        {"denied key", Db().Named(HKCU, "Denied", "N", "v").Named(HKCU, "S", "M", "w"),
         Cat({Entry('C', HKCU), Z("Denied"), Z("N"), Entry('C', HKCU), Z("S"), Z("M")}),
         {{HKEY_CURRENT_USER, "Denied", "N", nullptr}, {HKEY_CURRENT_USER, "S", "M", "w"}}},
    };
    for (auto& c : cases) {
        SetUp();
        sim::RegDenyKey(HKEY_CURRENT_USER, "Denied");
        Db db;
        db.File("a", "").Byte(0).Byte(0).Raw(std::string(c.records.b.begin(), c.records.b.end()));
        ASSERT_TRUE(Run(db.Finish().b)) << c.name;
        EXPECT_EQ(Log(), Cat({Head(), Z("a"), {0, 0, 0}, c.logged, {0}})) << c.name;
        for (const auto& v : c.values) {
            if (!v.key) continue;
            auto got = sim::RegGet(v.root, v.key, v.name);
            if (v.data) {
                EXPECT_EQ(got, v.data) << c.name << " " << v.name;
            } else {
                EXPECT_FALSE(got) << c.name;
            }
        }
        EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, "Denied")) << c.name;
        EXPECT_EQ(sim::OpenKeyHandles(), 0) << c.name;
        EXPECT_EQ(FinishTextAtCursor(), "Demo is ready.") << c.name;
    }
}

TEST_F(Install, FilesOnly) {
    ASSERT_TRUE(Run(Db().File("a.txt", "1").File("b\\c.txt", "22").Byte(0).Byte(0).Finish().b));
    EXPECT_EQ(Log(), Cat({Head(), Z("a.txt"), Z("b\\c.txt"), {0, 0, 0, 0}}));
    EXPECT_EQ(FileText("C:\\Demo\\b\\c.txt"), "22");
    EXPECT_EQ(FinishTextAtCursor(), "Demo is ready.");
}

// Folders on the way are made left to right, the install folder's from index 1 on, a file's
// only after its first creation failed.
TEST_F(Install, FolderCreationOrder) {
    ASSERT_TRUE(Run(Db().File("top.txt", "t").File("doc\\img\\a.bmp", "BM").Byte(0).Byte(0).Finish().b,
                    "C:\\Apps\\Demo"));
    EXPECT_EQ(sim::CreatedFolderCalls(),
              (std::vector<std::string>{"C:", "C:\\Apps", "C:\\Apps\\Demo", "doc", "doc\\img"}));
    EXPECT_EQ(FileText("C:\\Apps\\Demo\\doc\\img\\a.bmp"), "BM");
    EXPECT_EQ(Log(), Cat({Z("Demo"), Z("C:\\Apps\\Demo"), Z("top.txt"), Z("doc\\img\\a.bmp"), {0, 0, 0, 0}}));
    EXPECT_EQ(UninstallerFile("C:\\Apps\\Demo").size(), UninstallerImageSize + Log().size());
}

// An empty file is made empty; an existing file of the name is replaced without a question.
TEST_F(Install, EmptyFileReplacesAnExistingOne) {
    sim::WriteFile("C:\\Demo\\a.txt", std::string("old content"));
    ASSERT_TRUE(Run(Db().File("a.txt", "").File("b.txt", "new").Byte(0).Byte(0).Finish().b));
    EXPECT_EQ(FileText("C:\\Demo\\a.txt"), "");
    EXPECT_EQ(FileText("C:\\Demo\\b.txt"), "new");
    EXPECT_TRUE(sim::Boxes().empty());
}

// The whole text that the destination page accepts is the install folder, not its first 255.
TEST_F(Install, DestinationOf259Characters) {
    std::string path = "C:";
    while (path.size() < 259) path += "\\" + std::string(std::min<size_t>(40, 258 - path.size()), 'd');
    ASSERT_EQ(path.size(), 259u);
    ASSERT_TRUE(Run(Db().File("a", "x").Byte(0).Byte(0).Finish().b, path));
    EXPECT_EQ(Log(), Cat({Z("Demo"), Z(path), Z("a"), {0, 0, 0, 0}}));
    EXPECT_EQ(FileText(path + "\\a"), "x");
    // The removal command is longer than 259 characters and still whole.
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, std::string(kRemovalKey) + "Demo", "UninstallString"),
              "\"" + path + "\\Uninstall.exe\"");
}

// A folder that cannot become the current folder: nothing is written anywhere, the user is told
// which folder, and the run can be repeated with another folder.
TEST_F(Install, UnusableFolderInstallsNothing) {
    sim::DenyFolder("C:\\Demo");
    EXPECT_FALSE(Run(DemoLists()));
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_NE(sim::Boxes()[0].text.find("C:\\Demo"), std::string::npos);
    EXPECT_EQ(Log(), Z("Demo"));
    EXPECT_EQ(database.records.pos, cursorBefore);
    EXPECT_FALSE(sim::FileExists("C:\\demo.exe"));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo"));
    EXPECT_TRUE(sim::Shortcuts().empty());

    ASSERT_TRUE(RunAgain("C:\\Other"));
    Bytes expected = kDemoLog;
    expected.erase(expected.begin() + 5, expected.begin() + 5 + 8);  // "C:\Demo\0"
    expected.insert(expected.begin() + 5, {'C', ':', '\\', 'O', 't', 'h', 'e', 'r', 0});
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(FileText("C:\\Other\\demo.exe"), kDemoExe);
}

// A file that cannot be created even after its folders were made is stepped over; one box
// after the run names the first and counts them all.
TEST_F(Install, UnwritableFilesAreSkippedAndReported) {
    sim::DenyFile("C:\\Demo\\b\\bad.txt");
    sim::DenyFile("C:\\Demo\\worse.txt");
    ASSERT_TRUE(Run(Db().File("a.txt", "1")
                        .File("b\\bad.txt", "222")
                        .File("worse.txt", "3")
                        .File("c.txt", "4")
                        .Byte(0)
                        .Link('D', "c.txt")
                        .Byte(0)
                        .Finish()
                        .b));
    EXPECT_EQ(Log(), Cat({Head(), Z("a.txt"), Z("c.txt"), {0, 0}, Z(std::string(kDesktop) + "\\c.lnk"), {0, 0}}));
    EXPECT_EQ(FileText("C:\\Demo\\c.txt"), "4");
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_NE(sim::Boxes()[0].text.find("2 file"), std::string::npos) << sim::Boxes()[0].text;
    EXPECT_NE(sim::Boxes()[0].text.find("b\\bad.txt"), std::string::npos);
    EXPECT_EQ(FinishTextAtCursor(), "Demo is ready.");
}

// A file that takes fewer bytes than its size is reported like one that could not be
// created; it was created, so it stays logged for the uninstaller.
TEST_F(Install, ShortWriteIsReported) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to write into";
    sim::MakeFolder("C:\\Demo");
    std::filesystem::create_symlink("/dev/full", sim::HostPath("C:\\Demo\\full.bin"));
    ASSERT_TRUE(Run(Db().File("full.bin", "abc").File("ok.txt", "1").Byte(0).Byte(0).Finish().b));
    EXPECT_EQ(Log(), Cat({Head(), Z("full.bin"), Z("ok.txt"), {0, 0, 0, 0}}));
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_NE(sim::Boxes()[0].text.find("1 file"), std::string::npos);
    EXPECT_NE(sim::Boxes()[0].text.find("full.bin"), std::string::npos);
}

// Lists that run past the image's end stop the run there: the log is still whole, holds what
// was done, and is stored; the user is told.
TEST_F(Install, DatabaseEndingEarlyStopsCleanly) {
    struct Case {
        const char* name;
        Bytes lists;
        Bytes log;
    } cases[] = {
        {"in a file's data", Db().File("a", "1").Str("b").U32(100).Raw("short").b,
         Cat({Head(), Z("a"), {0, 0, 0, 0}})},
        {"no file list end", Db().File("a", "1").b, Cat({Head(), Z("a"), {0, 0, 0, 0}})},
        {"in a shortcut", Db().File("a", "1").Byte(0).Link('D', "a").Byte('D').Raw("b").b,
         Cat({Head(), Z("a"), {0, 0}, Z(std::string(kDesktop) + "\\a.lnk"), {0, 0}})},
        {"in a registry record", Db().File("a", "1").Byte(0).Byte(0).Key(HKCU, "K").U32(HKCU).Raw("L").b,
         Cat({Head(), Z("a"), {0, 0, 0}, Entry('C', HKCU), Z("K"), {0}, {0}})},
        {"empty", Bytes(), Cat({Head(), {0, 0, 0, 0}})},
    };
    for (auto& c : cases) {
        SetUp();
        ASSERT_TRUE(Run(c.lists)) << c.name;
        EXPECT_EQ(Log(), c.log) << c.name;
        EXPECT_EQ(UninstallerFile(), Cat({image, c.log})) << c.name;
        ASSERT_EQ(sim::Boxes().size(), 1u) << c.name;
        EXPECT_NE(sim::Boxes()[0].text.find("damaged"), std::string::npos) << c.name;
        EXPECT_EQ(sim::OpenKeyHandles(), 0) << c.name;
    }
}

TEST_F(Install, EmptyFileListInstallsNoFile) {
    ASSERT_TRUE(Run(Db().Byte(0).Byte(0).Finish().b));
    EXPECT_EQ(Log(), Cat({Head(), {0, 0, 0, 0}}));
    EXPECT_TRUE(sim::Boxes().empty());
    EXPECT_EQ(FinishTextAtCursor(), "Demo is ready.");
}

// Texts longer than the 260-byte buffers: values are written whole through a larger block;
// a link or group folder path that cannot be named within the limit is left out.
TEST_F(Install, LongTextsStayWithinTheirBuffers) {
    product = std::string(300, 'P');
    const std::string longTarget = std::string(250, 't') + ".exe";
    const std::string data = "<SetupPath>\\" + std::string(400, 'v');
    ASSERT_TRUE(Run(Db().File("a.exe", "")
                        .Byte(0)
                        .Link('G', std::string(250, 'g'))
                        .Link('D', longTarget)
                        .Link('D', "a.exe")
                        .Byte(0)
                        .Named(HKCU, "S", std::string(300, 'n') + "<SetupPath>", data)
                        .Finish()
                        .b));
    EXPECT_EQ(Log(), Cat({Z(product), Z("C:\\Demo"), Z("a.exe"), {0, 0}, Z(std::string(kDesktop) + "\\a.lnk"), {0},
                          Entry('C', HKCU), Z("S"), Z(std::string(300, 'n') + "C:\\Demo"), {0}}));
    EXPECT_EQ(sim::RegGet(HKEY_CURRENT_USER, "S", std::string(300, 'n') + "C:\\Demo"),
              "C:\\Demo\\" + std::string(400, 'v'));
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, kRemovalKey + product, "DisplayName"), product);
    EXPECT_EQ(sim::Shortcuts().size(), 1u);
}

// A log larger than LogCapacity grows and is stored whole.
TEST_F(Install, LogLargerThanItsFirstBuffer) {
    Db db;
    db.File("a", "").Byte(0).Byte(0);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(std::string(200000, char('a' + i)));
        db.Named(HKCU, "S", names.back(), "v");
    }
    ASSERT_TRUE(Run(db.Finish().b));
    EXPECT_GT(database.log.length, size_t(LogCapacity));
    Bytes file = UninstallerFile();
    ASSERT_EQ(file.size(), UninstallerImageSize + database.log.length);
    UninstallLogReader reader(file.data() + UninstallerImageSize, file.size() - UninstallerImageSize);
    LogItem item;
    std::vector<std::string> read;
    while (reader.Next(&item))
        if (item.kind == LogRegistry) read.push_back(item.valueName);
    EXPECT_EQ(reader.Result(), LogComplete);
    EXPECT_EQ(read, names);
    EXPECT_TRUE(sim::Boxes().empty());
}

}  // namespace

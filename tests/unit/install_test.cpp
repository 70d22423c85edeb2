#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/layout.h"
#include "format/details_writer.h"
#include "format/layout_writer.h"
#include "format/names.h"
#include "format/uninstall_log.h"
#include "platform/sim/sim.h"
#include "setup/database/loader.h"
#include "setup/install/install.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/demo_log.h"
#include "tests/unit/support/log_builder.h"
#include "tests/unit/support/sim_machine.h"

namespace {

constexpr uint32_t HKCR = 0x80000000, HKCU = 0x80000001, HKLM = 0x80000002;
const char kPrograms[] = "C:\\WINDOWS\\Start Menu\\Programs";
const char kDesktop[] = "C:\\WINDOWS\\Desktop";
const char kStartMenu[] = "C:\\WINDOWS\\Start Menu";
const char kStartup[] = "C:\\WINDOWS\\Start Menu\\Programs\\StartUp";
const std::string kRemovalKey = RemovalKeyPrefix;

using Files = std::vector<DatabaseContent::File>;
using Shortcuts = std::vector<DatabaseContent::Shortcut>;
using Records = std::vector<DatabaseContent::Registry>;

DatabaseContent::Registry Key(uint32_t root, const std::string& key) { return {root, key, ValueKeyOnly, "", ""}; }
DatabaseContent::Registry Named(uint32_t root, const std::string& key, const std::string& name, const std::string& data) {
    return {root, key, ValueNamed, name, data};
}
DatabaseContent::Registry Default(uint32_t root, const std::string& key, const std::string& data) {
    return {root, key, ValueDefault, "", data};
}

const Bytes kDemoExe = DemoExe();
const Bytes kDemoLog = DemoProductLog();

class Install : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        ResetSetupRun();
        database = SetupDatabase();
        for (auto [csidl, path] : {std::pair{CSIDL_PROGRAMS, kPrograms}, {CSIDL_DESKTOPDIRECTORY, kDesktop},
                                   {CSIDL_STARTMENU, kStartMenu}, {CSIDL_STARTUP, kStartup}}) {
            sim::SetSpecialFolder(csidl, path);
            sim::MakeFolder(path);
        }
        image.resize(UninstallerImageSize);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 1);
        StampProgramHeaders(image);
        SetUninstallerResource(image);
        sim::RegMakeKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem");
    }

    // The Demo product's header (every system, no licence, C:\Demo) with ProductName `product`
    // and these lists.
    DatabaseContent Content(const Files& files, const Shortcuts& shortcuts = {}, const Records& registry = {}) const {
        DatabaseContent c = DemoProductContent();
        c.productName = product;
        c.files = files;
        c.shortcuts = shortcuts;
        c.registry = registry;
        return c;
    }

    // A setup file carrying the image, loaded by the program's own loader; then the run.
    bool Run(const Bytes& databaseImage, const std::string& destination = "C:\\Demo") {
        sim::WriteFile("C:\\setup.exe", SetupFile(databaseImage));
        sim::SetModuleFile("C:\\setup.exe");
        LoadDatabase(&database);
        EXPECT_EQ(ReadLoadStatus(), LoadOk);
        cursorBefore = database.records.pos;
        return RunAgain(destination);
    }
    bool Run(const DatabaseContent& content, const std::string& destination = "C:\\Demo") {
        return Run(WriteDatabaseImage(content), destination);
    }
    // The run as the wizard starts it, with the destination edit's text: true when it went
    // through (Done, or Incomplete after something was left out; outcome says which).
    bool RunAgain(const std::string& destination) {
        outcome = RunInstall(database, destination.c_str());
        return outcome != InstallOutcome::FolderRefused && outcome != InstallOutcome::NoRoom;
    }
    InstallOutcome outcome = InstallOutcome::FolderRefused;

    // What the run logged.
    Bytes Log() const { return Bytes(database.log.start, database.log.start + database.log.length); }
    // The log a run of product into C:\Demo gives for these sections.
    Bytes Logged(const std::vector<std::string>& files, const std::string& group = "",
                 const std::vector<std::string>& links = {}, const std::vector<LogContent::Entry>& registry = {}) const {
        return WriteLog({product, "C:\\Demo", files, group, links, registry});
    }
    std::string FinishTextAtCursor() {
        DatabaseTail tail;
        return ReadDatabaseTail(database.records, &tail) ? tail.finishText : "<none>";
    }
    Bytes InstalledUninstaller(const std::string& folder = "C:\\Demo") {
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

TEST_F(Install, DemoProductImageInstallsAndLogs) {
    ASSERT_EQ(WriteDatabaseImage(DemoProductContent()).size(), 754u);
    ASSERT_TRUE(Run(DemoProductContent()));
    EXPECT_EQ(outcome, InstallOutcome::Done);
    EXPECT_EQ(Log(), kDemoLog);
    EXPECT_EQ(InstalledUninstaller(), Join({image, kDemoLog}));
    EXPECT_EQ(sim::ReadFile("C:\\Demo\\demo.exe"), kDemoExe);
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
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, std::string(kRemovalKey) + "Demo", "InstallLocation"), "C:\\Demo");
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, std::string(kRemovalKey) + "Demo", "UninstallString"),
              "\"C:\\Demo\\Uninstall.exe\"");
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, std::string(kRemovalKey) + "Demo", "QuietUninstallString"),
              "\"C:\\Demo\\Uninstall.exe\" /S");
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
    Shortcuts links;
    for (const auto& c : kLinkCases) links.push_back({ShortcutDesktop, c.target});
    ASSERT_TRUE(Run(Content({{"a", {}}}, links)));
    ASSERT_EQ(sim::Shortcuts().size(), std::size(kLinkCases));
    for (size_t i = 0; i < std::size(kLinkCases); ++i) {
        EXPECT_EQ(sim::Shortcuts()[i].linkPath, std::string(desktop) + "\\" + kLinkCases[i].link);
        EXPECT_EQ(sim::Shortcuts()[i].target, std::string("C:\\Demo\\") + kLinkCases[i].target);
    }
}

struct KindCase {
    const char* name;
    Shortcuts shortcuts;
    uint8_t endByte;  // the shortcut list's end byte
    const char* group;  // the GroupFolderEntry
    std::vector<std::string> links;
};

TEST_F(Install, ShortcutKindsAndGroups) {
    const std::string g = std::string(kPrograms) + "\\Demo";
    KindCase cases[] = {
        {"each folder", {{'D', "a.exe"}, {'M', "b.exe"}, {'P', "c.exe"}, {'S', "d.exe"}}, 0, "",
         {std::string(kDesktop) + "\\a.lnk", std::string(kStartMenu) + "\\b.lnk",
          std::string(kPrograms) + "\\c.lnk", std::string(kStartup) + "\\d.lnk"}},
        {"group then P", {{'G', "Demo"}, {'P', "c.exe"}}, 0, g.c_str(), {g + "\\c.lnk"}},
        {"group alone", {{'G', "Demo"}}, 0, g.c_str(), {}},
        // A group record that is not the first is stepped over: no folder, P goes to Programs.
        {"group second", {{'D', "a.exe"}, {'G', "Demo"}, {'P', "c.exe"}}, 0, "",
         {std::string(kDesktop) + "\\a.lnk", std::string(kPrograms) + "\\c.lnk"}},
        // A second group record makes no folder and ends the first one's use.
        {"two groups", {{'G', "Demo"}, {'P', "b.exe"}, {'G', "Other"}, {'P', "c.exe"}}, 0, g.c_str(),
         {g + "\\b.lnk", std::string(kPrograms) + "\\c.lnk"}},
        {"lower case ends the list", {{'D', "a.exe"}}, 'd', "", {std::string(kDesktop) + "\\a.lnk"}},
    };
    for (auto& c : cases) {
        SetUp();
        Bytes databaseImage = WriteDatabaseImage(Content({{"a.exe", {}}}, c.shortcuts));
        databaseImage[PlacesIn(databaseImage).shortcutListEnd] = c.endByte;
        ASSERT_TRUE(Run(databaseImage)) << c.name;
        EXPECT_EQ(Log(), Logged({"a.exe"}, c.group, c.links)) << c.name;
        EXPECT_EQ(sim::Shortcuts().size(), c.links.size()) << c.name;
        EXPECT_FALSE(sim::FolderExists(std::string(kPrograms) + "\\Other")) << c.name;
        EXPECT_EQ(sim::FolderExists(g), *c.group != 0) << c.name;
        EXPECT_EQ(FinishTextAtCursor(), "Demo is ready.") << c.name;
    }
}

struct RegistryCase {
    const char* name;
    Records records;
    std::vector<LogContent::Entry> logged;
    struct Value {
        HKEY root;
        const char* key;
        const char* name;
        const char* data;  // nullptr: no such value
    } values[2];
};

TEST_F(Install, RegistryRecords) {
    RegistryCase cases[] = {
        {"existing key", {Named(HKLM, "Software\\Classes\\.dem", "N", "v")},
         {{KeyOpened, HKLM, "Software\\Classes\\.dem", ValueNamed, "N"}},
         {{HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem", "N", "v"}}},
        {"missing key twice", {Named(HKCU, "Software\\X", "A", "1"), Named(HKCU, "Software\\X", "B", "2")},
         {{KeyCreated, HKCU, "Software\\X", ValueNamed, "A"}, {KeyOpened, HKCU, "Software\\X", ValueNamed, "B"}},
         {{HKEY_CURRENT_USER, "Software\\X", "A", "1"}, {HKEY_CURRENT_USER, "Software\\X", "B", "2"}}},
        {"key only, then default", {Key(HKCR, "K"), Default(HKCR, "K", "")},
         {{KeyCreated, HKCR, "K", ValueKeyOnly, ""}, {KeyOpened, HKCR, "K", ValueDefault, ""}},
         {{HKEY_CLASSES_ROOT, "K", "", ""}}},
        {"name is the token", {Named(HKCU, "S", "<SetupPath>", "x")},
         {{KeyCreated, HKCU, "S", ValueNamed, "C:\\Demo"}}, {{HKEY_CURRENT_USER, "S", "C:\\Demo", "x"}}},
        {"token in data, key path kept", {Named(HKCU, "S\\<SetupPath>", "N", "<SetupPath>\\demo.exe")},
         {{KeyCreated, HKCU, "S", ValueKeyOnly, ""}, {KeyCreated, HKCU, "S\\<SetupPath>", ValueNamed, "N"}},
         {{HKEY_CURRENT_USER, "S\\<SetupPath>", "N", "C:\\Demo\\demo.exe"}}},
        {"token twice, name with token", {Named(HKCU, "S", "n<SetupPath>", "<SetupPath>;<SetupPath>")},
         {{KeyCreated, HKCU, "S", ValueNamed, "nC:\\Demo"}},
         {{HKEY_CURRENT_USER, "S", "nC:\\Demo", "C:\\Demo;<SetupPath>"}}},
        // A missing key is created level by level from the root: each level made on the way is
        // logged as a created key of its own, ahead of the record's entry; levels that were
        // there are not logged.
        {"four levels", {Default(HKCR, "Notes.Document\\shell\\open\\command", "notes.exe")},
         {{KeyCreated, HKCR, "Notes.Document", ValueKeyOnly, ""},
          {KeyCreated, HKCR, "Notes.Document\\shell", ValueKeyOnly, ""},
          {KeyCreated, HKCR, "Notes.Document\\shell\\open", ValueKeyOnly, ""},
          {KeyCreated, HKCR, "Notes.Document\\shell\\open\\command", ValueDefault, ""}},
         {{HKEY_CLASSES_ROOT, "Notes.Document\\shell\\open\\command", "", "notes.exe"}}},
        {"below keys that were there", {Named(HKLM, "Software\\Classes\\.dem\\a\\b", "N", "v")},
         {{KeyCreated, HKLM, "Software\\Classes\\.dem\\a", ValueKeyOnly, ""},
          {KeyCreated, HKLM, "Software\\Classes\\.dem\\a\\b", ValueNamed, "N"}},
         {{HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem\\a\\b", "N", "v"}}},
        // An empty name (a doubled backslash) is no level of its own.
        {"empty name", {Key(HKCU, "E\\\\F")},
         {{KeyCreated, HKCU, "E", ValueKeyOnly, ""}, {KeyCreated, HKCU, "E\\\\F", ValueKeyOnly, ""}},
         {}},
        // A key that can be neither opened nor created: logged as created, nothing written.
        {"denied key", {Named(HKCU, "Denied", "N", "v"), Named(HKCU, "S", "M", "w")},
         {{KeyCreated, HKCU, "Denied", ValueNamed, "N"}, {KeyCreated, HKCU, "S", ValueNamed, "M"}},
         {{HKEY_CURRENT_USER, "Denied", "N", nullptr}, {HKEY_CURRENT_USER, "S", "M", "w"}}},
    };
    for (auto& c : cases) {
        SetUp();
        sim::RegDenyKey(HKEY_CURRENT_USER, "Denied");
        ASSERT_TRUE(Run(Content({{"a", {}}}, {}, c.records))) << c.name;
        EXPECT_EQ(Log(), Logged({"a"}, "", {}, c.logged)) << c.name;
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
    ASSERT_TRUE(Run(Content({{"a.txt", Raw("1")}, {"b\\c.txt", Raw("22")}})));
    EXPECT_EQ(Log(), Logged({"a.txt", "b\\c.txt"}));
    EXPECT_EQ(FileText("C:\\Demo\\b\\c.txt"), "22");
    EXPECT_EQ(FinishTextAtCursor(), "Demo is ready.");
}

// An empty ProductName would name the shared Uninstall key itself: no removal entry is written,
// and the rest installs as usual.
TEST_F(Install, EmptyProductNameWritesNoRemovalEntry) {
    product = "";
    ASSERT_TRUE(Run(Content({{"a.txt", Raw("1")}})));
    EXPECT_EQ(Log(), Logged({"a.txt"}));
    const std::string sharedKey = kRemovalKey.substr(0, kRemovalKey.size() - 1);  // no backslash
    EXPECT_FALSE(sim::RegGet(HKEY_LOCAL_MACHINE, sharedKey, "DisplayName"));
    EXPECT_FALSE(sim::RegGet(HKEY_LOCAL_MACHINE, sharedKey, "UninstallString"));
    EXPECT_TRUE(sim::FileExists("C:\\Demo\\Uninstall.exe"));
}

// Folders on the way are made left to right, the install folder's from index 1 on, a file's
// only after its first creation failed.
TEST_F(Install, FolderCreationOrder) {
    ASSERT_TRUE(Run(Content({{"top.txt", Raw("t")}, {"doc\\img\\a.bmp", Raw("BM")}}), "C:\\Apps\\Demo"));
    EXPECT_EQ(sim::CreatedFolderCalls(),
              (std::vector<std::string>{"C:", "C:\\Apps", "C:\\Apps\\Demo", "doc", "doc\\img"}));
    EXPECT_EQ(FileText("C:\\Apps\\Demo\\doc\\img\\a.bmp"), "BM");
    EXPECT_EQ(Log(), WriteLog({"Demo", "C:\\Apps\\Demo", {"top.txt", "doc\\img\\a.bmp"}, "", {}, {}}));
    EXPECT_EQ(InstalledUninstaller("C:\\Apps\\Demo").size(), UninstallerImageSize + Log().size());
}

// An empty file is made empty; an existing file of the name is replaced without a question.
TEST_F(Install, EmptyFileReplacesAnExistingOne) {
    sim::WriteFile("C:\\Demo\\a.txt", std::string("old content"));
    ASSERT_TRUE(Run(Content({{"a.txt", {}}, {"b.txt", Raw("new")}})));
    EXPECT_EQ(FileText("C:\\Demo\\a.txt"), "");
    EXPECT_EQ(FileText("C:\\Demo\\b.txt"), "new");
    EXPECT_TRUE(sim::Boxes().empty());
}

// The whole text that the destination page accepts (245 characters here: the folder, a
// backslash and Uninstall.exe fill 259) is the install folder, not its first 255.
TEST_F(Install, LongestDestinationThePageAccepts) {
    std::string path = "C:";
    while (path.size() < 245) path += "\\" + std::string(std::min<size_t>(40, 244 - path.size()), 'd');
    ASSERT_EQ(path.size(), 245u);
    ASSERT_TRUE(Run(Content({{"a", Raw("x")}}), path));
    EXPECT_EQ(Log(), WriteLog({"Demo", path, {"a"}, "", {}, {}}));
    EXPECT_EQ(FileText(path + "\\a"), "x");
    // The removal command is longer than 259 characters and still whole.
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, std::string(kRemovalKey) + "Demo", "UninstallString"),
              "\"" + path + "\\Uninstall.exe\"");
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, std::string(kRemovalKey) + "Demo", "QuietUninstallString"),
              "\"" + path + "\\Uninstall.exe\" /S");
}

// A folder that cannot become the current folder: nothing is written anywhere, the user is told
// which folder, and the run can be repeated with another folder.
TEST_F(Install, UnusableFolderInstallsNothing) {
    sim::DenyFolder("C:\\Demo");
    EXPECT_FALSE(Run(DemoProductContent()));
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_NE(sim::Boxes()[0].text.find("C:\\Demo"), std::string::npos);
    EXPECT_EQ(Log(), Str("Demo"));
    EXPECT_EQ(database.records.pos, cursorBefore);
    EXPECT_FALSE(sim::FileExists("C:\\demo.exe"));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo"));
    EXPECT_TRUE(sim::Shortcuts().empty());

    ASSERT_TRUE(RunAgain("C:\\Other"));
    Bytes expected = kDemoLog;
    expected.erase(expected.begin() + 5, expected.begin() + 5 + 8);  // "C:\Demo\0"
    expected.insert(expected.begin() + 5, {'C', ':', '\\', 'O', 't', 'h', 'e', 'r', 0});
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(sim::ReadFile("C:\\Other\\demo.exe"), kDemoExe);
}

// The drive must hold every file in whole clusters and Uninstall.exe with a log of its first
// capacity, before anything is written: 10,000 bytes take 3 clusters of 4 KB, 1 byte takes 1,
// and Uninstall.exe (22,528 bytes) with its log 134. One cluster short, the run tells the drive
// and both figures and writes nothing; with the space there it goes through.
TEST_F(Install, DriveWithoutRoomInstallsNothing) {
    struct Case {
        uint32_t freeClusters;
        bool installs;
    };
    // Uninstall.exe with a log of its first capacity: 134 clusters of 4096 bytes; the files 4.
    static_assert(UninstallerImageSize == 22528, "the figures below follow the uninstaller's size");
    for (Case c : {Case{137, false}, Case{138, true}}) {
        SCOPED_TRACE(c.freeClusters);
        SetUp();
        sim::SetFreeClusters('C', c.freeClusters);
        EXPECT_EQ(Run(Content({{"a.bin", Bytes(10000, 7)}, {"b.txt", Raw("b")}})), c.installs);
        if (c.installs) {
            EXPECT_EQ(outcome, InstallOutcome::Done);
            EXPECT_TRUE(sim::FileExists("C:\\Demo\\a.bin"));
            continue;
        }
        EXPECT_EQ(outcome, InstallOutcome::NoRoom);
        ASSERT_EQ(sim::Boxes().size(), 1u);
        EXPECT_EQ(sim::Boxes()[0].text, "Not enough space on drive C:\\.\n\nNeeded: 552 KB\nFree: 548 KB");
        EXPECT_EQ(Log(), Str("Demo"));
        EXPECT_EQ(database.records.pos, cursorBefore);
        EXPECT_FALSE(sim::FolderExists("C:\\Demo"));
        EXPECT_FALSE(sim::RegGet(HKEY_LOCAL_MACHINE, kRemovalKey + "Demo", "DisplayName"));
    }
}

// A drive that reports a cluster of no bytes cannot tell its room (the install goes on); one of
// huge clusters is counted without overflow. Clusters of a sector more than the log's first
// capacity: Uninstall.exe's program and its log each leave a rest, and together they fill one
// cluster (2 with the one more than its bytes fill, and the two files' 2).
TEST_F(Install, DriveOfOddClusterSizes) {
    struct Case {
        uint32_t freeClusters, clusterBytes;
        const char* refusal;  // null: installs
    };
    const Case cases[] = {
        {0, 0, nullptr},
        {2, 0x80000000u, "Not enough space on drive C:\\.\n\nNeeded: 6291456 KB\nFree: 4194304 KB"},
        {3, 0x80000000u, nullptr},
        {3, LogCapacity + 512, "Not enough space on drive C:\\.\n\nNeeded: 2050 KB\nFree: 1537 KB"},
        {4, LogCapacity + 512, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clusterBytes);
        SetUp();
        sim::SetFreeClusters('C', c.freeClusters, c.clusterBytes);
        EXPECT_EQ(Run(Content({{"a.bin", Bytes(10000, 7)}, {"b.txt", Raw("b")}})), c.refusal == nullptr);
        if (c.refusal) {
            ASSERT_EQ(sim::Boxes().size(), 1u);
            EXPECT_EQ(sim::Boxes()[0].text, c.refusal);
        }
    }
}

std::string Incomplete(unsigned files, unsigned links, unsigned values) {
    return "The installation is incomplete: " + std::to_string(files) + " file(s), " + std::to_string(links) +
           " shortcut(s) and " + std::to_string(values) +
           " registry value(s) could not be installed. Run Setup again to repair it.";
}
constexpr unsigned kRetryBox = MB_RETRYCANCEL | MB_ICONERROR | MB_TASKMODAL;

// A file that cannot be created or written (held open by another program, or denied) is asked
// about with Retry and Cancel: Retry tries it again, Cancel leaves it out and the run goes on.
// After the run one box tells what is missing; a silent run asks nothing and leaves it out.
TEST_F(Install, FileThatCannotBeWrittenAsksRetryOrCancel) {
    struct Case {
        const char* name;
        int refusals;  // creations refused (each try creates twice: before and after the
                       // folders); -1: always
        std::vector<int> answers;
        bool silent;
        bool written;
        size_t retryBoxes;
    } cases[] = {
        {"let go before Retry", 2, {IDRETRY}, false, true, 1},
        {"held through Retry, then Cancel", 4, {IDRETRY, IDCANCEL}, false, false, 2},
        {"denied, Cancel", -1, {IDCANCEL}, false, false, 1},
        {"silent", 2, {}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ThisRun.silent = c.silent;
        if (c.refusals < 0)
            sim::DenyFile("C:\\Demo\\b\\held.txt");
        else
            sim::HoldFile("C:\\Demo\\b\\held.txt", c.refusals);
        for (int answer : c.answers) sim::QueueAnswer(answer);
        ASSERT_TRUE(Run(Content({{"a.txt", Raw("1")}, {"b\\held.txt", Raw("22")}, {"c.txt", Raw("3")}},
                                {{ShortcutDesktop, "c.txt"}})));
        std::vector<std::string> files = {"a.txt", "c.txt"};
        if (c.written) files.insert(files.begin() + 1, "b\\held.txt");
        EXPECT_EQ(Log(), Logged(files, "", {std::string(kDesktop) + "\\c.lnk"}));
        EXPECT_EQ(FileText("C:\\Demo\\b\\held.txt"), c.written ? "22" : "<missing>");
        EXPECT_EQ(FileText("C:\\Demo\\c.txt"), "3");
        EXPECT_EQ(outcome, c.written ? InstallOutcome::Done : InstallOutcome::Incomplete);
        EXPECT_EQ(ThisRun.shortfall ? std::string(ThisRun.shortfall) : "", c.written ? "" : Incomplete(1, 0, 0));
        ASSERT_EQ(sim::Boxes().size(), c.retryBoxes + (c.written || c.silent ? 0 : 1));
        for (size_t i = 0; i < c.retryBoxes; ++i) {
            EXPECT_EQ(sim::Boxes()[i].type, kRetryBox);
            EXPECT_NE(sim::Boxes()[i].text.find("\n\nb\\held.txt\n\n"), std::string::npos) << sim::Boxes()[i].text;
        }
        if (!c.written && !c.silent) {
            EXPECT_EQ(sim::Boxes().back().text, Incomplete(1, 0, 0));
        }
        EXPECT_EQ(FinishTextAtCursor(), "Demo is ready.");
    }
}

// Paths that would leave the install folder (a drive, a leading backslash, a ".." component), a group
// name that is not one folder name and a link target outside the folder mark a damaged
// database: nothing is written for them, and they count as left out, with registry records
// whose key could not be had.
TEST_F(Install, RecordsThatLeaveTheFolderAreLeftOut) {
    sim::RegDenyKey(HKEY_CURRENT_USER, "Denied");
    ASSERT_TRUE(Run(Content(
        {{"C:\\evil1.txt", Raw("x")}, {"\\evil2.txt", Raw("x")}, {"..\\evil3.txt", Raw("x")},
         {"doc\\..\\..\\evil4.txt", Raw("x")}, {"a:evil5.txt", Raw("x")}, {"ok.txt", Raw("1")}},
        {{'G', "..\\Evil"}, {'D', "..\\evil.exe"}, {'D', "C:\\evil.exe"}, {'P', "ok.txt"}},
        {Named(HKCU, "Denied", "N", "v"), Named(HKCU, "Software\\Demo", "N", "v")})));
    EXPECT_EQ(outcome, InstallOutcome::Incomplete);
    EXPECT_EQ(Log(), Logged({"ok.txt"}, "", {std::string(kPrograms) + "\\ok.lnk"},
                            {{KeyCreated, HKCU, "Denied", ValueNamed, "N"},
                             {KeyCreated, HKCU, "Software\\Demo", ValueNamed, "N"}}));
    for (const char* evil : {"C:\\evil1.txt", "C:\\evil2.txt", "C:\\evil3.txt", "C:\\evil4.txt",
                             "C:\\Demo\\a", "C:\\Demo\\evil5.txt"})
        EXPECT_FALSE(sim::FileExists(evil)) << evil;
    EXPECT_FALSE(sim::FolderExists("C:\\WINDOWS\\Start Menu\\Evil"));
    ASSERT_EQ(sim::Shortcuts().size(), 1u);
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, Incomplete(5, 3, 1));
    EXPECT_EQ(FinishTextAtCursor(), "Demo is ready.");
}

// The uninstaller travels packed: a resource that does not unpack to a whole program (cut, an
// image shorter than its headers say, only its size field, no program headers) leaves no
// Uninstall.exe, and the user is told.
TEST_F(Install, UninstallerResourceThatDoesNotUnpackIsReported) {
    // Bytes with no repeats, so that every part of the stream carries some of them.
    uint32_t seed = 1;
    for (uint8_t& b : image) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    Bytes headless = image;
    StampProgramHeaders(image);
    Bytes packed = Packed(image);
    const struct {
        const char* name;
        Bytes resource;
    } cases[] = {{"cut", Cut(packed, packed.size() / 2)},
                 {"too short", Packed(Cut(image, image.size() - 1))},
                 {"size only", Cut(packed, 4)},
                 {"no program headers", Packed(headless)}};
    for (const auto& c : cases) {
        SetUp();
        sim::SetResource(0, UninstallerFileId, c.resource);
        ASSERT_TRUE(Run(Content({{"a.txt", Raw("1")}}))) << c.name;
        EXPECT_EQ(outcome, InstallOutcome::Incomplete) << c.name;
        EXPECT_FALSE(sim::ReadFile("C:\\Demo\\Uninstall.exe")) << c.name;
        ASSERT_EQ(sim::Boxes().size(), 2u) << c.name;
        EXPECT_EQ(sim::Boxes()[0].text, "Setup could not write Uninstall.exe: the product cannot be removed.");
        EXPECT_EQ(sim::Boxes()[1].text, Incomplete(1, 0, 0)) << c.name;
    }
}

// A file that takes fewer bytes than its size is asked about like one that could not be
// created (Cancel here); it was created, so it stays logged, once, for the uninstaller.
TEST_F(Install, ShortWriteIsReported) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to write into";
    sim::MakeFolder("C:\\Demo");
    std::filesystem::create_symlink("/dev/full", sim::HostPath("C:\\Demo\\full.bin"));
    ASSERT_TRUE(Run(Content({{"full.bin", Raw("abc")}, {"ok.txt", Raw("1")}})));
    EXPECT_EQ(Log(), Logged({"full.bin", "ok.txt"}));
    EXPECT_EQ(outcome, InstallOutcome::Incomplete);
    ASSERT_EQ(sim::Boxes().size(), 2u);
    EXPECT_EQ(sim::Boxes()[0].type, kRetryBox);
    EXPECT_NE(sim::Boxes()[0].text.find("full.bin"), std::string::npos);
    EXPECT_EQ(sim::Boxes()[1].text, Incomplete(1, 0, 0));
}

// Lists that run past the image's end stop the run there: the log is still whole, holds what
// was done, and is stored; the user is told.
TEST_F(Install, DatabaseEndingEarlyStopsCleanly) {
    // Each image is cut just before FinishText's place less `back` bytes.
    const Bytes inFileData = WriteDatabaseImage(Content({{"a", Raw("1")}, {"b", Bytes(100, 'x')}}));
    const Bytes oneFile = WriteDatabaseImage(Content({{"a", Raw("1")}}));
    const Bytes inShortcut = WriteDatabaseImage(Content({{"a", Raw("1")}}, {{'D', "a"}, {'D', "b"}}));
    const Bytes inRegistry = WriteDatabaseImage(Content({{"a", Raw("1")}}, {}, {Key(HKCU, "K"), Key(HKCU, "L")}));
    struct Case {
        const char* name;
        Bytes image;
        Bytes log;
    } cases[] = {
        // the second file's data holds 5 of its 100 bytes
        {"in a file's data", Cut(inFileData, PlacesIn(inFileData).fileListEnd - 95), Logged({"a"})},
        {"no file list end", Cut(oneFile, PlacesIn(oneFile).fileListEnd), Logged({"a"})},
        // the second shortcut's text without its terminator
        {"in a shortcut", Cut(inShortcut, PlacesIn(inShortcut).shortcutListEnd - 1),
         Logged({"a"}, "", {std::string(kDesktop) + "\\a.lnk"})},
        // the second record's key path without its terminator
        {"in a registry record", Cut(inRegistry, PlacesIn(inRegistry).finishText - 2),
         Logged({"a"}, "", {}, {{KeyCreated, HKCU, "K", ValueKeyOnly, ""}})},
        {"empty", Cut(oneFile, PlacesIn(oneFile).fileList), Logged({})},
    };
    for (auto& c : cases) {
        SetUp();
        ASSERT_TRUE(Run(c.image)) << c.name;
        EXPECT_EQ(Log(), c.log) << c.name;
        EXPECT_EQ(outcome, InstallOutcome::Incomplete) << c.name;
        EXPECT_EQ(InstalledUninstaller(), Join({image, c.log})) << c.name;
        ASSERT_EQ(sim::Boxes().size(), 1u) << c.name;
        EXPECT_NE(sim::Boxes()[0].text.find("damaged"), std::string::npos) << c.name;
        EXPECT_EQ(sim::OpenKeyHandles(), 0) << c.name;
    }
}

// A file list that is its end byte alone: no file at all.
TEST_F(Install, EmptyFileListInstallsNoFile) {
    Bytes databaseImage = WriteDatabaseImage(Content({{"a", Raw("1")}}));
    ImagePlaces at = PlacesIn(databaseImage);
    databaseImage.erase(databaseImage.begin() + long(at.fileList), databaseImage.begin() + long(at.fileListEnd));
    ASSERT_TRUE(Run(databaseImage));
    EXPECT_EQ(outcome, InstallOutcome::Done);
    EXPECT_EQ(Log(), Logged({}));
    EXPECT_TRUE(sim::Boxes().empty());
    EXPECT_EQ(FinishTextAtCursor(), "Demo is ready.");
}

// Texts longer than the 260-byte buffers: values are written whole through a larger block;
// a link or group folder path that cannot be named within the limit is left out.
TEST_F(Install, LongTextsStayWithinTheirBuffers) {
    product = std::string(300, 'P');
    const std::string longTarget = std::string(250, 't') + ".exe";
    const std::string data = "<SetupPath>\\" + std::string(400, 'v');
    ASSERT_TRUE(Run(Content({{"a.exe", {}}},
                            {{'G', std::string(250, 'g')}, {'D', longTarget}, {'D', "a.exe"}},
                            {Named(HKCU, "S", std::string(300, 'n') + "<SetupPath>", data)})));
    EXPECT_EQ(Log(), Logged({"a.exe"}, "", {std::string(kDesktop) + "\\a.lnk"},
                            {{KeyCreated, HKCU, "S", ValueNamed, std::string(300, 'n') + "C:\\Demo"}}));
    EXPECT_EQ(sim::RegGet(HKEY_CURRENT_USER, "S", std::string(300, 'n') + "C:\\Demo"),
              "C:\\Demo\\" + std::string(400, 'v'));
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, kRemovalKey + product, "DisplayName"), product);
    EXPECT_EQ(sim::Shortcuts().size(), 1u);
}

// A log larger than LogCapacity grows and is stored whole.
TEST_F(Install, LogLargerThanItsFirstBuffer) {
    Records records;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(std::string(200000, char('a' + i)));
        records.push_back(Named(HKCU, "S", names.back(), "v"));
    }
    ASSERT_TRUE(Run(Content({{"a", {}}}, {}, records)));
    EXPECT_GT(database.log.length, size_t(LogCapacity));
    Bytes file = InstalledUninstaller();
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

namespace {

// ---- shortcuts with details, nested groups, typed values

const char kLlamaGroup[] = "C:\\WINDOWS\\Start Menu\\Programs\\Example Soft\\Llama Kit";

Files LlamaFiles() { return {{"bin\\llama.exe", Raw("MZ")}, {"llama.ico", Raw("ico")}, {"data\\x.txt", Raw("x")}}; }

Bytes U32Bytes(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

}  // namespace

// A shortcut with details has its own name, arguments, working folder, description and icon
// (index too), both paths in the install folder; one without is made as before. A nested group
// is made level by level and logged as its deepest folder.
TEST_F(Install, ShortcutDetailsAndANestedGroup) {
    DatabaseContent c = Content(LlamaFiles(), {{ShortcutGroup, "Example Soft\\Llama Kit"},
                                               {ShortcutPrograms, "bin\\llama.exe"},
                                               {ShortcutDesktop, "bin\\llama.exe"}});
    c.extensions[DatabaseShortcutDetails] =
        WriteShortcutDetails({{1, "Llama Kit 1.2", "--fast \"a b\"", "data", "Runs the kit", "llama.ico", 2}});
    ASSERT_TRUE(Run(c));
    EXPECT_EQ(outcome, InstallOutcome::Done);
    EXPECT_TRUE(sim::FolderExists(kLlamaGroup));
    ASSERT_EQ(sim::Shortcuts().size(), 2u);
    const sim::Shortcut& named = sim::Shortcuts()[0];
    EXPECT_EQ(named.linkPath, std::string(kLlamaGroup) + "\\Llama Kit 1.2.lnk");
    EXPECT_EQ(named.target, "C:\\Demo\\bin\\llama.exe");
    EXPECT_EQ(named.arguments, "--fast \"a b\"");
    EXPECT_EQ(named.workingFolder, "C:\\Demo\\data");
    EXPECT_EQ(named.description, "Runs the kit");
    EXPECT_EQ(named.iconPath, "C:\\Demo\\llama.ico");
    EXPECT_EQ(named.iconIndex, 2);
    const sim::Shortcut& plain = sim::Shortcuts()[1];
    EXPECT_EQ(plain.linkPath, "C:\\WINDOWS\\Desktop\\llama.lnk");
    EXPECT_EQ(plain.iconPath, "C:\\Demo\\bin\\llama.exe");
    EXPECT_EQ(plain.iconIndex, 0);
    EXPECT_EQ(plain.arguments + plain.workingFolder + plain.description, "");
    EXPECT_EQ(Log(), Logged({"bin\\llama.exe", "llama.ico", "data\\x.txt"}, kLlamaGroup,
                            {std::string(kLlamaGroup) + "\\Llama Kit 1.2.lnk", "C:\\WINDOWS\\Desktop\\llama.lnk"}));
}

// Details that would leave the install folder (or name no one file) mark a damaged database:
// that shortcut is left out, the others are made.
TEST_F(Install, ShortcutDetailsOutsideTheInstallFolderLeaveThatShortcutOut) {
    const ShortcutDetailsEntry bad[] = {
        {0, "a\\b", "", "", "", "bin\\llama.exe", 0},
        {0, "", "", "", "", "bin\\llama.exe", 0},
        {0, "Llama", "", "..\\..", "", "bin\\llama.exe", 0},
        {0, "Llama", "", "", "", "C:\\x.ico", 0},
    };
    for (const ShortcutDetailsEntry& entry : bad) {
        SCOPED_TRACE(entry.name + "|" + entry.workingFolder + "|" + entry.iconFile);
        SetUp();
        DatabaseContent c = Content(LlamaFiles(), {{ShortcutDesktop, "bin\\llama.exe"}, {ShortcutStartMenu, "llama.ico"}});
        c.extensions[DatabaseShortcutDetails] = WriteShortcutDetails({entry});
        ASSERT_TRUE(Run(c));
        EXPECT_EQ(outcome, InstallOutcome::Incomplete);
        ASSERT_EQ(sim::Shortcuts().size(), 1u);
        EXPECT_EQ(sim::Shortcuts()[0].linkPath, "C:\\WINDOWS\\Start Menu\\llama.lnk");
    }
}

// Each type is written as its type, with <SetupPath> replaced in the texts of expandable
// strings and lists; the log holds each as the value it is, so the uninstaller removes it.
TEST_F(Install, TypedValuesAreWrittenWithTheirTypesAndLogged) {
    const std::string key = "Software\\Llama";
    DatabaseContent c = Content(LlamaFiles(), {},
                                {Named(HKCU, key, "Threads", ""), Named(HKCU, key, "Big", ""),
                                 Named(HKCU, key, "Path", "<SetupPath>\\bin;%PATH%"), Named(HKCU, key, "List", ""),
                                 Default(HKCU, key + "\\Blob", ""), Named(HKCU, key, "Plain", "<SetupPath>"),
                                 Named(HKCU, key, "None", "")});
    const Bytes list = Raw(std::string("<SetupPath>\\a\0b\0\0", 17));
    const Bytes noStrings = {0};
    c.extensions[DatabaseValueTypes] = WriteValueTypes({{0, ValueDword, U32Bytes(0x01020304)},
                                                        {1, ValueQword, {1, 2, 3, 4, 5, 6, 7, 8}},
                                                        {2, ValueExpandText, {}},
                                                        {3, ValueTextList, list},
                                                        {4, ValueBinary, {0x00, 0xFF, 0x1A}},
                                                        {6, ValueTextList, noStrings}});
    ASSERT_TRUE(Run(c));
    EXPECT_EQ(outcome, InstallOutcome::Done);
    struct Want {
        std::string key, name;
        DWORD type;
        Bytes data;
    } wants[] = {
        {key, "Threads", REG_DWORD, {4, 3, 2, 1}},
        {key, "Big", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {key, "Path", REG_EXPAND_SZ, Raw(std::string("C:\\Demo\\bin;%PATH%\0", 19))},
        {key, "List", REG_MULTI_SZ, Raw(std::string("C:\\Demo\\a\0b\0\0", 13))},
        {key + "\\Blob", "", REG_BINARY, {0x00, 0xFF, 0x1A}},
        {key, "Plain", REG_SZ, Raw(std::string("C:\\Demo\0", 8))},
        {key, "None", REG_MULTI_SZ, {0}},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(sim::RegGetType(HKEY_CURRENT_USER, w.key, w.name), w.type);
        EXPECT_EQ(sim::RegGetBytes(HKEY_CURRENT_USER, w.key, w.name), w.data);
    }
    EXPECT_EQ(Log(), Logged({"bin\\llama.exe", "llama.ico", "data\\x.txt"}, "", {},
                            {{KeyCreated, HKCU, key, ValueNamed, "Threads"},
                             {KeyOpened, HKCU, key, ValueNamed, "Big"},
                             {KeyOpened, HKCU, key, ValueNamed, "Path"},
                             {KeyOpened, HKCU, key, ValueNamed, "List"},
                             {KeyCreated, HKCU, key + "\\Blob", ValueDefault, ""},
                             {KeyOpened, HKCU, key, ValueNamed, "Plain"},
                             {KeyOpened, HKCU, key, ValueNamed, "None"}}));
}

// The loader refuses a database whose detail blocks do not read whole, or name records it
// does not have, or hold data of the wrong form for its type: the run would guess.
TEST_F(Install, DamagedDetailBlocksAreADamagedDatabase) {
    Bytes shortcutEntry = WriteShortcutDetails({{0, "Llama", "", "", "", "llama.ico", 0}});
    struct Case {
        const char* name;
        uint8_t tag;
        Bytes block;
    } cases[] = {
        {"shortcut entry cut", DatabaseShortcutDetails, Cut(shortcutEntry, shortcutEntry.size() - 1)},
        {"shortcut of no record", DatabaseShortcutDetails, WriteShortcutDetails({{1, "Llama", "", "", "", "llama.ico", 0}})},
        {"shortcut ordinals not rising", DatabaseShortcutDetails,
         WriteShortcutDetails({{0, "a", "", "", "", "llama.ico", 0}, {0, "b", "", "", "", "llama.ico", 0}})},
        {"value of no record", DatabaseValueTypes, WriteValueTypes({{1, ValueDword, U32Bytes(1)}})},
        {"dword of three bytes", DatabaseValueTypes, WriteValueTypes({{0, ValueDword, {1, 2, 3}}})},
        {"qword of four bytes", DatabaseValueTypes, WriteValueTypes({{0, ValueQword, U32Bytes(1)}})},
        {"expandable string with data", DatabaseValueTypes, WriteValueTypes({{0, ValueExpandText, {'x'}}})},
        {"list without its last zero", DatabaseValueTypes, WriteValueTypes({{0, ValueTextList, {'a', 0}}})},
        {"list with an empty string", DatabaseValueTypes, WriteValueTypes({{0, ValueTextList, {'a', 0, 0, 'b', 0, 0}}})},
        {"unknown type", DatabaseValueTypes, WriteValueTypes({{0, 9, {}}})},
        {"a plain string in the block", DatabaseValueTypes, WriteValueTypes({{0, ValueText, {}}})},
        {"length past the block", DatabaseValueTypes, Join({U32Bytes(0), {ValueBinary}, U32Bytes(5), {1, 2}})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        DatabaseContent c = Content(LlamaFiles(), {{ShortcutDesktop, "llama.ico"}}, {Named(HKCU, "Software\\Llama", "V", "")});
        c.extensions[k.tag] = k.block;
        sim::WriteFile("C:\\setup.exe", SetupFile(WriteDatabaseImage(c)));
        sim::SetModuleFile("C:\\setup.exe");
        LoadDatabase(&database);
        EXPECT_EQ(ReadLoadStatus(), LoadDatabaseDamaged);
    }
}

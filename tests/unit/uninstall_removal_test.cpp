// The removal stage: what a log makes the uninstaller remove, in which order, what it keeps,
// and how it treats a missing, cut or damaged log.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/support/demo_log.h"
#include "tests/unit/support/uninstall_run.h"

namespace {

using namespace uninstall_test;

constexpr char GroupFolder[] = "C:\\WINDOWS\\Start Menu\\Programs\\Demo";
constexpr char GroupLink[] = "C:\\WINDOWS\\Start Menu\\Programs\\Demo\\demo.lnk";
constexpr char DesktopLink[] = "C:\\WINDOWS\\Desktop\\demo.lnk";
const std::string DemoRemovalKey = std::string(RemovalKey) + "Demo";

const sim::ShownBox NoLogBox{DatabaseDamagedText, "ERROR", MB_ICONERROR | MB_OK, false};
const sim::ShownBox DemoConfirmBox{
    "This program will remove Demo and all of its components from your computer.\r\n"
    "Do you wish to proceed?",
    "Uninstall Demo", MB_YESNO | MB_ICONEXCLAMATION, false};
const sim::ShownBox ChangedLogBox{
    "The uninstall log was changed after Setup wrote it. Only files in the install folder were removed; "
    "shortcuts, registry entries and the uninstaller were left.",
    "ERROR", MB_ICONERROR | MB_OK, false};
const sim::ShownBox DemoDoneBox{"Demo has been successfully removed from your computer.",
                                "Uninstall Complete", MB_ICONINFORMATION, false};

void ExpectBoxes(const std::vector<sim::ShownBox>& expected) {
    const auto& shown = sim::Boxes();
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].caption, expected[i].caption) << "box " << i;
        EXPECT_EQ(shown[i].text, expected[i].text) << "box " << i;
        EXPECT_EQ(shown[i].type, expected[i].type) << "box " << i;
        EXPECT_FALSE(shown[i].owned) << "box " << i;
    }
}

// The Demo product's installation: Demo in C:\Demo, two files, a program group with one link,
// a desktop link, three registry records. The offsets say where each entry of its log ends.
struct DemoInstallation {
    LogBuilder log;
    size_t headerEnd, readmeEnd, exeEnd, groupLinkEnd, desktopLinkEnd, pathEnd, defaultEnd, emptyKeyEnd;

    DemoInstallation() {
        log.String("Demo");
        headerEnd = log.String("C:\\Demo");
        exeEnd = log.String("demo.exe");
        readmeEnd = log.String("doc\\readme.txt");
        log.End();
        log.String(GroupFolder);
        groupLinkEnd = log.String(GroupLink);
        desktopLinkEnd = log.String(DesktopLink);
        log.End();
        pathEnd = log.Registry(KeyCreated, HKEY_CURRENT_USER, "Software\\Demo", ValueNamed, "Path");
        defaultEnd = log.Registry(KeyOpened, HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem", ValueDefault);
        emptyKeyEnd = log.Registry(KeyCreated, HKEY_CURRENT_USER, "Software\\Demo\\Empty", ValueKeyOnly);
        log.End();
    }

    // What the install run left: its files, links, keys and values, the removal entry, plus
    // things that are not the installation's.
    void LayOut() const {
        sim::WriteFile("C:\\Demo\\demo.exe", "program");
        sim::WriteFile("C:\\Demo\\doc\\readme.txt", "text");
        sim::WriteFile("C:\\Demo\\Uninstall.exe", ProgramFile(log.Written()));
        sim::WriteFile(GroupLink, "link");
        sim::WriteFile(DesktopLink, "link");
        sim::RegSet(HKEY_CURRENT_USER, "Software\\Demo", "Path", "C:\\Demo");
        sim::RegMakeKey(HKEY_CURRENT_USER, "Software\\Demo\\Empty");
        sim::RegSet(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem", "", "Demo.File");
        sim::RegSet(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem", "Content Type", "text/demo");
        sim::RegSet(HKEY_LOCAL_MACHINE, DemoRemovalKey, "DisplayName", "Demo");
        sim::RegSet(HKEY_LOCAL_MACHINE, DemoRemovalKey, "UninstallString", "C:\\Demo\\Uninstall.exe");
        sim::RegSet(HKEY_LOCAL_MACHINE, std::string(RemovalKey) + "Other", "DisplayName", "Other");
    }

    static bool Installed() {
        return sim::FileExists("C:\\Demo\\demo.exe") && sim::FileExists("C:\\Demo\\doc\\readme.txt") &&
               sim::FileExists("C:\\Demo\\Uninstall.exe") && sim::FileExists(GroupLink) &&
               sim::FileExists(DesktopLink) && sim::RegGet(HKEY_CURRENT_USER, "Software\\Demo", "Path") &&
               sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo\\Empty") &&
               sim::RegGet(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem", "") &&
               sim::RegKeyExists(HKEY_LOCAL_MACHINE, DemoRemovalKey);
    }
};

using RemovalTest = UninstallTest;

TEST_F(RemovalTest, DemoLogRemovesTheWholeInstallation) {
    DemoInstallation demo;
    // Byte for byte the Demo product's log.
    ASSERT_EQ(demo.log.Written(), DemoProductLog());
    demo.LayOut();
    sim::QueueAnswer(IDYES);
    EXPECT_EQ(RunRemoval(ProgramFile(demo.log.Written())), 0u);

    ExpectBoxes({DemoConfirmBox, DemoDoneBox});
    EXPECT_FALSE(sim::FileExists("C:\\Demo\\demo.exe"));
    EXPECT_FALSE(sim::FileExists("C:\\Demo\\doc\\readme.txt"));
    EXPECT_FALSE(sim::FolderExists("C:\\Demo\\doc"));
    EXPECT_FALSE(sim::FileExists("C:\\Demo\\Uninstall.exe"));
    // Removed after the program left it for the temporary folder.
    EXPECT_FALSE(sim::FolderExists("C:\\Demo"));
    EXPECT_EQ(sim::CurrentDirectory(), "C:\\WINDOWS\\TEMP");
    EXPECT_FALSE(sim::FileExists(GroupLink));
    EXPECT_FALSE(sim::FileExists(DesktopLink));
    EXPECT_FALSE(sim::FolderExists(GroupFolder));
    EXPECT_TRUE(sim::FolderExists("C:\\WINDOWS\\Desktop"));
    EXPECT_TRUE(sim::FolderExists("C:\\WINDOWS\\Start Menu\\Programs"));
    // The created keys go (the outer one once the inner one is gone); the opened key stays
    // with its other values.
    EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo\\Empty"));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo"));
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem"));
    EXPECT_FALSE(sim::RegGet(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem", ""));
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem", "Content Type"), "text/demo");
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, DemoRemovalKey));
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, std::string(RemovalKey) + "Other"));
    // The temporary copy stays for the restart; the log's heap is released, the texts' and the
    // command line's not.
    EXPECT_TRUE(sim::FileExists(TempCopy));
    EXPECT_EQ(sim::OpenKeyHandles(), 0);
    EXPECT_EQ(sim::OpenFiles(), 0);
    EXPECT_EQ(sim::LiveHeaps(), 2);
}

// The order of the run, seen at the calls the machine reports: the log is read before anything
// is asked; files, their folders and links are gone before the registry is touched; a created
// key is deleted while its handle is open; the removal entry is gone, the first program told,
// Uninstall.exe and the install folder gone and the done box not yet shown when the log is
// released.
TEST_F(RemovalTest, DemoLogRemovalOrder) {
    DemoInstallation demo;
    demo.LayOut();
    sim::QueueAnswer(IDYES);
    std::vector<std::string> calls;
    sim::SetCallHook([&](const char* operation) {
        calls.push_back(operation);
        const std::string op = operation;
        if (op == "_lclose") {
            EXPECT_TRUE(sim::Boxes().empty());
        }
        if (op == "RegOpenKeyExA" && calls.size() == 16) {
            EXPECT_EQ(sim::Boxes().size(), 1u);
            // Uninstall.exe and its folder wait until the first program has been told.
            EXPECT_EQ(sim::CurrentDirectory(), "C:\\Demo");
            EXPECT_TRUE(sim::FileExists("C:\\Demo\\Uninstall.exe"));
            EXPECT_FALSE(sim::FileExists("C:\\Demo\\demo.exe"));
            EXPECT_FALSE(sim::FolderExists("C:\\Demo\\doc"));
            EXPECT_TRUE(sim::SignalledEvents().empty());
            EXPECT_FALSE(sim::FileExists(DesktopLink));
            EXPECT_FALSE(sim::FolderExists(GroupFolder));
            EXPECT_TRUE(sim::RegGet(HKEY_CURRENT_USER, "Software\\Demo", "Path"));
        }
        if (op == "RegCloseKey" && calls.size() == 24) {
            EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo\\Empty"));
        }
        if (op == "HeapDestroy") {
            EXPECT_EQ(sim::Boxes().size(), 1u);
            EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo"));
            EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, DemoRemovalKey));
            EXPECT_EQ(sim::SignalledEvents(), std::vector<std::string>{OutcomeEvent('1', 0)});
            EXPECT_FALSE(sim::FolderExists("C:\\Demo"));
            EXPECT_EQ(sim::CurrentDirectory(), "C:\\WINDOWS\\TEMP");
        }
    });
    EXPECT_EQ(RunRemoval(ProgramFile(demo.log.Written())), 0u);
    sim::SetCallHook(nullptr);
    const std::vector<std::string> expected = {
        "HeapCreate", "HeapAlloc", "GetModuleFileNameA",  // the work buffers, the own path
        "HeapCreate", "HeapAlloc", "HeapAlloc",           // the command line in UTF-8
        "_lopen", "GetFileSize", "HeapCreate", "HeapAlloc", "_hread", "_lclose",  // the whole file
        // The removal entry: whether the log is the one Setup wrote.
        "RegOpenKeyExA", "RegQueryValueExA", "RegQueryValueExA", "RegCloseKey",
        "GetWindowsDirectoryA",  // after Yes: the folders that bound the removal
        "RegOpenKeyExA", "RegCloseKey", "RegOpenKeyExA", "RegCloseKey", "RegOpenKeyExA", "RegCloseKey",
        "HeapDestroy"};
    EXPECT_EQ(calls, expected);
    ExpectBoxes({DemoConfirmBox, DemoDoneBox});
}

TEST_F(RemovalTest, AnyAnswerButYesRemovesNothing) {
    for (int answer : {IDNO, IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer);
        ResetMachine();
        DemoInstallation demo;
        demo.LayOut();
        sim::QueueAnswer(answer);
        EXPECT_EQ(RunRemoval(ProgramFile(demo.log.Written())), 1602u);
        EXPECT_EQ(sim::SignalledEvents(), std::vector<std::string>{OutcomeEvent('1', 1)});
        ExpectBoxes({DemoConfirmBox});
        EXPECT_TRUE(DemoInstallation::Installed());
    }
}

TEST_F(RemovalTest, NoLogShowsTheBoxAndRemovesNothing) {
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> file;  // none: the program file is not there
    };
    const Case cases[] = {{"empty file", std::vector<uint8_t>()},
                          {"short file", std::vector<uint8_t>(100, 0x90)},
                          {"program part only", UninstallerProgram()},
                          {"missing", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        DemoInstallation demo;
        demo.LayOut();
        sim::QueueAnswer(IDYES);
        if (c.file) sim::WriteFile(TempCopy, *c.file);
        sim::SetModuleFile(TempCopy);
        sim::SetCommandLine(std::string("\"") + TempCopy + "\" U");
        EXPECT_EQ(Run(), 1603u);
        EXPECT_EQ(sim::SignalledEvents(), std::vector<std::string>{OutcomeEvent('1', 2)});
        ExpectBoxes({NoLogBox});
        EXPECT_TRUE(DemoInstallation::Installed());
        EXPECT_EQ(sim::OpenFiles(), 0);
    }
}

// Without memory for the texts or the command line (allocations 2 and 3) the program ends at
// once; without memory for the log, the log is as good as missing. Either way nothing is removed.
TEST_F(RemovalTest, NoMemoryRemovesNothing) {
    struct Case {
        int failingAllocation;
        std::vector<sim::ShownBox> boxes;
    };
    const Case cases[] = {{1, {}}, {2, {}}, {3, {}}, {4, {NoLogBox}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingAllocation);
        ResetMachine();
        DemoInstallation demo;
        demo.LayOut();
        sim::QueueAnswer(IDYES);
        sim::FailAllocation(c.failingAllocation);
        EXPECT_EQ(RunRemoval(ProgramFile(demo.log.Written())), 1603u);
        EXPECT_EQ(sim::SignalledEvents(), std::vector<std::string>{OutcomeEvent('1', 2)});
        ExpectBoxes(c.boxes);
        EXPECT_TRUE(DemoInstallation::Installed());
        EXPECT_EQ(sim::OpenFiles(), 0);
    }
}

TEST_F(RemovalTest, NestedFoldersGoWhenTheirLastLoggedFileGoes) {
    struct Case {
        const char* name;
        std::vector<std::string> notLogged;  // files or (ending in \) folders of others
        std::vector<std::string> gone, kept;  // folders, under C:\App
    };
    const std::vector<std::string> logged = {"a\\b\\c\\1.txt", "a\\b\\2.txt", "a\\x\\3.txt", "a\\4.txt", "top.txt"};
    const Case cases[] = {
        {"only logged files", {}, {"a\\b\\c", "a\\b", "a\\x", "a", ""}, {}},
        {"other file deepest", {"a\\b\\c\\keep.txt"}, {"a\\x"}, {"a\\b\\c", "a\\b", "a", ""}},
        {"other file beside", {"a\\x\\keep.txt"}, {"a\\b\\c", "a\\b"}, {"a\\x", "a", ""}},
        {"other empty folder", {"a\\b\\empty\\"}, {"a\\b\\c", "a\\x"}, {"a\\b\\empty", "a\\b", "a", ""}},
        {"other file on top", {"keep.txt"}, {"a\\b\\c", "a\\b", "a\\x", "a"}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        LogContent content = EmptyProductLog("App", "C:\\App");
        content.files = logged;
        const Bytes log = WriteLog(content);
        for (const auto& f : logged) sim::WriteFile("C:\\App\\" + f, f);
        for (const auto& f : c.notLogged) {
            if (f.back() == '\\')
                sim::MakeFolder("C:\\App\\" + f);
            else
                sim::WriteFile("C:\\App\\" + f, "not ours");
        }
        sim::WriteFile("C:\\App\\Uninstall.exe", ProgramFile(log));
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(RunRemoval(ProgramFile(log)), 0u);

        for (const auto& f : logged) EXPECT_FALSE(sim::FileExists("C:\\App\\" + f)) << f;
        for (const auto& f : c.notLogged)
            EXPECT_TRUE(f.back() == '\\' ? sim::FolderExists("C:\\App\\" + f) : sim::FileExists("C:\\App\\" + f)) << f;
        EXPECT_FALSE(sim::FileExists("C:\\App\\Uninstall.exe"));
        for (const auto& d : c.gone) EXPECT_FALSE(sim::FolderExists("C:\\App\\" + d)) << d;
        for (const auto& d : c.kept) EXPECT_TRUE(sim::FolderExists("C:\\App\\" + d)) << d;
        EXPECT_TRUE(sim::FolderExists("C:\\"));
    }
}

// A folder path longer than a work buffer is never cut short (that would name another
// folder): such folders are left, and nothing is written past the buffer.
TEST_F(RemovalTest, FoldersOfAnOverlongEntryAreLeft) {
    std::string entry;
    for (int i = 0; i < 11; ++i) entry += std::string(100, char('a' + i)) + "\\";
    entry += "f.txt";
    sim::WriteFile("C:\\App\\" + entry, "x");
    LogContent content = EmptyProductLog("App", "C:\\App");
    content.files = {entry};
    const Bytes log = WriteLog(content);
    sim::QueueAnswer(IDYES);
    EXPECT_EQ(RunRemoval(ProgramFile(log)), 0u);
    EXPECT_FALSE(sim::FileExists("C:\\App\\" + entry));
    EXPECT_TRUE(sim::FolderExists("C:\\App\\" + entry.substr(0, entry.size() - 6)));
    ExpectBoxes({{"This program will remove App and all of its components from your computer.\r\n"
                  "Do you wish to proceed?",
                  "Uninstall App", MB_YESNO | MB_ICONEXCLAMATION, false},
                 {"App has been successfully removed from your computer.", "Uninstall Complete",
                  MB_ICONINFORMATION, false}});
}

TEST_F(RemovalTest, LinksAndTheGroupFolder) {
    struct Case {
        const char* name;
        std::string group;
        bool otherFileInGroup;
        bool groupFolderKept;
    };
    const std::string programs = "C:\\WINDOWS\\Start Menu\\Programs";
    const Case cases[] = {
        {"no group folder", "", false, true},
        {"group folder", programs + "\\Demo", false, false},
        {"group folder with a file of others", programs + "\\Demo", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        const std::string inGroup = programs + "\\Demo\\demo.lnk";
        LogContent content = EmptyProductLog();
        content.groupFolder = c.group;
        content.links = {inGroup, DesktopLink};
        const Bytes log = WriteLog(content);
        sim::WriteFile(inGroup, "link");
        sim::WriteFile(DesktopLink, "link");
        if (c.otherFileInGroup) sim::WriteFile(programs + "\\Demo\\other.lnk", "link");
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(RunRemoval(ProgramFile(log)), 0u);
        EXPECT_FALSE(sim::FileExists(inGroup));
        EXPECT_FALSE(sim::FileExists(DesktopLink));
        EXPECT_EQ(sim::FolderExists(programs + "\\Demo"), c.groupFolderKept);
        EXPECT_TRUE(sim::FolderExists(programs));
        EXPECT_TRUE(sim::FolderExists("C:\\WINDOWS\\Desktop"));
    }
}

// A nested group goes level by level up to the Programs folder, each level while it is empty: a
// level that holds another product's group stays.
TEST_F(RemovalTest, NestedGroupLevelsGoWhileEmpty) {
    const std::string programs = ProgramsFolder;
    const std::string vendor = programs + "\\Example Soft", group = vendor + "\\Llama Kit";
    struct Case {
        const char* name;
        std::string other;  // a folder of others, or ""
        bool vendorKept;
    } cases[] = {
        {"every level empty", "", false},
        {"the vendor's folder holds another group", vendor + "\\Other Kit", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        LogContent content = EmptyProductLog();
        content.groupFolder = group;
        content.links = {group + "\\llama.lnk"};
        sim::WriteFile(group + "\\llama.lnk", "link");
        if (!c.other.empty()) sim::MakeFolder(c.other);
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(RunRemoval(ProgramFile(WriteLog(content))), 0u);
        EXPECT_FALSE(sim::FolderExists(group));
        EXPECT_EQ(sim::FolderExists(vendor), c.vendorKept);
        EXPECT_TRUE(sim::FolderExists(programs));
    }
}

// Values of every type go as string values do: by their names.
TEST_F(RemovalTest, TypedValuesGo) {
    const char* key = "Software\\Llama";
    const std::pair<const char*, DWORD> values[] = {{"Threads", REG_DWORD}, {"Big", REG_QWORD}, {"Path", REG_EXPAND_SZ},
                                                    {"List", REG_MULTI_SZ}, {"", REG_BINARY}};
    LogContent content = EmptyProductLog();
    for (const auto& [name, type] : values) {
        sim::RegSetBytes(HKEY_CURRENT_USER, key, name, {1, 0, 0, 0}, type);
        content.registry.push_back({KeyOpened, RootKeyOf(HKEY_CURRENT_USER), key, *name ? ValueNamed : ValueDefault, name});
    }
    sim::RegSet(HKEY_CURRENT_USER, key, "Other", "stays");
    sim::QueueAnswer(IDYES);
    EXPECT_EQ(RunRemoval(ProgramFile(WriteLog(content))), 0u);
    for (const auto& [name, type] : values) EXPECT_FALSE(sim::RegGetBytes(HKEY_CURRENT_USER, key, name)) << name;
    EXPECT_EQ(sim::RegGet(HKEY_CURRENT_USER, key, "Other"), "stays");
}

TEST_F(RemovalTest, EachRegistryEntryForm) {
    struct Case {
        const char* name;
        char disposition;
        ValueForm form;
        std::string valueName;
        bool keyThere, keyDenied;
        bool keyKept;
        std::vector<std::string> valuesGone;  // of Named, "" (default), Other
    };
    const Case cases[] = {
        {"opened, named value", 'O', ValueNamed, "Named", true, false, true, {"Named"}},
        {"created, named value", 'C', ValueNamed, "Named", true, false, false, {}},
        {"opened, default value", 'O', ValueDefault, "", true, false, true, {""}},
        {"created, default value", 'C', ValueDefault, "", true, false, false, {}},
        {"opened, no value", 'O', ValueKeyOnly, "", true, false, true, {}},
        {"created, no value", 'C', ValueKeyOnly, "", true, false, false, {}},
        {"opened, key gone", 'O', ValueNamed, "Named", false, false, false, {}},
        {"created, key gone", 'C', ValueNamed, "Named", false, false, false, {}},
        {"created, key that does not open", 'C', ValueNamed, "Named", true, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        const char* key = "Software\\Tarvex Test";
        sim::RegMakeKey(HKEY_CURRENT_USER, "Software");
        if (c.keyThere) {
            sim::RegSet(HKEY_CURRENT_USER, key, "Named", "1");
            sim::RegSet(HKEY_CURRENT_USER, key, "", "default");
            sim::RegSet(HKEY_CURRENT_USER, key, "Other", "2");
        }
        if (c.keyDenied) sim::RegDenyKey(HKEY_CURRENT_USER, key);
        LogContent content = EmptyProductLog();
        content.registry = {{uint8_t(c.disposition), RootKeyOf(HKEY_CURRENT_USER), key, c.form, c.valueName}};
        const Bytes log = WriteLog(content);
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(RunRemoval(ProgramFile(log)), 0u);

        ExpectBoxes({DemoConfirmBox, DemoDoneBox});
        EXPECT_EQ(sim::RegKeyExists(HKEY_CURRENT_USER, key), c.keyKept);
        if (c.keyKept) {
            for (const char* name : {"Named", "", "Other"}) {
                bool gone = std::find(c.valuesGone.begin(), c.valuesGone.end(), name) != c.valuesGone.end();
                EXPECT_EQ(sim::RegGet(HKEY_CURRENT_USER, key, name).has_value(), !gone) << name;
            }
        }
        EXPECT_TRUE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software"));
        EXPECT_EQ(sim::OpenKeyHandles(), 0);
        EXPECT_EQ(sim::OpenFiles(), 0);
    }
}

TEST_F(RemovalTest, SeveralEntriesOnOneKeyOrBelowIt) {
    struct Entry {
        char disposition;
        const char* key;
        const char* valueName;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::vector<const char*> keysGone, keysKept;
    };
    // Software\Two\Sub exists in the cases that name it.
    const Case cases[] = {
        {"created, then opened", {{'C', "Software\\Two", "A"}, {'O', "Software\\Two", "B"}}, {"Software\\Two"}, {}},
        {"opened twice", {{'O', "Software\\Two", "A"}, {'O', "Software\\Two", "B"}}, {}, {"Software\\Two"}},
        {"named values in a row",
         {{'O', "Software\\Two", "A"}, {'O', "Software\\Two", "B"}, {'O', "Software\\Two\\Sub", "A"}},
         {},
         {"Software\\Two", "Software\\Two\\Sub"}},
        {"created key, then one created below it",
         {{'C', "Software\\Two", "A"}, {'C', "Software\\Two\\Sub", "A"}},
         {"Software\\Two\\Sub", "Software\\Two"},
         {}},
        {"created key with a key of others below it",
         {{'C', "Software\\Two", "A"}},
         {},
         {"Software\\Two", "Software\\Two\\Sub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        std::vector<const char*> keys = {"Software\\Two"};
        for (const char* key : c.keysGone)
            if (std::string(key) == "Software\\Two\\Sub") keys.push_back(key);
        for (const char* key : c.keysKept)
            if (std::string(key) == "Software\\Two\\Sub") keys.push_back(key);
        for (const char* key : keys) {
            sim::RegSet(HKEY_CURRENT_USER, key, "A", "1");
            sim::RegSet(HKEY_CURRENT_USER, key, "B", "2");
            sim::RegSet(HKEY_CURRENT_USER, key, "C", "3");
        }
        LogContent content = EmptyProductLog();
        for (const Entry& e : c.entries)
            content.registry.push_back({uint8_t(e.disposition), RootKeyOf(HKEY_CURRENT_USER), e.key, ValueNamed, e.valueName});
        const Bytes log = WriteLog(content);
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(RunRemoval(ProgramFile(log)), 0u);

        ExpectBoxes({DemoConfirmBox, DemoDoneBox});
        for (const char* key : c.keysGone) EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, key)) << key;
        for (const char* key : c.keysKept) {
            EXPECT_TRUE(sim::RegKeyExists(HKEY_CURRENT_USER, key)) << key;
            EXPECT_TRUE(sim::RegGet(HKEY_CURRENT_USER, key, "C")) << key;
            for (const Entry& e : c.entries)
                if (std::string(e.key) == key) {
                    EXPECT_FALSE(sim::RegGet(HKEY_CURRENT_USER, key, e.valueName)) << key;
                }
        }
        EXPECT_EQ(sim::OpenKeyHandles(), 0);
        EXPECT_EQ(sim::OpenFiles(), 0);
    }
}

// A log cut anywhere: what lies wholly before the cut is removed, nothing after it, and the
// run never reports success. The log block is exactly as long as the log, so a read past
// its end would be caught by the address sanitizer.
TEST_F(RemovalTest, CutLogRemovesOnlyWhatItsWholeEntriesName) {
    const DemoInstallation demo;
    for (size_t length = 1; length < demo.log.Written().size(); ++length) {
        SCOPED_TRACE(length);
        ResetMachine();
        demo.LayOut();
        sim::QueueAnswer(IDYES);
        const Bytes whole = demo.log.Written();
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(length));
        EXPECT_EQ(RunRemoval(ProgramFile(cut)), 1603u);
        EXPECT_EQ(sim::SignalledEvents(), std::vector<std::string>{OutcomeEvent('1', 2)});

        if (length < demo.headerEnd) {
            ExpectBoxes({NoLogBox});
            EXPECT_TRUE(DemoInstallation::Installed());
            continue;
        }
        ExpectBoxes({DemoConfirmBox, NoLogBox});
        auto removed = [&](size_t end) { return end <= length; };
        EXPECT_EQ(sim::FileExists("C:\\Demo\\demo.exe"), !removed(demo.exeEnd));
        EXPECT_EQ(sim::FileExists("C:\\Demo\\doc\\readme.txt"), !removed(demo.readmeEnd));
        EXPECT_FALSE(sim::FileExists("C:\\Demo\\Uninstall.exe"));
        EXPECT_EQ(sim::FileExists(GroupLink), !removed(demo.groupLinkEnd));
        EXPECT_EQ(sim::FolderExists(GroupFolder), !removed(demo.groupLinkEnd));
        EXPECT_EQ(sim::FileExists(DesktopLink), !removed(demo.desktopLinkEnd));
        EXPECT_EQ(sim::RegGet(HKEY_CURRENT_USER, "Software\\Demo", "Path").has_value(), !removed(demo.pathEnd));
        EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem", "").has_value(),
                  !removed(demo.defaultEnd));
        EXPECT_EQ(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo\\Empty"), !removed(demo.emptyKeyEnd));
        EXPECT_EQ(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo"), !removed(demo.emptyKeyEnd));
        EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem"));
        EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, DemoRemovalKey));
        EXPECT_EQ(sim::OpenKeyHandles(), 0);
        EXPECT_EQ(sim::OpenFiles(), 0);
    }
}

// A registry entry that is not one ends the walk there: the entries before it are removed,
// the rest of the log is not trusted, and the run does not report success.
TEST_F(RemovalTest, DamagedRegistryEntryEndsTheWalk) {
    const DemoInstallation demo;
    struct Case {
        const char* name;
        size_t at;  // offset in the log
        uint8_t value;
    };
    const size_t second = demo.pathEnd;  // the second registry entry starts here
    const Case cases[] = {
        {"unknown disposition", second, 'X'},
        {"root key out of range", second + 1, 0x07},
        {"root key below the range", second + 4, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        demo.LayOut();
        std::vector<uint8_t> damaged = demo.log.Written();
        damaged[c.at] = c.value;
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(RunRemoval(ProgramFile(damaged)), 1603u);

        ExpectBoxes({DemoConfirmBox, NoLogBox});
        EXPECT_FALSE(sim::FileExists("C:\\Demo\\demo.exe"));
        EXPECT_FALSE(sim::FileExists(DesktopLink));
        EXPECT_FALSE(sim::RegGet(HKEY_CURRENT_USER, "Software\\Demo", "Path"));
        EXPECT_TRUE(sim::RegGet(HKEY_LOCAL_MACHINE, "Software\\Classes\\.dem", ""));
        EXPECT_TRUE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo\\Empty"));
        EXPECT_EQ(sim::OpenKeyHandles(), 0);
        EXPECT_EQ(sim::OpenFiles(), 0);
    }
}

// The file entries are relative to the install folder. When that folder cannot be made the
// current folder, files of the same names in whatever folder is current are not touched.
TEST_F(RemovalTest, FilesAreDeletedOnlyInsideTheInstallFolder) {
    struct Case {
        const char* name;
        bool installFolderThere;
        bool installFolderDenied;
    };
    const Case cases[] = {{"install folder gone", false, false}, {"install folder cannot be entered", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        DemoInstallation demo;
        demo.LayOut();
        if (!c.installFolderThere) std::filesystem::remove_all(sim::HostPath("C:\\Demo"));
        if (c.installFolderDenied) sim::DenyFolder("C:\\Demo");
        for (const char* name : {"demo.exe", "doc\\readme.txt", "Uninstall.exe"})
            sim::WriteFile(std::string("C:\\Other\\") + name, "not ours");
        ASSERT_TRUE(SetCurrentDirectoryA("C:\\Other"));
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(RunRemoval(ProgramFile(demo.log.Written())), 0u);

        for (const char* name : {"demo.exe", "doc\\readme.txt", "Uninstall.exe"}) {
            EXPECT_TRUE(sim::FileExists(std::string("C:\\Other\\") + name)) << name;
            EXPECT_EQ(sim::FileExists(std::string("C:\\Demo\\") + name), c.installFolderThere) << name;
        }
        // The rest of the log names full paths and keys: that part is removed as usual.
        ExpectBoxes({DemoConfirmBox, DemoDoneBox});
        EXPECT_FALSE(sim::FileExists(GroupLink));
        EXPECT_FALSE(sim::FileExists(DesktopLink));
        EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo"));
        EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, DemoRemovalKey));
    }
}

// Texts are formed in 512-byte buffers: a long product name is cut there, never written past.
// A name too long for a removal entry's key has no entry to vouch for its log: the files go,
// the changed-log box ends the run.
TEST_F(RemovalTest, ProductNameIsCutToFitTheTexts) {
    const std::string head = "This program will remove ";
    const std::string tail = " and all of its components from your computer.\r\nDo you wish to proceed?";
    const std::string done = " has been successfully removed from your computer.";
    struct Case {
        size_t length;
        size_t inCaption, inQuestion, inDone;  // characters of the name that are shown; inDone 0: no entry
    };
    const Case cases[] = {{100, 100, 100, 100}, {415, 415, 415, 415}, {1500, 501, 415, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ResetMachine();
        const std::string name(c.length, 'N');
        const Bytes log = WriteLog(EmptyProductLog(name));
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(RunRemoval(ProgramFile(log)), c.inDone ? 0u : 1603u);
        const sim::ShownBox last = c.inDone ? sim::ShownBox{name.substr(0, c.inDone) + done, "Uninstall Complete",
                                                            MB_ICONINFORMATION, false}
                                            : ChangedLogBox;
        ExpectBoxes({{head + name.substr(0, c.inQuestion) + tail, "Uninstall " + name.substr(0, c.inCaption),
                      MB_YESNO | MB_ICONEXCLAMATION, false},
                     last});
    }
}

// The removal entry is the product's own key below the uninstall key; a log without a product
// name would make that the uninstall key itself, which holds every product's entry (and has no
// entry to vouch for it: 1603).
TEST_F(RemovalTest, RemovalEntryOfTheProductOnly) {
    const std::string uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    for (const std::string product : {"Demo", ""}) {
        SCOPED_TRACE(product);
        ResetMachine();
        sim::RegSet(HKEY_LOCAL_MACHINE, uninstallKey + "\\" + product, "DisplayName", product);
        const Bytes log = WriteLog(EmptyProductLog(product));
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(RunRemoval(ProgramFile(log)), product.empty() ? 1603u : 0u);
        if (!product.empty()) {
            EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, uninstallKey + "\\" + product));
        }
        EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, uninstallKey));
    }
}

}  // namespace

namespace {

using namespace uninstall_test;

using OwnedPlacesTest = UninstallTest;

std::string NotAllText(unsigned count, const std::string& product, const std::string& first) {
    return std::to_string(count) + " item(s) of " + product + " could not be removed, the first:\r\n" + first;
}

// A log names places: file entries only inside the install folder, links (.lnk) only below the
// shell's link folders (the user's or all users'), the group folder only as a folder (one level
// or more) below a Programs folder. An entry outside them is left, and when its target is there the removal is
// not complete: the box names the first and the count, Uninstall.exe and the removal entry stay.
TEST_F(OwnedPlacesTest, EntriesOutsideTheInstallationAreLeft) {
    const std::string commonDesktop = "C:\\All\\Desktop";
    struct Case {
        const char* name;
        std::string file, group, link;  // one entry of each kind; "" for none
        std::string outside;            // the entry left; "" when all are allowed
        bool targetThere;
    };
    const std::string programs = ProgramsFolder;
    const Case cases[] = {
        {"all inside", "a\\b.txt", programs + "\\Demo", programs + "\\Demo\\demo.lnk", "", true},
        {"link in all users' desktop", "a.txt", "", commonDesktop + "\\demo.lnk", "", true},
        {"link in the user's desktop, other case", "a.txt", "", "c:\\windows\\DESKTOP\\demo.LNK", "", true},
        {"file up and out", "..\\Other\\x.txt", "", "", "..\\Other\\x.txt", true},
        {"file by full path", "C:\\Other\\x.txt", "", "", "C:\\Other\\x.txt", true},
        {"file from the drive's root", "\\Other\\x.txt", "", "", "\\Other\\x.txt", true},
        {"file up and out, not there", "..\\Other\\x.txt", "", "", "", false},
        {"link outside the folders", "a.txt", "", "C:\\Other\\x.lnk", "C:\\Other\\x.lnk", true},
        {"link that is no link", "a.txt", "", std::string(DesktopFolder) + "\\x.txt",
         std::string(DesktopFolder) + "\\x.txt", true},
        {"link up and out", "a.txt", "", std::string(DesktopFolder) + "\\..\\..\\Other\\x.lnk",
         std::string(DesktopFolder) + "\\..\\..\\Other\\x.lnk", true},
        {"group outside Programs", "a.txt", "C:\\Other", "", "C:\\Other", true},
        {"group two folders deep", "a.txt", programs + "\\Demo\\Sub", "", "", true},
        {"group with an empty level", "a.txt", programs + "\\Demo\\\\Sub", "", programs + "\\Demo\\\\Sub", true},
        {"group up and out", "a.txt", programs + "\\Demo\\..\\..\\Other", "", programs + "\\Demo\\..\\..\\Other", true},
        {"group is Programs itself", "a.txt", programs + "\\.", "", programs + "\\.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        sim::SetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY, commonDesktop);
        sim::MakeFolder(commonDesktop);
        sim::MakeFolder(programs);
        LogContent content = EmptyProductLog();
        content.files = {c.file};
        content.groupFolder = c.group;
        if (!c.link.empty()) content.links = {c.link};
        const Bytes log = WriteLog(content);
        sim::WriteFile("C:\\Demo\\Uninstall.exe", ProgramFile(log));
        // Where the file entry leads from the install folder.
        const std::string fileHost = c.file[0] == '\\' || c.file[1] == ':' ? c.file : "C:\\Demo\\" + c.file;
        if (c.targetThere) sim::WriteFile(fileHost, "file");
        if (!c.group.empty() && c.group.back() != '.') sim::MakeFolder(c.group);
        if (!c.link.empty()) sim::WriteFile(c.link, "link");
        sim::RegSet(HKEY_LOCAL_MACHINE, DemoRemovalKey, "DisplayName", "Demo");
        sim::QueueAnswer(IDYES);
        const unsigned code = RunRemoval(ProgramFile(log));

        const bool complete = c.outside.empty() || !c.targetThere;
        EXPECT_EQ(code, complete ? 0u : 1603u);
        EXPECT_EQ(sim::FileExists("C:\\Demo\\Uninstall.exe"), !complete);
        EXPECT_EQ(sim::RegKeyExists(HKEY_LOCAL_MACHINE, DemoRemovalKey), !complete);
        ASSERT_EQ(sim::Boxes().size(), 2u);
        if (complete) {
            EXPECT_EQ(sim::Boxes()[1].caption, "Uninstall Complete");
        } else {
            EXPECT_EQ(sim::Boxes()[1].caption, "Uninstall Demo");
            EXPECT_EQ(sim::Boxes()[1].text, NotAllText(1, "Demo", c.outside));
            EXPECT_EQ(sim::Boxes()[1].type, unsigned(MB_ICONEXCLAMATION | MB_OK));
        }
        // What was outside stays; what was inside is gone.
        if (c.targetThere) {
            EXPECT_EQ(sim::FileExists(fileHost), c.outside == c.file) << fileHost;
        }
        if (!c.link.empty()) {
            EXPECT_EQ(sim::FileExists(c.link), c.outside == c.link);
        }
        if (!c.group.empty() && c.group.back() != '.') {
            EXPECT_EQ(sim::FolderExists(c.group), c.outside == c.group);
        }
        EXPECT_TRUE(sim::FolderExists(programs));
        EXPECT_TRUE(sim::FolderExists(commonDesktop));
    }
}

// After the install folder, the empty folders above it go, one by one upwards, up to the first
// that does not go; the drive's root, the Windows folder and the shell's folders (Program
// Files, the profile's) always stay, even when empty.
TEST_F(OwnedPlacesTest, EmptyFoldersAboveTheInstallFolderGo) {
    struct Case {
        const char* name;
        std::string installFolder;
        std::vector<std::string> otherFiles;
        std::vector<std::string> gone, kept;
    };
    const Case cases[] = {
        {"under Program Files", "C:\\Program Files\\Example Soft\\Notes", {},
         {"C:\\Program Files\\Example Soft\\Notes", "C:\\Program Files\\Example Soft"}, {"C:\\Program Files"}},
        {"up to the root", "C:\\A\\B\\C", {}, {"C:\\A\\B\\C", "C:\\A\\B", "C:\\A"}, {"C:\\"}},
        {"up to a folder of others", "C:\\A\\B\\C", {"C:\\A\\mine.txt"}, {"C:\\A\\B\\C", "C:\\A\\B"}, {"C:\\A"}},
        {"install folder with a file of others", "C:\\A\\B", {"C:\\A\\B\\mine.txt"}, {}, {"C:\\A\\B", "C:\\A"}},
        {"under the Windows folder", "C:\\Win\\App", {}, {"C:\\Win\\App"}, {"C:\\Win"}},
        {"under the desktop", "C:\\WINDOWS\\Desktop\\App", {}, {"C:\\WINDOWS\\Desktop\\App"}, {"C:\\WINDOWS\\Desktop"}},
        {"in Program Files itself", "C:\\Program Files", {}, {}, {"C:\\Program Files"}},
        // The same folder as without the backslash.
        {"ending in a backslash", "C:\\A\\B\\", {}, {"C:\\A\\B", "C:\\A"}, {"C:\\"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        sim::SetWindowsFolder("C:\\Win");
        sim::MakeFolder("C:\\Win");
        sim::MakeFolder("C:\\WINDOWS\\Desktop");
        LogContent content = EmptyProductLog("Demo", c.installFolder);
        content.files = {"app.exe"};
        const Bytes log = WriteLog(content);
        sim::WriteFile(c.installFolder + (c.installFolder.back() == '\\' ? "" : "\\") + "app.exe", "program");
        sim::WriteFile(c.installFolder + (c.installFolder.back() == '\\' ? "" : "\\") + "Uninstall.exe",
                       ProgramFile(log));
        for (const auto& f : c.otherFiles) sim::WriteFile(f, "not ours");
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(RunRemoval(ProgramFile(log)), 0u);
        for (const auto& d : c.gone) EXPECT_FALSE(sim::FolderExists(d)) << d;
        for (const auto& d : c.kept) EXPECT_TRUE(sim::FolderExists(d)) << d;
        for (const auto& f : c.otherFiles) EXPECT_TRUE(sim::FileExists(f)) << f;
    }
}

// A file in use cannot be deleted: the removal goes on with the files and links, names the
// file and the count, keeps the registry entries, Uninstall.exe and the removal entry (with the
// values the run logged in it) and ends with 1603; run again once the file is free, it
// finishes. A silent run shows nothing.
TEST_F(OwnedPlacesTest, FileInUseLeavesARemovalThatCanBeFinished) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "with boxes");
        ResetMachine();
        LogContent content = EmptyProductLog();
        content.files = {"demo.exe", "doc\\readme.txt", "lib\\demo.dll"};
        content.links = {std::string(DesktopFolder) + "\\demo.lnk"};
        content.registry = {
            {KeyCreated, RootKeyOf(HKEY_CURRENT_USER), "Software\\Demo", ValueNamed, "Path"},
            {KeyCreated, RootKeyOf(HKEY_LOCAL_MACHINE), DemoRemovalKey, ValueNamed, "DisplayVersion"}};
        const std::vector<uint8_t> program = ProgramFile(WriteLog(content));
        for (const char* f : {"demo.exe", "doc\\readme.txt", "lib\\demo.dll"}) sim::WriteFile(std::string("C:\\Demo\\") + f, f);
        sim::WriteFile("C:\\Demo\\Uninstall.exe", program);
        sim::WriteFile(std::string(DesktopFolder) + "\\demo.lnk", "link");
        sim::RegSet(HKEY_CURRENT_USER, "Software\\Demo", "Path", "C:\\Demo");
        sim::RegSet(HKEY_LOCAL_MACHINE, DemoRemovalKey, "DisplayName", "Demo");
        sim::RegSet(HKEY_LOCAL_MACHINE, DemoRemovalKey, "DisplayVersion", "1.0");
        sim::RegSet(HKEY_LOCAL_MACHINE, DemoRemovalKey, "UninstallString", "\"C:\\Demo\\Uninstall.exe\"");
        sim::HoldFile("C:\\Demo\\doc\\readme.txt");
        sim::HoldFile("C:\\Demo\\lib\\demo.dll");
        const std::string arguments = std::string(silent ? " /S" : "") + TellsDemo;
        auto run = [&] {
            sim::WriteFile(TempCopy, program);
            sim::SetModuleFile(TempCopy);
            sim::SetCommandLine(std::string("\"") + TempCopy + "\"" + arguments);
            return Run();
        };
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(run(), 1603u);
        EXPECT_EQ(sim::SignalledEvents(), std::vector<std::string>{OutcomeEvent('1', 2)});
        if (silent) {
            EXPECT_TRUE(sim::Boxes().empty());
        } else {
            ExpectBoxes({DemoConfirmBox,
                         {NotAllText(2, "Demo", "doc\\readme.txt"), "Uninstall Demo", MB_ICONEXCLAMATION | MB_OK, false}});
        }
        EXPECT_FALSE(sim::FileExists("C:\\Demo\\demo.exe"));
        EXPECT_FALSE(sim::FileExists(std::string(DesktopFolder) + "\\demo.lnk"));
        EXPECT_TRUE(sim::FileExists("C:\\Demo\\doc\\readme.txt"));
        EXPECT_EQ(sim::ReadFile("C:\\Demo\\Uninstall.exe"), program);
        EXPECT_EQ(sim::RegGet(HKEY_CURRENT_USER, "Software\\Demo", "Path"), std::optional<std::string>("C:\\Demo"));
        EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, DemoRemovalKey, "DisplayVersion"), std::optional<std::string>("1.0"));

        // Later, the files are free again: the kept Uninstall.exe finishes the removal.
        sim::ReleaseFile("C:\\Demo\\doc\\readme.txt");
        sim::ReleaseFile("C:\\Demo\\lib\\demo.dll");
        sim::SignalEvent(OutcomeEvent('1', 0));  // forget the first run's events
        sim::QueueAnswer(IDYES);
        EXPECT_EQ(run(), 0u);
        EXPECT_FALSE(sim::FolderExists("C:\\Demo"));
        EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo"));
        EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, DemoRemovalKey));
    }
}

}  // namespace

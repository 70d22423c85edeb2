// Where a product goes: the placement blocks of the database and the log, the manifest's
// execution level, and whole silent runs of setup.exe on 32-bit and 64-bit Windows in each
// scope (the registry view, the default folder, the link folders, the removal entry's root),
// with what the log then says for the uninstaller.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "format/execution_level.h"
#include "format/extensions.h"
#include "format/layout_writer.h"
#include "format/names.h"
#include "format/placement.h"
#include "format/program_end.h"
#include "platform/sim/sim.h"
#include "setup/shell/command_line.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/setup_run.h"
#include "tests/unit/support/sim_machine.h"
#include "tests/unit/support/wizard_fixture.h"

namespace {

// ---- The blocks

TEST(PlacementBlocks, DatabaseBlockIsReadOnlyWhenEveryByteMeansSomething) {
    struct Case {
        const char* name;
        Bytes block;
        bool ok;
        uint8_t arch, scope;
    };
    const Case cases[] = {
        {"x64 for the machine", {ArchX64, ScopeMachine}, true, ArchX64, ScopeMachine},
        {"x86 for one user", {ArchX86, ScopeUser}, true, ArchX86, ScopeUser},
        {"x64, either scope", {ArchX64, ScopeEither}, true, ArchX64, ScopeEither},
        {"x64 without a scope", {ArchX64, ScopeUnset}, true, ArchX64, ScopeUnset},
        {"unknown arch", {2, ScopeMachine}, false, 0, 0},
        {"unknown scope", {ArchX64, 4}, false, 0, 0},
        {"cut", {ArchX64}, false, 0, 0},
        {"a byte too many", {ArchX64, ScopeMachine, 0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductPlacement placement;
        ASSERT_EQ(ReadProductPlacement(ByteReader(c.block.data(), c.block.size()), &placement), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(placement.arch, c.arch);
        EXPECT_EQ(placement.scope, c.scope);
    }
}

TEST(PlacementBlocks, LogBlockGivesEachEntrysViewAndTheDefaultBehindThem) {
    struct Case {
        const char* name;
        Bytes block;
        bool ok;
        std::vector<uint8_t> views;  // of entries 0..3
    };
    const Case cases[] = {
        {"views of two entries", {ScopeUser, View64, View64, ViewDefault}, true, {1, 0, 0, 0}},
        {"head only", {ScopeMachine, View64}, true, {0, 0, 0, 0}},
        {"cut head", {ScopeMachine}, false, {}},
        {"either is no scope a run installs in", {ScopeEither, ViewDefault}, false, {}},
        {"unknown entry view", {ScopeMachine, ViewDefault, 2}, false, {}},
        {"unknown removal entry view", {ScopeMachine, 7}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallPlacement placement;
        ASSERT_EQ(ReadInstallPlacement(ByteReader(c.block.data(), c.block.size()), &placement), c.ok);
        if (!c.ok) {
            EXPECT_EQ(placement.scope, ScopeUnset);  // left as it was: today's placement
            EXPECT_EQ(placement.viewCount, 0u);
            continue;
        }
        EXPECT_EQ(placement.scope, c.block[0]);
        EXPECT_EQ(placement.entryView, c.block[1]);
        for (size_t i = 0; i < c.views.size(); ++i) EXPECT_EQ(placement.ViewOf(i), c.views[i]) << i;
    }
}

TEST(ExecutionLevel, IsSetInPlaceOverTheBuiltAttribute) {
    const std::string built = "<x><requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/></x>";
    const std::pair<uint8_t, std::string> cases[] = {
        {LevelAsInvoker, "level=\"asInvoker\"" + std::string(12, ' ') + "uiAccess"},
        {LevelHighestAvailable, "level=\"highestAvailable\"" + std::string(5, ' ') + "uiAccess"},
        {LevelRequireAdministrator, "level=\"requireAdministrator\" uiAccess"},
    };
    for (const auto& [level, expected] : cases) {
        SCOPED_TRACE(ExecutionLevelName(level));
        Bytes text(built.begin(), built.end());
        ASSERT_TRUE(SetExecutionLevel(text.data(), text.size(), level));
        std::string changed(text.begin(), text.end());
        EXPECT_EQ(changed.size(), built.size());
        EXPECT_NE(changed.find(expected), std::string::npos) << changed;
    }
    // Once changed, or cut before its end, the built attribute is not there to set.
    Bytes text(built.begin(), built.end());
    ASSERT_TRUE(SetExecutionLevel(text.data(), text.size(), LevelAsInvoker));
    EXPECT_FALSE(SetExecutionLevel(text.data(), text.size(), LevelHighestAvailable));
    Bytes cut(built.begin(), built.begin() + long(built.find("Administrator")));
    EXPECT_FALSE(SetExecutionLevel(cut.data(), cut.size(), LevelAsInvoker));
    EXPECT_EQ(ExecutionLevelForScope(ScopeUnset), LevelRequireAdministrator);
    EXPECT_EQ(ExecutionLevelForScope(ScopeMachine), LevelRequireAdministrator);
    EXPECT_EQ(ExecutionLevelForScope(ScopeUser), LevelAsInvoker);
    EXPECT_EQ(ExecutionLevelForScope(ScopeEither), LevelHighestAvailable);
}

TEST(PlacementCommandLine, AllUsersAndCurrentUserPickTheScopeTheLastOneWins) {
    const std::pair<const char*, uint8_t> cases[] = {
        {"setup.exe /S", ScopeUnset},
        {"setup.exe /S /ALLUSERS", ScopeMachine},
        {"setup.exe /currentuser /S", ScopeUser},
        {"setup.exe /ALLUSERS /CURRENTUSER", ScopeUser},
        {"setup.exe /ALLUSERSX", ScopeUnset},
        {"setup.exe /D=C:\\x /ALLUSERS", ScopeUnset},  // the rest of the line is the folder
    };
    for (const auto& [line, scope] : cases) {
        SCOPED_TRACE(line);
        SetupOptions options;
        ParseCommandLine(line, &options);
        EXPECT_EQ(options.scope, scope);
    }
}

// ---- Whole runs

const std::string CurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
const std::string Wow32 = "Software\\WOW6432Node\\";
const std::string RemovalKey = std::string(RemovalKeyPrefix) + "Demo";
constexpr char LocalAppData[] = "C:\\Users\\u\\AppData\\Local";
constexpr char UserDesktop[] = "C:\\Users\\u\\Desktop";
constexpr char PublicDesktop[] = "C:\\Users\\Public\\Desktop";

// The Demo into the program-files base, with a desktop link, a value under HKCU and one of its
// removal entry (as the tool writes the identity for a product that offers either scope).
DatabaseContent PlacedDemo(std::optional<Bytes> placement, std::vector<DatabaseContent::Registry> registry = {}) {
    DatabaseContent c = SmallDemoContent();
    c.destinationSpec = "PDemo";
    c.shortcuts = {{ShortcutDesktop, "demo.exe"}};
    c.registry = {{0x80000001u, "Software\\Demo", ValueNamed, "Path", "<SetupPath>"},
                  {RootKeyLocalMachine, RemovalKey, ValueNamed, "Publisher", "Acme"}};
    c.registry.insert(c.registry.end(), registry.begin(), registry.end());
    if (placement) c.extensions[DatabasePlacement] = *placement;
    return c;
}

// The log behind an installed Uninstall.exe, and its placement block (none: nullopt).
struct InstalledLog {
    Bytes log;
    std::optional<InstallPlacement> placement;
};

std::optional<InstalledLog> ReadInstalledLog(const std::string& folder) {
    auto file = sim::ReadFile(folder + "\\Uninstall.exe");
    size_t end = 0;
    if (!file || !FindProgramEnd(file->data(), file->size(), &end)) return std::nullopt;
    InstalledLog installed;
    installed.log.assign(file->begin() + long(end), file->end());
    return installed;
}

// A log's placement block in short: the scope ('-' unset, 'M', 'U'), the removal entry's view,
// then each registry entry's view ('3' the default, '6' the 64-bit one); "" without a block.
std::string LoggedPlacement(const Bytes& log) {
    UninstallLogReader reader(log.data(), log.size());
    size_t entries = 0;
    for (LogItem item; reader.Next(&item);)
        if (item.kind == LogRegistry) ++entries;
    ByteReader block;
    InstallPlacement placement;
    if (!FindExtension(reader.Extensions(), LogPlacement, &block)) return "";
    if (!ReadInstallPlacement(block, &placement)) return "damaged";
    std::string text = placement.scope == ScopeMachine ? "M" : placement.scope == ScopeUser ? "U" : "-";
    text += placement.entryView == View64 ? "64:" : "32:";
    for (size_t i = 0; i < entries; ++i) text += placement.ViewOf(i) == View64 ? '6' : '3';
    return text;
}

// The same for a log whose every entry is in one view: the scope, the view's digit three times
// (the entry's and the registry entries', which are more than one), or "".
std::string LoggedPlacementInShort(const Bytes& log) {
    std::string text = LoggedPlacement(log);
    if (text.size() < 6) return text;
    std::string views = text.substr(4);
    if (views.find_first_not_of(views[0]) != std::string::npos) return text;
    return text.substr(0, 4) + views[0];
}

// The view a log's placement block gives the first registry entry of a value name ('3' or '6').
char LoggedViewOf(const Bytes& log, const std::string& valueName) {
    UninstallLogReader reader(log.data(), log.size());
    size_t entry = 0, found = ~size_t(0);
    for (LogItem item; reader.Next(&item);)
        if (item.kind == LogRegistry) {
            if (valueName == item.valueName && found == ~size_t(0)) found = entry;
            ++entry;
        }
    ByteReader block;
    InstallPlacement placement;
    if (found == ~size_t(0) || !FindExtension(reader.Extensions(), LogPlacement, &block) ||
        !ReadInstallPlacement(block, &placement))
        return '?';
    return placement.ViewOf(found) == View64 ? '6' : '3';
}

class PlacementRunTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        PrepareSetupProgram(nullptr);
        // A 64-bit system's two Program Files, as the two registry views give them.
        sim::RegSet(HKEY_LOCAL_MACHINE, CurrentVersion, "ProgramFilesDir", "C:\\Program Files");
        sim::RegSet(HKEY_LOCAL_MACHINE, Wow32 + "Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                    "C:\\Program Files (x86)");
        sim::SetSpecialFolder(CSIDL_LOCAL_APPDATA, LocalAppData);
        sim::SetSpecialFolder(CSIDL_DESKTOPDIRECTORY, UserDesktop);
        sim::SetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY, PublicDesktop);
        sim::MakeFolder(UserDesktop);
        sim::MakeFolder(PublicDesktop);
    }

    unsigned RunSilently(const DatabaseContent& content, const std::string& arguments = "") {
        sim::WriteFile("C:\\setup.exe", SetupFile(content));
        sim::SetCommandLine("\"C:\\setup.exe\" /S" + arguments);
        return RunSetupToExit();
    }
};

struct RunCase {
    const char* name;
    std::optional<Bytes> placement;
    bool wow64;
    bool administrator;
    std::string arguments;
    unsigned exitCode;
    std::string folder;  // empty: nothing installed
    HKEY removalRoot;
    std::string removalKey;  // as stored: the 32-bit view's under WOW6432Node
    std::string link;
    std::string logged;  // the log's placement, as LoggedPlacementInShort gives it
};

TEST_F(PlacementRunTest, EachPlacementInstallsWhereItSays) {
    const std::string x86Entry = Wow32 + RemovalKey.substr(sizeof "Software\\" - 1);
    const std::string userPrograms = std::string(LocalAppData) + "\\Programs\\Demo";
    const std::string userLink = std::string(UserDesktop) + "\\demo.lnk";
    const std::string publicLink = std::string(PublicDesktop) + "\\demo.lnk";
    const RunCase cases[] = {
        {"today's product under WOW64", std::nullopt, true, true, "", 0, "C:\\Program Files (x86)\\Demo",
         HKEY_LOCAL_MACHINE, x86Entry, userLink, ""},
        {"64-bit product", Bytes{ArchX64, ScopeUnset}, true, true, "", 0, "C:\\Program Files\\Demo",
         HKEY_LOCAL_MACHINE, RemovalKey, userLink, "-64:6"},
        {"64-bit product on 32-bit Windows", Bytes{ArchX64, ScopeUnset}, false, true, "", 1633, "",
         HKEY_LOCAL_MACHINE, RemovalKey, "", ""},
        {"machine scope", Bytes{ArchX86, ScopeMachine}, true, true, "", 0, "C:\\Program Files (x86)\\Demo",
         HKEY_LOCAL_MACHINE, x86Entry, publicLink, "M32:3"},
        {"64-bit, machine scope", Bytes{ArchX64, ScopeMachine}, true, true, "", 0, "C:\\Program Files\\Demo",
         HKEY_LOCAL_MACHINE, RemovalKey, publicLink, "M64:6"},
        {"user scope", Bytes{ArchX86, ScopeUser}, true, false, "", 0, userPrograms, HKEY_CURRENT_USER,
         RemovalKey, userLink, "U32:3"},
        {"64-bit, user scope", Bytes{ArchX64, ScopeUser}, true, false, "", 0, userPrograms, HKEY_CURRENT_USER,
         RemovalKey, userLink, "U64:6"},
        {"either, /CURRENTUSER", Bytes{ArchX64, ScopeEither}, true, true, " /CURRENTUSER", 0, userPrograms,
         HKEY_CURRENT_USER, RemovalKey, userLink, "U64:6"},
        {"either, /ALLUSERS", Bytes{ArchX64, ScopeEither}, true, false, " /ALLUSERS", 0,
         "C:\\Program Files\\Demo", HKEY_LOCAL_MACHINE, RemovalKey, publicLink, "M64:6"},
        {"either, an administrator", Bytes{ArchX86, ScopeEither}, true, true, "", 0,
         "C:\\Program Files (x86)\\Demo", HKEY_LOCAL_MACHINE, x86Entry, publicLink, "M32:3"},
        {"either, not an administrator", Bytes{ArchX86, ScopeEither}, true, false, "", 0, userPrograms,
         HKEY_CURRENT_USER, RemovalKey, userLink, "U32:3"},
        {"a scope switch for a product of one scope", Bytes{ArchX86, ScopeMachine}, true, false,
         " /CURRENTUSER", 0, "C:\\Program Files (x86)\\Demo", HKEY_LOCAL_MACHINE, x86Entry, publicLink, "M32:3"},
        {"damaged block", Bytes{ArchX64, ScopeMachine, 0}, true, true, "", 1603, "", HKEY_LOCAL_MACHINE,
         RemovalKey, "", ""},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sim::SetWow64(c.wow64);
        sim::SetAdministrator(c.administrator);
        EXPECT_EQ(RunSilently(PlacedDemo(c.placement), c.arguments), c.exitCode);
        if (c.folder.empty()) {
            EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, RemovalKey));
            EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, x86Entry));
            EXPECT_FALSE(sim::FileExists("C:\\Program Files\\Demo\\demo.exe"));
            continue;
        }
        EXPECT_TRUE(sim::FileExists(c.folder + "\\demo.exe"));
        EXPECT_EQ(sim::RegGet(c.removalRoot, c.removalKey, "InstallLocation"), c.folder);
        // The identity's record goes with the entry; nothing of a per-user install is under HKLM.
        EXPECT_EQ(sim::RegGet(c.removalRoot, c.removalKey, "Publisher"), "Acme");
        if (c.removalRoot == HKEY_CURRENT_USER) {
            EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, RemovalKey));
            EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, x86Entry));
        }
        EXPECT_EQ(sim::RegGet(HKEY_CURRENT_USER, "Software\\Demo", "Path"), c.folder);
        std::vector<std::string> links;
        for (const sim::Shortcut& s : sim::Shortcuts()) links.push_back(s.linkPath);
        EXPECT_EQ(links, std::vector<std::string>{c.link});
        auto installed = ReadInstalledLog(c.folder);
        ASSERT_TRUE(installed);
        EXPECT_EQ(LoggedPlacementInShort(installed->log), c.logged);
    }
}

// An upgrade keeps the view of each entry it carries from the installed log: a per-user
// product's removal entry is one for both architectures (HKCU is not redirected), so the 64-bit
// version finds the 32-bit one's and carries what it no longer writes in the view it was
// written in; a later 64-bit version carries the 64-bit entries as 64-bit ones.
TEST_F(PlacementRunTest, UpgradeCarriesEachEntrysView) {
    sim::SetWow64(true);
    const DatabaseContent::Registry old32 = {0x80000001u, "Software\\Demo", ValueNamed, "Old32", "1"};
    const DatabaseContent::Registry old64 = {0x80000001u, "Software\\Demo", ValueNamed, "Old64", "1"};
    const std::string folder = std::string(LocalAppData) + "\\Programs\\Demo";
    ASSERT_EQ(RunSilently(PlacedDemo(Bytes{ArchX86, ScopeUser}, {old32})), 0u);
    ASSERT_EQ(RunSilently(PlacedDemo(Bytes{ArchX64, ScopeUser}, {old64})), 0u);
    Bytes log = ReadInstalledLog(folder)->log;
    EXPECT_EQ(LoggedViewOf(log, "Old32"), '3');
    EXPECT_EQ(LoggedViewOf(log, "Old64"), '6');
    EXPECT_EQ(LoggedViewOf(log, "Path"), '6');
    ASSERT_EQ(RunSilently(PlacedDemo(Bytes{ArchX64, ScopeUser})), 0u);
    log = ReadInstalledLog(folder)->log;
    EXPECT_EQ(LoggedViewOf(log, "Old32"), '3');
    EXPECT_EQ(LoggedViewOf(log, "Old64"), '6');
    EXPECT_EQ(LoggedViewOf(log, "Path"), '6');
}

// Uninstall.exe asks for the rights of the scope the run installed in.
TEST_F(PlacementRunTest, UninstallerLevelFollowsTheScope) {
    sim::SetWow64(true);
    const std::string attribute = "level=\"requireAdministrator\"";
    Bytes program = UninstallerProgram();
    std::copy(attribute.begin(), attribute.end(), program.begin() + 1024);
    const std::pair<Bytes, std::string> cases[] = {
        {Bytes{ArchX86, ScopeUser}, "level=\"asInvoker\""},
        {Bytes{ArchX86, ScopeMachine}, attribute},
        {Bytes{ArchX64, ScopeEither}, "level=\"asInvoker\""},  // not an administrator: for the user
    };
    for (const auto& [placement, level] : cases) {
        SetUp();
        sim::SetWow64(true);
        sim::SetAdministrator(false);
        SetUninstallerResource(program);
        ASSERT_EQ(RunSilently(PlacedDemo(placement)), 0u);
        std::string folder = placement[1] == ScopeMachine ? "C:\\Program Files (x86)\\Demo"
                                                          : std::string(LocalAppData) + "\\Programs\\Demo";
        auto file = sim::ReadFile(folder + "\\Uninstall.exe");
        ASSERT_TRUE(file);
        EXPECT_EQ(std::string(file->begin() + 1024, file->begin() + 1024 + long(level.size())), level);
    }
}

// ---- The wizard's scope choice

class ScopeChoiceTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        SetLicence("");
        sim::RegSet(HKEY_LOCAL_MACHINE, CurrentVersion, "ProgramFilesDir", "C:\\Program Files");
        sim::SetSpecialFolder(CSIDL_LOCAL_APPDATA, LocalAppData);
        database.destinationSpec = "PDemo";
        database.destinationRest = "Demo";
        database.placement.offered = ScopeEither;
        database.placement.scope = ScopeMachine;
        database.placement.loadedScope = ScopeMachine;
        SetDestination("C:\\Program Files\\Demo");
    }
    bool Checked(int id) const { return SendMessageA(C(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Click(int id) { return sim::Click(dialog, id); }
};

// The destination page offers both scopes; the folder follows the choice while it is the
// scope's default, and the ready page installs in the scope chosen last.
TEST_F(ScopeChoiceTest, DestinationFollowsTheChosenScope) {
    const std::string userFolder = std::string(LocalAppData) + "\\Programs\\Demo";
    Open();
    ASSERT_TRUE(Next());
    ASSERT_EQ(ShownPage, PageDestination);
    EXPECT_TRUE(Shown(ScopeMachineButtonId) && Shown(ScopeUserButtonId));
    EXPECT_TRUE(Enabled(ScopeMachineButtonId));
    EXPECT_TRUE(Checked(ScopeMachineButtonId));
    EXPECT_FALSE(Checked(ScopeUserButtonId));

    ASSERT_TRUE(Click(ScopeUserButtonId));
    EXPECT_EQ(database.placement.scope, ScopeUser);
    EXPECT_TRUE(Checked(ScopeUserButtonId));
    EXPECT_FALSE(Checked(ScopeMachineButtonId));
    EXPECT_EQ(Text(DestinationEditId), userFolder);
    EXPECT_EQ(std::string(database.destination), userFolder);

    // A folder of the user's own stays when the scope changes.
    SetWindowTextA(C(DestinationEditId), "C:\\Mine");
    ASSERT_TRUE(Click(ScopeMachineButtonId));
    EXPECT_EQ(database.placement.scope, ScopeMachine);
    EXPECT_EQ(Text(DestinationEditId), "C:\\Mine");

    ASSERT_TRUE(Next());
    EXPECT_EQ(ShownPage, PageReady);
    EXPECT_FALSE(Shown(ScopeMachineButtonId) || Shown(ScopeUserButtonId));
    ASSERT_TRUE(Back());
    EXPECT_TRUE(Checked(ScopeMachineButtonId));
    ASSERT_TRUE(Back());
    EXPECT_FALSE(Shown(ScopeMachineButtonId) || Shown(ScopeUserButtonId));
}

// The installed copy found in the loaded scope's entry belongs to that scope: choosing the other
// one sets its log aside (nothing of it is carried into an install of the other scope) and
// its folder gives way to the other scope's default; choosing it again takes both back.
TEST_F(ScopeChoiceTest, InstalledCopyStaysWithItsScope) {
    const Bytes installedLog = WriteLog(EmptyProductLog("Demo", "C:\\Old"));
    ThisRun.installedLog = installedLog.data();
    ThisRun.installedLogLength = installedLog.size();
    database.placement.loadedScope = ScopeMachine;
    SetDestination("C:\\Old");
    Open();
    ASSERT_TRUE(Next());
    EXPECT_EQ(Text(DestinationEditId), "C:\\Old");
    ASSERT_TRUE(Click(ScopeUserButtonId));
    EXPECT_EQ(Text(DestinationEditId), std::string(LocalAppData) + "\\Programs\\Demo");
    EXPECT_EQ(ThisRun.installedLog, nullptr);
    ASSERT_TRUE(Click(ScopeMachineButtonId));
    EXPECT_EQ(Text(DestinationEditId), "C:\\Old");
    EXPECT_EQ(ThisRun.installedLog, installedLog.data());
    EXPECT_EQ(ThisRun.installedLogLength, installedLog.size());
}

TEST_F(ScopeChoiceTest, OnlyAnAdministratorMayChooseAllUsersAndOnlyWhenOffered) {
    sim::SetAdministrator(false);
    database.placement.scope = ScopeUser;
    Open();
    ASSERT_TRUE(Next());
    EXPECT_TRUE(Shown(ScopeMachineButtonId));
    EXPECT_FALSE(Enabled(ScopeMachineButtonId));
    EXPECT_TRUE(Checked(ScopeUserButtonId));

    for (uint8_t offered : {uint8_t(ScopeUnset), uint8_t(ScopeMachine), uint8_t(ScopeUser)}) {
        SCOPED_TRACE(int(offered));
        SetUp();
        database.placement.offered = offered;
        database.placement.scope = offered;
        Open();
        ASSERT_TRUE(Next());
        ASSERT_EQ(ShownPage, PageDestination);
        EXPECT_FALSE(Shown(ScopeMachineButtonId) || Shown(ScopeUserButtonId));
        // A click that could only come from elsewhere changes nothing.
        SendMessageA(dialog, WM_COMMAND, ScopeUserButtonId, 0);
        EXPECT_EQ(database.placement.scope, offered);
    }
}

}  // namespace

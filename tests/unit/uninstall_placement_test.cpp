// The removal in the placement its log's block tells: each key in the registry view it was
// written in, the removal entry under the scope's root, and nothing outside HKCU for a log of a
// per-user install.
#include <string>
#include <vector>

#include "format/extensions.h"
#include "format/placement.h"
#include "format/sha256.h"
#include "tests/unit/support/uninstall_run.h"

namespace {

using namespace uninstall_test;

const std::string DemoRemovalKey = std::string(RemovalKey) + "Demo";
const std::string Wow32 = "Software\\WOW6432Node\\";

// The log with its placement block behind the registry section.
Bytes WithPlacement(const Bytes& log, const Bytes& block) {
    Bytes head = {uint8_t(LogPlacement), uint8_t(block.size()), 0, 0, 0};
    return Join({log, head, block});
}

// The removal entry as the install run writes it, under `root` in the view the key's stored
// path gives, vouching for the log.
void WriteEntry(HKEY root, const std::string& key, const Bytes& log) {
    sim::RegSet(root, key, "UninstallString", "\"C:\\Demo\\Uninstall.exe\"");
    std::vector<uint8_t> digest(Sha256Size);
    Sha256(log.data(), log.size(), digest.data());
    sim::RegSetBytes(root, key, LogDigestValueName, digest);
}

// Uninstall.exe in C:\\Demo with the log behind it, its removal entry under `entryRoot`.
Bytes Installed(const Bytes& log, HKEY entryRoot = HKEY_LOCAL_MACHINE) {
    const Bytes program = ProgramFile(log);
    WriteEntry(entryRoot, DemoRemovalKey, log);
    sim::WriteFile("C:\\Demo\\Uninstall.exe", program);
    return program;
}

using PlacementRemovalTest = UninstallTest;

// A 64-bit product's log: each created key goes from its own view, and the same path in the
// other view stays; so does a 32-bit one's removal entry of the same name.
TEST_F(PlacementRemovalTest, EachKeyGoesFromItsOwnView) {
    sim::SetWow64(true);
    LogContent content = EmptyProductLog();
    content.registry = {{KeyCreated, RootKeyOf(HKEY_LOCAL_MACHINE), "Software\\Demo64", ValueKeyOnly, ""},
                        {KeyOpened, RootKeyOf(HKEY_LOCAL_MACHINE), "Software\\Shared", ValueNamed, "V"},
                        {KeyCreated, RootKeyOf(HKEY_LOCAL_MACHINE), "Software\\Demo32", ValueKeyOnly, ""}};
    const Bytes log = WithPlacement(WriteLog(content), {ScopeUnset, View64, View64, View64, ViewDefault});
    for (const std::string& key : {std::string("Software\\Demo64"), Wow32 + "Demo64", Wow32 + "Demo32",
                                   std::string("Software\\Demo32")})
        sim::RegMakeKey(HKEY_LOCAL_MACHINE, key);
    sim::RegSet(HKEY_LOCAL_MACHINE, "Software\\Shared", "V", "64");
    sim::RegSet(HKEY_LOCAL_MACHINE, Wow32 + "Shared", "V", "32");
    sim::RegSet(HKEY_LOCAL_MACHINE, Wow32 + DemoRemovalKey.substr(sizeof "Software\\" - 1), "DisplayName", "Demo");
    const Bytes program = Installed(log);

    sim::QueueAnswer(IDYES);
    EXPECT_EQ(RunRemoval(program, std::nullopt, RemovalEntry::AsLaidOut), 0u);
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Demo64"));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, Wow32 + "Demo32"));
    EXPECT_FALSE(sim::RegGet(HKEY_LOCAL_MACHINE, "Software\\Shared", "V"));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, DemoRemovalKey));
    // The other view's keys of the same paths are others' keys.
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, Wow32 + "Demo64"));
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Demo32"));
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, Wow32 + "Shared", "V"), "32");
    EXPECT_TRUE(sim::RegGet(HKEY_LOCAL_MACHINE, Wow32 + DemoRemovalKey.substr(sizeof "Software\\" - 1), "DisplayName"));
}

// A per-user install's entry is under HKCU, which its user may write: the log it vouches for
// removes nothing outside HKCU, and no link outside the user's own folders, whoever runs the
// removal.
TEST_F(PlacementRemovalTest, PerUserLogRemovesOnlyUnderHkcu) {
    const std::string commonDesktop = "C:\\WINDOWS\\All Users\\Desktop";
    sim::SetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY, commonDesktop);
    sim::WriteFile(commonDesktop + "\\other.lnk", "link");
    sim::WriteFile(std::string(DesktopFolder) + "\\demo.lnk", "link");
    LogContent content = EmptyProductLog();
    content.links = {std::string(DesktopFolder) + "\\demo.lnk", commonDesktop + "\\other.lnk"};
    content.registry = {{KeyCreated, RootKeyOf(HKEY_CURRENT_USER), "Software\\Demo", ValueKeyOnly, ""},
                        {KeyCreated, RootKeyOf(HKEY_LOCAL_MACHINE), "Software\\Victim", ValueKeyOnly, ""}};
    sim::RegMakeKey(HKEY_CURRENT_USER, "Software\\Demo");
    sim::RegMakeKey(HKEY_LOCAL_MACHINE, "Software\\Victim");
    const Bytes program = Installed(WithPlacement(WriteLog(content), {ScopeUser, ViewDefault}), HKEY_CURRENT_USER);

    sim::QueueAnswer(IDYES);
    // The link it may not remove is told, and the keys stay for another run.
    EXPECT_EQ(RunRemoval(program, std::nullopt, RemovalEntry::AsLaidOut), 1603u);
    EXPECT_FALSE(sim::FileExists(std::string(DesktopFolder) + "\\demo.lnk"));
    EXPECT_TRUE(sim::FileExists(commonDesktop + "\\other.lnk"));
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Victim"));
    // Without the foreign link the removal is whole, under HKCU only.
    content.links.pop_back();
    const Bytes whole = Installed(WithPlacement(WriteLog(content), {ScopeUser, ViewDefault}), HKEY_CURRENT_USER);
    sim::QueueAnswer(IDYES);
    EXPECT_EQ(RunRemoval(whole, std::nullopt, RemovalEntry::AsLaidOut), 0u);
    EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, "Software\\Demo"));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_CURRENT_USER, DemoRemovalKey));
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Victim"));
}

// A damaged block is passed over: the log is removed as one of today's placement.
TEST_F(PlacementRemovalTest, DamagedBlockReadsAsTodaysPlacement) {
    LogContent content = EmptyProductLog();
    content.registry = {{KeyCreated, RootKeyOf(HKEY_LOCAL_MACHINE), "Software\\Demo", ValueKeyOnly, ""}};
    sim::RegMakeKey(HKEY_LOCAL_MACHINE, "Software\\Demo");
    const Bytes program = Installed(WithPlacement(WriteLog(content), {ScopeUser, 9}));

    sim::QueueAnswer(IDYES);
    EXPECT_EQ(RunRemoval(program, std::nullopt, RemovalEntry::AsLaidOut), 0u);
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Demo"));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, DemoRemovalKey));
}

}  // namespace

// What the removal trusts: only the folder the installed Uninstall.exe sits in, and the log's
// registry entries and links only when its product's removal entry vouches for the log.
#include <string>
#include <vector>

#include "format/sha256.h"
#include "tests/unit/support/uninstall_run.h"

namespace {

using namespace uninstall_test;

// Runs the removal stage on simulated machines and checks its exit code, its boxes and what is
// left on disk and in the registry. Two table-driven tests share these constants: one varies the
// folder the log names against the folder of Uninstall.exe, the other keeps the folder right and
// varies the removal entry. Each case starts from a reset machine, lays out its files and entry,
// queues the answer to the question, and only then runs the program, since the run reads all of
// that.
const std::string DemoRemovalKey = std::string(RemovalKey) + "Demo";
constexpr char ForeignLogText[] =
    "The uninstall log does not belong to the folder this uninstaller is in. Nothing was removed.";
constexpr char ChangedLogText[] =
    "The uninstall log was changed after Setup wrote it. Only files in the install folder were removed; "
    "shortcuts, registry entries and the uninstaller were left.";

using TrustTest = UninstallTest;

// The log names a folder; the installed Uninstall.exe sits in another (or the same one, written
// another way). Any folder but its own: a box (none with /S), nothing removed there or in its
// own folder, the entry kept, 1603.
TEST_F(TrustTest, OnlyTheFolderTheUninstallerSitsIn) {
    struct Case {
        const char* name;
        std::string loggedFolder;
        std::string original;  // the installed Uninstall.exe
        // The expected outcome, from which the exit code and the checks on files, entry and boxes
        // are derived.
        bool ownFolder;
        // Last and defaulted, so that a row has to give it only when it turns the expansion of 8.3
        // names off.
        bool longPathNames = true;
    };
    const std::string tool = "C:\\Tool\\Uninstall.exe";
    const std::string programFiles = "C:\\Program Files\\Tool\\Uninstall.exe";
    // The refused rows include paths that a plain text comparison would let through:
    // "C:\Tool\..\Victim" and "C:\Tool\sub" both begin with "C:\Tool", yet neither is that folder.
    // The accepted "C:\Tool\.\sub\.." comes back to "C:\Tool" once its dot parts are resolved. The
    // two 8.3 rows have the same paths and differ only in whether the system can expand them; a
    // name that cannot be expanded counts as foreign.
    const Case cases[] = {
        {"the same", "C:\\Tool", tool, true},
        {"another case", "c:\\tOOL", tool, true},
        {"forward slashes", "C:/Tool", tool, true},
        {"a trailing backslash", "C:\\Tool\\", tool, true},
        {"a dot part", "C:\\Tool\\.\\sub\\..", tool, true},
        {"an 8.3 name", "C:\\PROGRA~1\\Tool", programFiles, true},
        {"an 8.3 name where the system cannot expand it", "C:\\PROGRA~1\\Tool", programFiles, false, false},
        {"another folder", "C:\\Victim", tool, false},
        {"the Windows folder", "C:\\WINDOWS", tool, false},
        {"out by ..", "C:\\Tool\\..\\Victim", tool, false},
        {"a folder inside it", "C:\\Tool\\sub", tool, false},
        {"the folder above it", "C:\\", tool, false},
        {"none", "", tool, false},
    };
    for (bool silent : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (silent ? ", silent" : ""));
            ResetMachine();
            sim::SetLongPathNames(c.longPathNames);
            // Cuts at the last backslash: "C:\Tool\Uninstall.exe" gives "C:\Tool".
            const std::string folder = c.original.substr(0, c.original.rfind('\\'));
            LogContent content = EmptyProductLog("Demo", c.loggedFolder);
            content.files = {"precious.dat", "sub\\precious.dat"};
            const Bytes program = ProgramFile(WriteLog(content));
            // The same two names lie in all three places, so a removal that followed the logged
            // folder would show. With "C:\Tool\sub" logged, its precious.dat is the
            // sub\precious.dat planted under the uninstaller's own folder.
            for (const std::string& place : {folder, std::string("C:\\Victim"), std::string("C:\\WINDOWS")}) {
                sim::WriteFile(place + "\\precious.dat", "data");
                sim::WriteFile(place + "\\sub\\precious.dat", "data");
            }
            sim::WriteFile(c.original, program);
            sim::QueueAnswer(IDYES);
            // Called on the spot, so that both ways of starting the removal yield one const exit
            // code. The silent way is spelled out because its command line also carries /S and the
            // quoted path of the installed Uninstall.exe, ahead of the closing U.
            const unsigned code = [&] {
                if (!silent) return RunRemoval(program, c.original);
                WriteRemovalEntry(program, c.original);
                sim::WriteFile(TempCopy, program);
                sim::SetModuleFile(TempCopy);
                sim::SetCommandLine(std::string("\"") + TempCopy + "\" /S \"" + c.original + "\" U");
                return Run();
            }();
            EXPECT_EQ(code, c.ownFolder ? 0u : 1603u);
            EXPECT_EQ(sim::FileExists(folder + "\\precious.dat"), !c.ownFolder);
            EXPECT_EQ(sim::FileExists(folder + "\\sub\\precious.dat"), !c.ownFolder);
            EXPECT_TRUE(sim::FileExists("C:\\Victim\\precious.dat"));
            EXPECT_TRUE(sim::FileExists("C:\\WINDOWS\\sub\\precious.dat"));
            EXPECT_EQ(sim::RegKeyExists(HKEY_LOCAL_MACHINE, DemoRemovalKey), !c.ownFolder);
            if (!c.ownFolder) {
                EXPECT_TRUE(sim::FileExists(c.original));
                // The single box is the refusal itself, so the question must not have come before
                // it. ASSERT rather than EXPECT, because the next check indexes the list; a
                // failure here ends the whole test, later cases included.
                ASSERT_EQ(sim::Boxes().size(), silent ? 0u : 1u);
                if (!silent) {
                    EXPECT_EQ(sim::Boxes()[0].text, ForeignLogText);
                }
            }
        }
    }
}

// A log whose registry entries name another vendor's key and a Run value, removed in its own
// folder. Only a removal entry whose UninstallString names this Uninstall.exe and whose
// LogDigest is the log's vouches for them (an entry of before the digest, without one, too);
// otherwise the files in the install folder go and nothing else: the box, 1603.
TEST_F(TrustTest, RegistryEntriesOnlyOfTheLogSetupWrote) {
    constexpr char RunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    LogContent content = EmptyProductLog();
    content.files = {"demo.exe"};
    content.links = {std::string(DesktopFolder) + "\\demo.lnk"};
    // The first record stands for a whole key, the second for one value in a key that was there
    // before the install. An accepted log therefore takes Software\OtherVendor away together with
    // its Licence value, which the log doesn't name, but from the Run key the test expects just
    // OtherTool to go.
    content.registry = {
        {KeyCreated, RootKeyOf(HKEY_LOCAL_MACHINE), "Software\\OtherVendor", ValueKeyOnly, ""},
        {KeyOpened, RootKeyOf(HKEY_LOCAL_MACHINE), RunKey, ValueNamed, "OtherTool"}};
    const Bytes log = WriteLog(content);
    std::vector<uint8_t> digest(Sha256Size), otherDigest(Sha256Size);
    // The digest covers the log's bytes alone, without the program part that ProgramFile puts
    // before them.
    Sha256(log.data(), log.size(), digest.data());
    const Bytes otherLog = WriteLog(EmptyProductLog());
    Sha256(otherLog.data(), otherLog.size(), otherDigest.data());

    struct Case {
        const char* name;
        std::string uninstallString;  // empty: no removal entry
        // With nullopt no digest value is written. A row with an empty uninstallString must leave
        // this unset too: a digest would still be written under the entry's key, while the check
        // on that key at the end goes by uninstallString alone.
        std::optional<std::vector<uint8_t>> digest;
        bool trusted;
    };
    const std::string own = "\"C:\\Demo\\Uninstall.exe\"";
    // Path and digest are each made wrong while the other is right, so neither can vouch for the
    // log by itself. The digest cut short holds the first 16 bytes of the right one, which a
    // comparison over just the stored length would accept. A missing digest is let pass only where
    // the path matches.
    const Case cases[] = {
        {"the log's digest", own, digest, true},
        {"an entry of before the digest", own, std::nullopt, true},
        {"the path written another way", "c:/demo/UNINSTALL.EXE", digest, true},
        {"another log's digest", own, otherDigest, false},
        {"a digest cut short", own, std::vector<uint8_t>(digest.begin(), digest.begin() + 16), false},
        {"another uninstaller's entry", "\"C:\\Elsewhere\\Uninstall.exe\"", digest, false},
        {"an entry of before the digest, of another uninstaller", "\"C:\\Elsewhere\\Uninstall.exe\"", std::nullopt,
         false},
        {"no removal entry", "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        const Bytes program = ProgramFile(log);
        sim::WriteFile("C:\\Demo\\demo.exe", "program");
        sim::WriteFile("C:\\Demo\\Uninstall.exe", program);
        sim::WriteFile(content.links[0], "link");
        sim::RegSet(HKEY_LOCAL_MACHINE, "Software\\OtherVendor", "Licence", "paid");
        sim::RegSet(HKEY_LOCAL_MACHINE, RunKey, "OtherTool", "C:\\Other\\tool.exe");
        if (!c.uninstallString.empty()) sim::RegSet(HKEY_LOCAL_MACHINE, DemoRemovalKey, "UninstallString", c.uninstallString);
        if (c.digest) sim::RegSetBytes(HKEY_LOCAL_MACHINE, DemoRemovalKey, LogDigestValueName, *c.digest);
        sim::QueueAnswer(IDYES);
        // AsLaidOut makes the run meet the entry exactly as this case set it up, missing or
        // mismatched parts included.
        EXPECT_EQ(RunRemoval(program, "C:\\Demo\\Uninstall.exe", RemovalEntry::AsLaidOut), c.trusted ? 0u : 1603u);
        // Expected in both outcomes: the log names the uninstaller's own folder, so its files go
        // even when the entry doesn't vouch for it.
        EXPECT_FALSE(sim::FileExists("C:\\Demo\\demo.exe"));
        EXPECT_EQ(sim::FileExists(content.links[0]), !c.trusted);
        EXPECT_EQ(sim::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\OtherVendor"), !c.trusted);
        EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, RunKey, "OtherTool").has_value(), !c.trusted);
        EXPECT_EQ(sim::FileExists("C:\\Demo\\Uninstall.exe"), !c.trusted);
        // The entry outlives the run only if the log was refused and the case had laid one out.
        EXPECT_EQ(sim::RegKeyExists(HKEY_LOCAL_MACHINE, DemoRemovalKey), !c.trusted && !c.uninstallString.empty());
        ASSERT_EQ(sim::Boxes().size(), 2u);
        // Box 0 is the question and box 1 the result. For an accepted log this checks just that
        // the result is not the changed-log text, not what it says instead.
        EXPECT_EQ(sim::Boxes()[1].text == ChangedLogText, !c.trusted);
    }
}

}  // namespace

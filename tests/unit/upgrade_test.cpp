// Installing over an installed copy of the same product: the destination it offers, the log it
// carries forward into the new Uninstall.exe, a refused downgrade, and the removal entry's
// numbers. Whole silent runs of setup.exe over the simulated machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/layout_writer.h"
#include "format/names.h"
#include "format/sha256.h"
#include "format/uninstall_log.h"
#include "platform/sim/sim.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/log_builder.h"
#include "tests/unit/support/setup_run.h"
#include "tests/unit/support/sim_machine.h"

namespace {

const std::string RemovalKey = std::string(RemovalKeyPrefix) + "Demo";
constexpr uint32_t Hkcu = 0x80000001u;

struct Version {
    std::string version;
    std::vector<std::string> files;
    std::string group;                  // "" for none
    std::vector<std::string> links;     // desktop links to these files
    std::vector<std::string> keys;      // HKCU keys, each with the value "V"
    std::string destination = "XC:\\Demo";
    bool refuseDowngrade = false;
    std::string product = "Demo";  // Windows-1252
};

DatabaseContent Content(const Version& v) {
    DatabaseContent c = SmallDemoContent();
    c.files.clear();
    for (const std::string& f : v.files) c.files.push_back({f, Raw(f)});
    if (!v.group.empty()) c.shortcuts.push_back({ShortcutGroup, v.group});
    for (const std::string& l : v.links) c.shortcuts.push_back({ShortcutDesktop, l});
    for (const std::string& k : v.keys) c.registry.push_back({Hkcu, k, ValueNamed, "V", "<SetupPath>"});
    c.destinationSpec = v.destination;
    c.version = v.version;
    c.refuseDowngrade = v.refuseDowngrade;
    c.productName = v.product;
    return c;
}

// The log as lines: "file a.txt", "group ...", "link ...", "C HKCU key value", "end" when whole.
std::vector<std::string> LogLines(const std::string& uninstaller) {
    std::optional<Bytes> file = sim::ReadFile(uninstaller);
    std::vector<std::string> lines;
    if (!file || file->size() <= UninstallerImageSize) return lines;
    UninstallLogReader reader(file->data() + UninstallerImageSize, file->size() - UninstallerImageSize);
    for (LogItem item; reader.Next(&item);) {
        switch (item.kind) {
        case LogProductName: lines.push_back("product " + std::string(item.text)); break;
        case LogInstallFolder: lines.push_back("folder " + std::string(item.text)); break;
        case LogFile: lines.push_back("file " + std::string(item.text)); break;
        case LogGroupFolder: lines.push_back("group " + std::string(item.text)); break;
        case LogLink: lines.push_back("link " + std::string(item.text)); break;
        case LogRegistry:
            lines.push_back(std::string(1, char(item.disposition)) + " " + item.text + " " + item.valueName);
            break;
        }
    }
    if (reader.Result() == LogComplete) lines.push_back("end");
    return lines;
}

class UpgradeTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        PrepareSetupProgram([](HWND) { ADD_FAILURE() << "a silent run shows no wizard"; });
        sim::SetSpecialFolder(CSIDL_DESKTOPDIRECTORY, "C:\\Desk");
        sim::SetSpecialFolder(CSIDL_PROGRAMS, "C:\\Programs");
        sim::MakeFolder("C:\\Desk");
        sim::MakeFolder("C:\\Programs");
    }
    unsigned Install(const Version& v, const std::string& arguments = "") {
        sim::WriteFile("C:\\setup.exe", SetupFile(WriteDatabaseImage(Content(v))));
        sim::SetCommandLine("\"C:\\setup.exe\" /S /LOG=C:\\setup.log" + arguments);
        return RunSetupToExit();
    }
    std::string RunLog() {
        std::optional<Bytes> log = sim::ReadFile("C:\\setup.log");
        return log ? std::string(log->begin(), log->end()) : "";
    }
};

// One uninstall removes what both versions installed: the new log holds this run's items and,
// behind them in each section, the installed copy's that this run did not write again.
TEST_F(UpgradeTest, CarriesTheInstalledLogForward) {
    Version one{"1.0", {"a.txt", "b.txt", "doc\\old.txt", "Same.txt"}, "Demo", {"a.txt", "b.txt"},
                {"Software\\Up", "Software\\Up\\Old"}};
    Version two{"2.0", {"a.txt", "c.txt", "doc\\new.txt", "same.TXT"}, "", {"a.txt", "c.txt"},
                {"Software\\Up", "Software\\Up\\New"}};
    ASSERT_EQ(Install(one), 0u);
    ASSERT_EQ(Install(two), 0u);
    EXPECT_EQ(LogLines("C:\\Demo\\Uninstall.exe"), (std::vector<std::string>{
        "product Demo", "folder C:\\Demo",
        // this run's files, then the old ones it no longer has (renamed: both names; a name
        // differing in case only is the same file)
        "file a.txt", "file c.txt", "file doc\\new.txt", "file same.TXT",
        "file b.txt", "file doc\\old.txt",
        // no group this time: the old one stays, with its links
        "group C:\\Programs\\Demo",
        "link C:\\Desk\\a.lnk", "link C:\\Desk\\c.lnk", "link C:\\Desk\\b.lnk",
        // the keys this run opened again; the old run's created keys stay created
        "O Software\\Up V", "C Software\\Up\\New V", "C Software\\Up V", "C Software\\Up\\Old V",
        "end"}));
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, RemovalKey, "UninstallString"), "\"C:\\Demo\\Uninstall.exe\"");

    // The same version again repairs: every file written again; the keys that it opens this time
    // are logged opened, the created ones stay created, and the log stays this long when
    // installed yet again.
    sim::WriteFile("C:\\Demo\\a.txt", "changed");
    for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(Install(two), 0u);
        EXPECT_EQ(sim::ReadFile("C:\\Demo\\a.txt"), Raw("a.txt"));
        std::vector<std::string> lines = LogLines("C:\\Demo\\Uninstall.exe");
        EXPECT_EQ(std::vector<std::string>(lines.end() - 6, lines.end()),
                  (std::vector<std::string>{"O Software\\Up V", "O Software\\Up\\New V", "C Software\\Up\\New V",
                                            "C Software\\Up V", "C Software\\Up\\Old V", "end"}));
        EXPECT_EQ(lines.size(), 18u);
    }
}

// Takes the log digest out of the removal entry, as an install run of before it left the entry.
void ForgetLogDigest() {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, RemovalKey.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteValueA(key, LogDigestValueName);
    RegCloseKey(key);
}

// A damaged installed log does not stop the install: the new log holds this run alone, and the
// run log says so (with a digest in the entry, the log does not match it: see below).
TEST_F(UpgradeTest, DamagedInstalledLogIsLeftOut) {
    Version one{"1.0", {"a.txt", "old.txt"}, "", {}, {"Software\\Up\\Old"}};
    Version two{"2.0", {"a.txt"}, "", {}, {}};
    const std::vector<std::string> alone = {"product Demo", "folder C:\\Demo", "file a.txt",
                                            "group ", "end"};
    struct Case {
        const char* name;
        size_t keep;         // bytes of the installed Uninstall.exe kept (0: all)
        int garbageAt;       // -1: none; else a byte of the log set to 0x07
    } cases[] = {
        {"cut in its registry section", 3, -1},
        {"only the program part", 1, -1},
        {"garbage where a registry entry begins", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(Install(one), 0u);
        Bytes installed = *sim::ReadFile("C:\\Demo\\Uninstall.exe");
        size_t log = installed.size() - UninstallerImageSize;
        if (c.keep == 1) installed.resize(UninstallerImageSize);
        else if (c.keep) installed.resize(installed.size() - c.keep);
        // The one registry entry: 'C', the root key, "Software\Up\Old", "V"; then the end byte.
        if (c.garbageAt >= 0) installed[UninstallerImageSize + log - 1 - 23] = 0x07;
        sim::WriteFile("C:\\Demo\\Uninstall.exe", installed);
        ForgetLogDigest();
        ASSERT_EQ(Install(two), 0u);
        EXPECT_EQ(LogLines("C:\\Demo\\Uninstall.exe"), alone);
        EXPECT_NE(RunLog().find("installed log damaged: not carried forward"), std::string::npos) << RunLog();
    }
}

// An installed log changed after its run wrote it (here: another vendor's key and a Run value put
// in) is carried forward only when its removal entry has no digest, as entries written before
// the digest have none; with a digest, the new log holds this run alone and the run log says so.
TEST_F(UpgradeTest, ChangedInstalledLogIsNotCarriedForward) {
    constexpr uint32_t Hklm = 0x80000002u;
    Version one{"1.0", {"a.txt", "old.txt"}, "", {}, {}};
    Version two{"2.0", {"a.txt"}, "", {}, {}};
    for (bool digest : {true, false}) {
        SCOPED_TRACE(digest ? "digest" : "no digest");
        SetUp();
        ASSERT_EQ(Install(one), 0u);
        LogBuilder changed;
        changed.String("Demo");
        changed.String("C:\\Demo");
        changed.String("a.txt");
        changed.String("old.txt");
        changed.End();
        changed.String("");
        changed.End();
        changed.Registry(KeyCreated, Hklm, "Software\\OtherVendor", ValueKeyOnly);
        changed.Registry(KeyOpened, Hklm, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", ValueNamed, "Other");
        changed.End();
        sim::WriteFile("C:\\Demo\\Uninstall.exe", UninstallerFile(changed.Written()));
        if (!digest) ForgetLogDigest();
        ASSERT_EQ(Install(two), 0u);
        const std::vector<std::string> lines = LogLines("C:\\Demo\\Uninstall.exe");
        const bool carried = std::find(lines.begin(), lines.end(), "C Software\\OtherVendor ") != lines.end();
        EXPECT_EQ(carried, !digest);
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "file old.txt") != lines.end(), !digest);
        EXPECT_EQ(RunLog().find("installed log changed since it was written: not carried forward") != std::string::npos,
                  digest)
            << RunLog();
        // The new entry vouches for the new log.
        Bytes written = *sim::ReadFile("C:\\Demo\\Uninstall.exe");
        std::vector<uint8_t> expected(Sha256Size);
        Sha256(written.data() + UninstallerImageSize, written.size() - UninstallerImageSize, expected.data());
        EXPECT_EQ(sim::RegGetBytes(HKEY_LOCAL_MACHINE, RemovalKey, LogDigestValueName), expected);
    }
}

// The installed log is read behind the installed uninstaller's program wherever its own headers
// end it: behind an uninstaller made before (6656 bytes) as behind a larger one.
TEST_F(UpgradeTest, ReadsTheInstalledLogBehindAProgramOfAnySize) {
    for (size_t programSize : {size_t(6656), size_t(UninstallerImageSize) + 1024}) {
        SCOPED_TRACE(programSize);
        SetUp();
        Bytes installed(programSize, 0x90);
        StampProgramHeaders(installed);
        SetUninstallerResource(installed);
        ASSERT_EQ(Install({"1.0", {"a.txt", "b.txt"}, "", {}, {}}), 0u);
        SetUninstallerResource(UninstallerProgram());
        ASSERT_EQ(Install({"2.0", {"a.txt"}, "", {}, {}}), 0u);
        EXPECT_EQ(LogLines("C:\\Demo\\Uninstall.exe"),
                  (std::vector<std::string>{"product Demo", "folder C:\\Demo", "file a.txt", "file b.txt", "group ",
                                            "end"}));
    }
}

// The installed copy's folder is the default, also for a database whose default is elsewhere;
// /D= still wins, and then the old files (named relative to the old folder) stay out of the log.
TEST_F(UpgradeTest, OffersTheInstalledFolder) {
    sim::AddDrive('D');
    Version one{"1.0", {"a.txt", "b.txt"}, "", {}, {}};
    Version two{"2.0", {"a.txt", "c.txt"}, "", {}, {}, "XD:\\Elsewhere"};
    ASSERT_EQ(Install(one, " /D=C:\\Up"), 0u);
    ASSERT_EQ(Install(two), 0u);
    EXPECT_TRUE(sim::FileExists("C:\\Up\\c.txt"));
    EXPECT_FALSE(sim::FolderExists("D:\\Elsewhere"));
    EXPECT_EQ(LogLines("C:\\Up\\Uninstall.exe"),
              (std::vector<std::string>{"product Demo", "folder C:\\Up", "file a.txt", "file c.txt", "file b.txt",
                                        "group ", "end"}));

    ASSERT_EQ(Install(two, " /D=D:\\Other"), 0u);
    EXPECT_EQ(LogLines("D:\\Other\\Uninstall.exe"),
              (std::vector<std::string>{"product Demo", "folder D:\\Other", "file a.txt", "file c.txt", "group ",
                                        "end"}));
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, RemovalKey, "UninstallString"), "\"D:\\Other\\Uninstall.exe\"");
}

// A database that refuses a downgrade ends with 1638 before anything is written when the
// installed version (the entry's DisplayVersion) is newer, compared number by number.
TEST_F(UpgradeTest, RefusesADowngradeWhenTold) {
    struct Case {
        const char* installed;
        const char* next;
        bool refuse;
        unsigned exitCode;
    } cases[] = {
        {"2.0", "1.5", true, 1638},
        {"1.10", "1.9", true, 1638},
        {"2.0", "1.5", false, 0},    // allowed unless the database says otherwise
        {"2.0", "2.0", true, 0},     // the same version: a repair
        {"1.9", "1.10", true, 0},
        {"2", "2.0.0", true, 0},
        {"", "1.0", true, 0},        // an entry without a version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " then " + c.next);
        SetUp();
        ASSERT_EQ(Install({"1.0", {"a.txt"}, "", {}, {}}), 0u);
        sim::RegSet(HKEY_LOCAL_MACHINE, RemovalKey, "DisplayVersion", c.installed);
        Version next{c.next, {"b.txt"}, "", {}, {}};
        next.refuseDowngrade = c.refuse;
        EXPECT_EQ(Install(next), c.exitCode);
        EXPECT_EQ(sim::FileExists("C:\\Demo\\b.txt"), c.exitCode == 0);
        if (c.exitCode) {
            EXPECT_NE(RunLog().find("error: A newer version of Demo is already installed."), std::string::npos);
        }
    }
}

// The refusal's %.200s shows at most 200 bytes of the product's name: a name whose 200th byte
// (in UTF-8) lies inside a character is shown up to that character, never with a piece of it.
TEST_F(UpgradeTest, TheRefusalCutsTheNameAtACharactersEnd) {
    const struct {
        const char* name;
        std::string field, utf8;
        size_t shown;  // bytes of the name in the text
    } cases[] = {
        {"a 2-byte character", std::string(199, 'N') + "\xE9", std::string(199, 'N') + "\xC3\xA9", 199},  // é
        {"a 3-byte character", std::string(198, 'N') + "\x80", std::string(198, 'N') + "\xE2\x82\xAC", 198},  // €
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sim::SetVersion(5, 1, VER_PLATFORM_WIN32_NT);  // the entry's key by its UTF-16 name
        Version installed{"2.0", {"a.txt"}, "", {}, {}};
        installed.product = c.field;
        ASSERT_EQ(Install(installed), 0u);
        sim::RegSet(HKEY_LOCAL_MACHINE, std::string(RemovalKeyPrefix) + c.utf8, "DisplayVersion", "2.0");
        Version older{"1.0", {"a.txt"}, "", {}, {}};
        older.product = c.field;
        older.refuseDowngrade = true;
        EXPECT_EQ(Install(older), 1638u);
        EXPECT_NE(RunLog().find("error: A newer version of " + c.utf8.substr(0, c.shown) + " is already installed."),
                  std::string::npos)
            << RunLog();
    }
}

// Run with the wizard: the refusal is a box, and the wizard never opens.
TEST_F(UpgradeTest, RefusalIsABoxBeforeTheWizard) {
    ASSERT_EQ(Install({"2.0", {"a.txt"}, "", {}, {}}), 0u);
    sim::RegSet(HKEY_LOCAL_MACHINE, RemovalKey, "DisplayVersion", "2.0");  // the tool's record
    Version older{"1.0", {"a.txt"}, "", {}, {}};
    older.refuseDowngrade = true;
    sim::WriteFile("C:\\setup.exe", SetupFile(WriteDatabaseImage(Content(older))));
    sim::SetCommandLine("\"C:\\setup.exe\"");
    EXPECT_EQ(RunSetupToExit(), 1638u);
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, "A newer version of Demo is already installed.");
    EXPECT_EQ(sim::Boxes()[0].type, unsigned(MB_ICONERROR | MB_OK));
}

uint32_t Dword(const std::optional<std::string>& value) {
    std::string bytes = value.value_or("");
    bytes.resize(4, '\0');  // RegGet drops a last zero byte
    return uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 | uint32_t(uint8_t(bytes[2])) << 16 |
           uint32_t(uint8_t(bytes[3])) << 24;
}

// EstimatedSize is the files' total in KB, rounded up; NoModify and NoRepair are 1.
TEST_F(UpgradeTest, EntryHoldsTheNumbers) {
    struct Case {
        std::vector<size_t> sizes;
        uint32_t kb;
    } cases[] = {{{0}, 0}, {{1}, 1}, {{1024}, 1}, {{1024, 1}, 2}, {{3000, 3000}, 6}};
    for (const Case& c : cases) {
        SetUp();
        DatabaseContent content = SmallDemoContent();
        content.files.clear();
        for (size_t i = 0; i < c.sizes.size(); ++i)
            content.files.push_back({"f" + std::to_string(i), Bytes(c.sizes[i], 'x')});
        sim::WriteFile("C:\\setup.exe", SetupFile(WriteDatabaseImage(content)));
        sim::SetCommandLine("\"C:\\setup.exe\" /S");
        ASSERT_EQ(RunSetupToExit(), 0u);
        EXPECT_EQ(Dword(sim::RegGet(HKEY_LOCAL_MACHINE, RemovalKey, "EstimatedSize")), c.kb);
        EXPECT_EQ(Dword(sim::RegGet(HKEY_LOCAL_MACHINE, RemovalKey, "NoModify")), 1u);
        EXPECT_EQ(Dword(sim::RegGet(HKEY_LOCAL_MACHINE, RemovalKey, "NoRepair")), 1u);
    }
}

}  // namespace

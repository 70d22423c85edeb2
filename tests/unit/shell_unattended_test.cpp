// setup.exe's command line (/S, /D=, /LOG=) and the exit code of every way a run can end,
// silent and interactive.
#include <gtest/gtest.h>

#include <string>

#include "format/layout_writer.h"
#include "format/unicode_texts_writer.h"
#include "format/names.h"
#include "platform/sim/sim.h"
#include "resources/resource_ids.h"
#include "setup/shell/command_line.h"
#include "setup/shell/shell.h"
#include "setup/state.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/setup_run.h"
#include "tests/unit/support/sim_machine.h"
#include "tests/unit/support/wizard_fixture.h"

namespace {

// ---- The command line

struct ParseCase {
    const char* name;
    std::string commandLine;
    bool silent;
    // Kept apart from destination because a switch can be given and still yield no folder: an
    // empty or over-long /D= sets this to true and leaves destination empty, while no /D= at all
    // leaves both unset.
    bool destinationGiven;
    std::string destination;
    std::string logFile;
};

TEST(SetupCommandLine, ReadsEachSwitch) {
    // 303 characters in all. The parser is expected to report such a path as given but empty, not
    // to cut it to a length that would name a different folder.
    const std::string longPath = "C:\\" + std::string(300, 'x');
    const ParseCase cases[] = {
        {"nothing but the program", "\"C:\\setup.exe\"", false, false, "", ""},
        {"bare program name", "setup.exe", false, false, "", ""},
        {"/S", "\"C:\\setup.exe\" /S", true, false, "", ""},
        {"/s in lower case", "\"C:\\setup.exe\" /s", true, false, "", ""},
        {"/S glued to another word is no /S", "\"C:\\setup.exe\" /SILENT", false, false, "", ""},
        {"bare /D= with spaces", "\"C:\\setup.exe\" /S /D=C:\\Program Files\\Two Words", true, true,
         "C:\\Program Files\\Two Words", ""},
        {"quoted /D= switch", "\"C:\\setup.exe\" /S \"/D=C:\\Program Files\\Two Words\"", true, true,
         "C:\\Program Files\\Two Words", ""},
        {"quoted path after /D=", "setup.exe /D=\"C:\\Program Files\\Two Words\"", false, true,
         "C:\\Program Files\\Two Words", ""},
        {"/D= takes the rest of the line, /S behind it included", "setup.exe /D=C:\\A /S", false, true,
         "C:\\A /S", ""},
        {"/D= not last, quoted", "setup.exe \"/D=C:\\Two Words\" /S", true, true, "C:\\Two Words", ""},
        {"/D=\"...\" not last", "setup.exe /D=\"C:\\Two Words\" /LOG=x.log", false, true, "C:\\Two Words",
         "x.log"},
        {"lower-case /d= and trailing blanks", "setup.exe /s /d=C:\\Demo   ", true, true, "C:\\Demo", ""},
        {"empty /D=", "setup.exe /S /D=", true, true, "", ""},
        {"over-long /D=", "setup.exe /S /D=" + longPath, true, true, "", ""},
        {"unknown switches passed over", "setup.exe /Q /X=1 -S /S /NCRC", true, false, "", ""},
        {"/LOG=", "setup.exe /LOG=C:\\setup.log /S", true, false, "", "C:\\setup.log"},
        {"/log= quoted", "setup.exe \"/log=C:\\Some Place\\setup.log\" /S", true, false, "",
         "C:\\Some Place\\setup.log"},
        {"/LOG= with a quoted path", "setup.exe /LOG=\"C:\\Some Place\\s.log\" /S /D=C:\\D", true, true,
         "C:\\D", "C:\\Some Place\\s.log"},
        {"program path with blanks and a switch-like name", "\"C:\\My /S Files\\setup.exe\"", false, false,
         "", ""},
        {"empty command line", "", false, false, "", ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row, so a switch read in one row cannot show up as a result of the next.
        SetupOptions options;
        ParseCommandLine(c.commandLine.c_str(), &options);
        EXPECT_EQ(options.silent, c.silent);
        EXPECT_EQ(options.destinationGiven, c.destinationGiven);
        EXPECT_EQ(options.destination, c.destination);
        EXPECT_EQ(options.logFile, c.logFile);
    }
}

// ---- Whole runs

DatabaseContent Product(uint8_t rebootFlag = 0) {
    // The base content has one file and no licence, shortcuts or registry records, which is what
    // the click count in Install and the zero counts in the incomplete-installation text depend
    // on.
    DatabaseContent c = SmallDemoContent();
    c.rebootFlag = rebootFlag;
    return c;
}

// The silent table takes the absence of this key as proof that a failed run registered nothing.
const std::string RemovalKey = std::string(RemovalKeyPrefix) + "Demo";

// Runs the whole setup program on the simulated machine. A test writes setup.exe with WriteSetup,
// sets driver if the wizard is to be worked, then calls Run, which hands back the exit code. Tests
// with tables call SetUp again for each row.
class SetupRunTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        // The callback looks up driver when the dialog appears, not when it is registered, so a
        // test may set or replace it any time before Run. With no driver the wizard gets no
        // clicks.
        PrepareSetupProgram([this](HWND dialog) {
            wizardShown = true;
            if (driver) driver(dialog);
        });
    }

    // Takes the payload as it stands, so a test can pass an empty or damaged one. The overload
    // below goes through the database writer and the packer and so gives a well-formed payload.
    void WriteSetup(const Bytes& payload) { sim::WriteFile("C:\\setup.exe", SetupFileWithPayload(payload)); }
    void WriteSetup(const DatabaseContent& content) { WriteSetup(Packed(WriteDatabaseImage(content))); }

    unsigned Run(const std::string& arguments) {
        // The arguments are joined directly to the closing quote, so they must bring their own
        // leading blank, as in " /S".
        sim::SetCommandLine("\"C:\\setup.exe\"" + arguments);
        return RunSetupToExit();
    }

    // Next up to the finished page (no licence: welcome, destination, ready, install).
    static void Install(HWND dialog) {
        // The three clicks go from welcome to destination, from there to ready, and from ready
        // through the installation. A failed assertion here leaves only this helper; the driver
        // that called it goes on.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(sim::Click(dialog, NextButtonId));
        ASSERT_EQ(ShownPage, PageFinished);
    }

    std::function<void(HWND)> driver;
    // Set before the driver runs, so it also records a wizard that nobody worked. SetUp does not
    // clear it: in a table test it tells whether any row so far showed the wizard.
    bool wizardShown = false;
};

struct SilentCase {
    const char* name;
    std::string arguments;
    Bytes payload;
    // In the table 0 is success, 3010 success with a restart still due, 1633 an unsupported system
    // and 112 a drive without room; the other failures share 1603.
    unsigned exitCode;
    std::string installedInto;  // empty: nothing installed
};

// Silent runs show no window and no box; each outcome is its exit code.
TEST_F(SetupRunTest, SilentRunsEndInTheirExitCodes) {
    sim::AddDrive('D');
    const Bytes product = Packed(WriteDatabaseImage(Product()));
    DatabaseContent unsupported = Product();
    // SmallDemoContent sets this flag to 1. Clearing it is the only difference from the product
    // that installs, so the 1633 can come from nothing else.
    unsupported.osSupportFlags[0] = 0;
    // A file named in Japanese, which the Windows-1252 code page of this Windows 95 has no form for.
    DatabaseContent unicode = Product();
    // The plain name is one the code page can hold, and the Unicode block gives file 0 its real
    // name in UTF-8. The row expects a failure, not an installation under the plain name.
    unicode.files[0].path = "__.exe";
    unicode.extensions[DatabaseUnicode] = WriteUnicodeBlock({{UnicodeFilePath, 0, "\xE6\x97\xA5\xE6\x9C\xAC.exe"}});
    // The damaged payload announces 16 unpacked bytes but has a single byte of packed data behind
    // it. For the length limit, "C:\" and 242 letters make 245 characters; a backslash and the 13
    // of Uninstall.exe bring that to 259. With 243 letters the path would need 260, and the run is
    // refused.
    const SilentCase cases[] = {
        {"default destination", " /S", product, 0, "C:\\Demo"},
        {"lower case, bare /D= with spaces", " /s /D=D:\\Program Files\\Two Words", product, 0,
         "D:\\Program Files\\Two Words"},
        {"quoted /D=", " /S \"/D=D:\\Program Files\\Two Words\"", product, 0, "D:\\Program Files\\Two Words"},
        {"restart flag", " /S", Packed(WriteDatabaseImage(Product(1))), 3010, "C:\\Demo"},
        {"unsupported system", " /S", Packed(WriteDatabaseImage(unsupported)), 1633, ""},
        {"damaged database", " /S", Join({U32(16), {0x41}}), 1603, ""},
        {"a name without a form in the code page", " /S", Packed(WriteDatabaseImage(unicode)), 1603, ""},
        {"no database", " /S", {}, 1603, ""},
        {"/D= on a drive that does not exist", " /S /D=Q:\\Demo", product, 1603, ""},
        {"/D= with a forbidden character", " /S /D=C:\\De|mo", product, 1603, ""},
        {"empty /D=", " /S /D=", product, 1603, ""},
        {"over-long /D=", " /S /D=C:\\" + std::string(300, 'x'), product, 1603, ""},
        // The folder, a backslash and Uninstall.exe (longer than the product's files) fill 259.
        {"/D= as long as the product allows", " /S /D=C:\\" + std::string(242, 'x'), product, 0,
         "C:\\" + std::string(242, 'x')},
        {"/D= one character longer", " /S /D=C:\\" + std::string(243, 'x'), product, 1603, ""},
        {"/D= cannot be made the current folder", " /S /D=C:\\Denied", product, 1603, ""},
        {"/D= on a drive without room", " /S /D=F:\\Demo", product, 112, ""},
    };
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once per test, so the loop repeats it to give each row a
        // machine without the files, keys and boxes of the row before. Drives, the denied folder
        // and setup.exe are therefore put in place after it.
        SetUp();
        sim::AddDrive('D');
        sim::AddDrive('F');
        // Too little for the product, so the row that installs to F: ends in 112. The other rows
        // do not touch this drive.
        sim::SetFreeClusters('F', 10);
        sim::DenyFolder("C:\\Denied");
        WriteSetup(c.payload);
        EXPECT_EQ(Run(c.arguments), c.exitCode);
        EXPECT_TRUE(sim::Boxes().empty());
        EXPECT_FALSE(wizardShown);
        EXPECT_TRUE(sim::KilledTimers().empty());  // no splash was shown
        EXPECT_EQ(FindWindowA("Tarvexsetup", nullptr), nullptr);
        // Holds for the restart-flag row too: a silent run reports the need through 3010 and
        // leaves the restart to its caller.
        EXPECT_FALSE(sim::RestartRequested());
        if (c.installedInto.empty()) {
            EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, RemovalKey));
        } else {
            EXPECT_TRUE(sim::FileExists(c.installedInto + "\\demo.exe"));
            EXPECT_TRUE(sim::FileExists(c.installedInto + "\\Uninstall.exe"));
            // The quotes keep a folder with blanks, such as "Two Words", together as one program
            // path, and /S behind them makes the removal silent as well.
            EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE, RemovalKey, "QuietUninstallString"),
                      "\"" + c.installedInto + "\\Uninstall.exe\" /S");
        }
    }
}

// A file that cannot be written fails a silent run (1603) without a box.
TEST_F(SetupRunTest, SilentRunWithAFileLeftOutFails) {
    sim::DenyFile("C:\\Demo\\demo.exe");
    WriteSetup(Product());
    EXPECT_EQ(Run(" /S"), 1603u);
    EXPECT_TRUE(sim::Boxes().empty());
    // One failed file does not stop the run: the uninstaller is still put in place, and only the
    // exit code tells that something is missing.
    EXPECT_TRUE(sim::FileExists("C:\\Demo\\Uninstall.exe"));
}

struct InteractiveCase {
    const char* name;
    uint8_t rebootFlag;
    bool cancel;
    // IDYES and IDNO are both nonzero, which leaves 0 free to mean that no box is due.
    int restartAnswer;  // 0: no restart box expected
    unsigned exitCode;
};

// The same boxes as always; the exit code tells how the wizard ended.
TEST_F(SetupRunTest, InteractiveRunsEndInTheirExitCodes) {
    const InteractiveCase cases[] = {
        {"Finish", 0, false, 0, 0},
        {"Cancel on the welcome page, then Yes", 0, true, 0, 1602},
        {"Finish, restart answered No", 1, false, IDNO, 3010},
        {"Finish, restart answered Yes", 1, false, IDYES, 1641},
    };
    for (const InteractiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteSetup(Product(c.rebootFlag));
        // Captures the row by reference, which works because Run calls the driver within the same
        // pass of the loop and the next pass replaces it.
        driver = [&](HWND dialog) {
            if (c.cancel) {
                // Queued before the click, because the click itself raises the question and the
                // answer has to be waiting by then.
                sim::QueueAnswer(IDYES);
                ASSERT_TRUE(sim::Click(dialog, CancelButtonId));
                return;
            }
            Install(dialog);
            if (c.restartAnswer) sim::QueueAnswer(c.restartAnswer);
            ASSERT_TRUE(sim::Click(dialog, CancelButtonId));  // Finish
        };
        EXPECT_EQ(Run(""), c.exitCode);
        EXPECT_TRUE(wizardShown);
        // Cancelling brings its confirmation and the restart flag its question. No row has both,
        // so the count is 1 for each of those rows and 0 for a plain Finish.
        const size_t boxes = (c.cancel ? 1 : 0) + (c.restartAnswer ? 1 : 0);
        // Has to stop the test on a mismatch, since back() below may not be called on an empty
        // list.
        ASSERT_EQ(sim::Boxes().size(), boxes);
        if (c.restartAnswer) {
            EXPECT_EQ(sim::Boxes().back().caption, "Installer Information");
        }
        // Only Yes asks for the restart. No gives 3010 and leaves the machine running, and rows
        // without a box compare 0 with IDYES, which is false.
        EXPECT_EQ(sim::RestartRequested(), c.restartAnswer == IDYES);
        EXPECT_EQ(sim::FileExists("C:\\Demo\\demo.exe"), !c.cancel);
    }
}

// Cancel answered No goes on; the wizard ended without Finish or Cancel (it could not be
// worked) counts as a failure.
TEST_F(SetupRunTest, WizardThatNeverEndsIsAFailure) {
    WriteSetup(Product());
    driver = [](HWND dialog) {
        sim::QueueAnswer(IDNO);
        ASSERT_TRUE(sim::Click(dialog, CancelButtonId));
    };
    EXPECT_EQ(Run(""), 1603u);
    // The one box is the Cancel question; ending in failure adds no message of its own.
    EXPECT_EQ(sim::Boxes().size(), 1u);
}

// A file left out (Cancel in its Retry/Cancel box): the user is told after the run, the
// finished page says what is missing in place of FinishText, and the run ends in 1603.
TEST_F(SetupRunTest, InteractiveRunWithAFileLeftOutEndsIn1603) {
    sim::DenyFile("C:\\Demo\\demo.exe");
    WriteSetup(Product());
    // Filled while the wizard is open and checked after Run, so the page texts must be copied
    // before the click that closes the dialog.
    std::string subtitle, body;
    driver = [&](HWND dialog) {
        Install(dialog);
        subtitle = sim::Text(sim::Control(dialog, PageSubtitleId));
        body = sim::Text(sim::Control(dialog, PageBodyId));
        ASSERT_TRUE(sim::Click(dialog, CancelButtonId));
    };
    EXPECT_EQ(Run(""), 1603u);
    // The first box is about the single file and comes during the installation; the second sums up
    // afterwards. The count is asserted because both are indexed below.
    ASSERT_EQ(sim::Boxes().size(), 2u);
    EXPECT_NE(sim::Boxes()[0].text.find("demo.exe"), std::string::npos);
    // Only demo.exe is denied, and the product has no shortcuts or registry records, hence 1, 0
    // and 0. The box and the page body must carry the same text.
    const std::string missing =
        "The installation is incomplete: 1 file(s), 0 shortcut(s) and 0 registry value(s) could not be "
        "installed. Run Setup again to repair it.";
    EXPECT_EQ(sim::Boxes()[1].text, missing);
    EXPECT_EQ(body, missing);
    EXPECT_EQ(subtitle, "Demo is not completely installed on your computer.");
}

// /D= fills the destination page; an unusable one is shown there with Next disabled.
TEST_F(SetupRunTest, DestinationSwitchFillsTheDestinationPage) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string shown;
        bool nextEnabled;
    };
    const Case cases[] = {
        {"bare with spaces", " /D=C:\\Program Files\\Two Words", "C:\\Program Files\\Two Words", true},
        {"quoted", " \"/D=C:\\Two Words\"", "C:\\Two Words", true},
        {"unusable", " /D=C:\\a<b", "C:\\a<b", false},
        {"none", "", "C:\\Demo", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteSetup(Product());
        std::string shown;
        // If the driver stops early, shown stays empty and matches no row, so even the row that
        // expects a disabled button still fails.
        bool enabled = false;
        driver = [&](HWND dialog) {
            ASSERT_TRUE(sim::Click(dialog, NextButtonId));
            ASSERT_EQ(ShownPage, PageDestination);
            shown = sim::Text(sim::Control(dialog, DestinationEditId));
            enabled = sim::Enabled(sim::Control(dialog, NextButtonId));
        };
        EXPECT_EQ(Run(c.arguments), 1603u);  // left open on the destination page
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(enabled, c.nextEnabled);
    }
}

// A missing file gives a marker text instead of an error, so a failed comparison prints the
// reason.
std::string FileText(const std::string& path) {
    auto bytes = sim::ReadFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(no file)");
}

// /LOG= names the options, the destination, each file and value, and the outcome.
TEST_F(SetupRunTest, LogSwitchWritesTheRunLog) {
    DatabaseContent content = Product();
    content.files.push_back({"doc\\readme.txt", Raw("Hello")});
    // The root 0x80000001 is HKEY_CURRENT_USER, which the log is expected to write as HKCU.
    content.registry = {{0x80000001u, "Software\\Demo", ValueNamed, "Path", "<SetupPath>"}};
    WriteSetup(content);
    // With one of the two product files denied, a single run logs both a file left out and a file
    // installed.
    sim::DenyFile("C:\\Demo\\demo.exe");
    EXPECT_EQ(Run(" /S /LOG=C:\\setup.log"), 1603u);
    const std::string log = FileText("C:\\setup.log");
    // Each piece is searched for separately, so their order is not checked. The error entry has no
    // line end because it is only the start of its sentence.
    for (const char* line : {
             "command line: \"C:\\setup.exe\" /S /LOG=C:\\setup.log\r\n",
             "install folder: C:\\Demo\r\n",
             "file left out (cannot write it): demo.exe\r\n",
             "file: doc\\readme.txt\r\n",
             "registry: HKCU\\Software\\Demo\r\n  value: Path\r\n",
             "removal entry: HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo\r\n",
             "  \"C:\\Demo\\Uninstall.exe\" /S\r\n",
             "file: Uninstall.exe\r\n",
             "error: The installation is incomplete: 1 file(s), 0 shortcut(s) and 0 registry value(s)",
             "exit code 1603\r\n",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
    // The last 16 characters are the 14 of "exit code 1603" and the line end, so nothing may be
    // logged after the outcome.
    EXPECT_EQ(log.substr(log.size() - 16), "exit code 1603\r\n");
}

// A failed load is logged with its text and code, also when the run shows its box.
TEST_F(SetupRunTest, LogOfAFailedLoad) {
    // Naming the type picks the payload overload and leaves setup.exe with no database behind the
    // program.
    WriteSetup(Bytes{});
    EXPECT_EQ(Run(" /LOG=C:\\setup.log"), 1603u);
    EXPECT_EQ(sim::Boxes().size(), 1u);
    // The whole file is compared, so a run that fails to load may not log an install folder or any
    // file.
    EXPECT_EQ(FileText("C:\\setup.log"),
              "command line: \"C:\\setup.exe\" /LOG=C:\\setup.log\r\n"
              "error: Database is destroyed !\r\n"
              "exit code 1603\r\n");
}

}  // namespace

// The first stage: Uninstall.exe copies itself to the temporary folder, starts the copy with
// the removal marker, has the copy deleted at the next restart, and touches nothing else.
// And the command line's last character, which picks the stage.
#include <string>
#include <vector>

#include "format/extensions.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/marked_language.h"
#include "tests/unit/support/uninstall_run.h"

namespace {

using namespace uninstall_test;

using StageTest = UninstallTest;

std::vector<uint8_t> SmallInstallation() {
    std::vector<uint8_t> program = ProgramFile(WriteLog({"Demo", "C:\\Demo", {"demo.exe"}, "", {}, {}}));
    sim::WriteFile("C:\\Demo\\demo.exe", "program");
    sim::WriteFile("C:\\Demo\\Uninstall.exe", program);
    return program;
}

TEST_F(StageTest, CopyStageStartsTheCopyAndSchedulesItsDeletion) {
    struct Case {
        const char* name;
        unsigned major, minor, platform;
        std::string tempFolder, windowsFolder;
    };
    const Case cases[] = {
        {"Windows NT 4.0", 4, 0, VER_PLATFORM_WIN32_NT, "C:\\WINDOWS\\TEMP\\", "C:\\WINDOWS"},
        {"Windows Vista", 6, 0, VER_PLATFORM_WIN32_NT, "D:\\Users\\Me\\Temp\\", "C:\\WINNT"},
        {"Windows 95", 4, 0, VER_PLATFORM_WIN32_WINDOWS, "C:\\WINDOWS\\TEMP\\", "C:\\WINDOWS"},
        {"Windows 98", 4, 10, VER_PLATFORM_WIN32_WINDOWS, "D:\\Tmp\\", "C:\\WIN98"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        sim::AddDrive('D');
        sim::MakeFolder(c.tempFolder);
        sim::MakeFolder(c.windowsFolder);
        sim::SetTempFolder(c.tempFolder);
        sim::SetWindowsFolder(c.windowsFolder);
        sim::SetVersion(c.major, c.minor, c.platform);
        const std::vector<uint8_t> program = SmallInstallation();
        const std::string copy = c.tempFolder + "Uninst~1.exe";
        sim::WriteFile(copy, "an older copy");  // replaced
        sim::SetModuleFile("C:\\Demo\\Uninstall.exe");
        sim::SetCommandLine("\"C:\\Demo\\Uninstall.exe\"");
        sim::SignalEvent(OutcomeEvent('1', 0));  // as the copy tells it when it has removed all
        EXPECT_EQ(Run(), 0u);

        EXPECT_EQ(sim::ReadFile(copy), program);
        EXPECT_EQ(sim::StartedCommands(), std::vector<std::string>{"\"" + copy + "\"" + TellsDemo});
        const std::string wininit = c.windowsFolder + "\\wininit.ini";
        if (c.platform == VER_PLATFORM_WIN32_NT) {
            EXPECT_EQ(sim::DeleteAtRestart(), std::vector<std::string>{copy});
            EXPECT_FALSE(sim::FileExists(wininit));
        } else {
            EXPECT_TRUE(sim::DeleteAtRestart().empty());
            auto ini = sim::ReadFile(wininit);
            ASSERT_TRUE(ini);
            EXPECT_EQ(std::string(ini->begin(), ini->end()), "[Rename]\r\nNUL=" + copy + "\r\n");
        }
        EXPECT_TRUE(sim::Boxes().empty());
        EXPECT_TRUE(sim::FileExists("C:\\Demo\\demo.exe"));
        EXPECT_EQ(sim::ReadFile("C:\\Demo\\Uninstall.exe"), program);
    }
}

TEST_F(StageTest, LastCharacterOfTheCommandLinePicksTheStage) {
    struct Case {
        std::string commandLine;
        bool removal;
    };
    const Case cases[] = {
        {"\"C:\\WINDOWS\\TEMP\\Uninst~1.exe\" U", true},
        {"C:\\WINDOWS\\TEMP\\Uninst~1.exe U", true},
        {"U", false},  // the program's own name
        {"\"C:\\Demo\\Uninstall.exe\" u", false},
        {"\"C:\\Demo\\Uninstall.exe\"", false},
        {"C:\\Demo\\Uninstall.exe", false},
        {"\"C:\\Demo\\Uninstall.exe\" U ", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        ResetMachine();
        // A program file without a log: the removal stage answers with the no-log box.
        sim::WriteFile(TempCopy, UninstallerProgram());
        sim::SetModuleFile(TempCopy);
        sim::SetCommandLine(c.commandLine);
        // No log for the removal stage; no copy to tell the copy stage anything.
        EXPECT_EQ(Run(), 1603u);
        EXPECT_EQ(sim::Boxes().size(), c.removal ? 1u : 0u);
        EXPECT_EQ(sim::StartedCommands().size(), c.removal ? 0u : 1u);
    }
}

}  // namespace

namespace {

using namespace uninstall_test;

using UnattendedStageTest = UninstallTest;

// The copy stage returns only when the copy has told it the outcome, and returns its code:
// removed 0, the user said No 1602, not everything removed 1603; no word at all (a wait that
// fails) 1603. /S (or /s) is passed on to the copy, whose command line still ends in " U".
TEST_F(UnattendedStageTest, CopyStageWaitsForTheOutcomeAndPassesOnSilent) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string signalled;  // empty: none
        unsigned exitCode;
        std::string copyArguments;
    };
    const Case cases[] = {
        {"removed", "", OutcomeEvent('1', 0), 0, TellsDemo},
        {"declined", "", OutcomeEvent('1', 1), 1602, TellsDemo},
        {"not all removed", "", OutcomeEvent('1', 2), 1603, TellsDemo},
        {"no outcome", "", "", 1603, TellsDemo},
        {"silent", " /S", OutcomeEvent('1', 0), 0, std::string(" /S") + TellsDemo},
        {"silent in lower case", " /s", OutcomeEvent('1', 2), 1603, std::string(" /S") + TellsDemo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        sim::SetVersion(4, 0, VER_PLATFORM_WIN32_NT);
        sim::WriteFile("C:\\Demo\\Uninstall.exe", UninstallerFile(std::vector<uint8_t>(8, 0x90)));
        sim::SetModuleFile("C:\\Demo\\Uninstall.exe");
        sim::SetCommandLine("\"C:\\Demo\\Uninstall.exe\"" + c.arguments);
        if (!c.signalled.empty()) sim::SignalEvent(c.signalled);
        EXPECT_EQ(Run(), c.exitCode);
        EXPECT_EQ(sim::StartedCommands(), std::vector<std::string>{"\"" + std::string(TempCopy) + "\"" + c.copyArguments});
        EXPECT_TRUE(sim::Boxes().empty());
        EXPECT_TRUE(sim::FileExists("C:\\Demo\\Uninstall.exe"));
    }
}

// /S is a word of its own, in either case: not a part of the program's path or of another word.
TEST_F(UnattendedStageTest, SilentOnlyAsASwitchOfItsOwn) {
    struct Case {
        std::string commandLine;
        bool silent;
    };
    const Case cases[] = {
        {"\"C:\\Tools/src\\Uninstall.exe\"", false},
        {"C:\\Tools/src\\Uninstall.exe", false},
        {"\"C:\\Tools\\Uninstall.exe\" /Sure", false},
        {"\"C:\\Tools\\Uninstall.exe\" x/S", false},
        {"\"C:\\Tools\\Uninstall.exe\" /S", true},
        {"\"C:\\Tools\\Uninstall.exe\"\t/s ", true},
        {"C:\\Tools/src\\Uninstall.exe /S", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        ResetMachine();
        sim::SetVersion(4, 0, VER_PLATFORM_WIN32_NT);
        sim::WriteFile("C:\\Tools\\Uninstall.exe", UninstallerFile(std::vector<uint8_t>(8, 0x90)));
        sim::SetModuleFile("C:\\Tools\\Uninstall.exe");
        sim::SetCommandLine(c.commandLine);
        sim::SignalEvent(OutcomeEvent('1', 0));
        EXPECT_EQ(Run(), 0u);
        const std::string told = " \"C:\\Tools\\Uninstall.exe\" U";
        EXPECT_EQ(sim::StartedCommands(),
                  std::vector<std::string>{"\"" + std::string(TempCopy) + "\"" + (c.silent ? " /S" : "") + told});
    }
}

// /S in the removal stage: no confirmation, no done box, no no-log box; the outcome is the exit
// code and the event that tells it.
TEST_F(UnattendedStageTest, SilentRemovalShowsNothing) {
    const std::vector<uint8_t> log = WriteLog({"Demo", "C:\\Demo", {"demo.exe"}, "", {}, {}});
    const std::vector<uint8_t> program = ProgramFile(log);
    // The log begins where the program's own headers end it: an earlier, smaller uninstaller
    // reads its log as well; behind headers that are damaged there is none.
    std::vector<uint8_t> earlier(6656, 0x90);
    StampProgramHeaders(earlier);
    earlier.insert(earlier.end(), log.begin(), log.end());
    std::vector<uint8_t> headless(UninstallerImageSize, 0x90);
    headless.insert(headless.end(), log.begin(), log.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        unsigned exitCode;
        std::string signalled;
        bool removed;
    };
    const Case cases[] = {
        {"whole log", program, 0, OutcomeEvent('1', 0), true},
        // Every entry is whole, only the last section's end is missing: all is removed, but the
        // log cannot vouch for it.
        {"cut log", std::vector<uint8_t>(program.begin(), program.end() - 1), 1603, OutcomeEvent('1', 2), true},
        {"no log", UninstallerProgram(), 1603, OutcomeEvent('1', 2), false},
        {"an earlier uninstaller's 6656 bytes", earlier, 0, OutcomeEvent('1', 0), true},
        {"damaged program headers", headless, 1603, OutcomeEvent('1', 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        sim::WriteFile("C:\\Demo\\demo.exe", "program");
        sim::WriteFile("C:\\Demo\\Uninstall.exe", program);
        sim::RegSet(HKEY_LOCAL_MACHINE, std::string(RemovalKey) + "Demo", "DisplayName", "Demo");
        sim::RegSet(HKEY_LOCAL_MACHINE, std::string(RemovalKey) + "Demo", "UninstallString", "C:\\Demo\\Uninstall.exe");
        sim::WriteFile(TempCopy, c.file);
        sim::SetModuleFile(TempCopy);
        sim::SetCommandLine(std::string("\"") + TempCopy + "\" /S" + TellsDemo);
        EXPECT_EQ(Run(), c.exitCode);
        EXPECT_TRUE(sim::Boxes().empty());
        EXPECT_EQ(sim::SignalledEvents(), std::vector<std::string>{c.signalled});
        EXPECT_EQ(sim::FolderExists("C:\\Demo"), !c.removed);
        EXPECT_EQ(sim::RegKeyExists(HKEY_LOCAL_MACHINE, std::string(RemovalKey) + "Demo"), !c.removed);
    }
}

}  // namespace

namespace {

using namespace uninstall_test;

using CopyNameTest = UninstallTest;

// A copy that still runs holds its file: the copy stage takes the next free name, schedules
// that one's deletion, and hears only the outcome of its own copy. With no name free it says so
// (not in a silent run) and starts nothing.
TEST_F(CopyNameTest, HeldCopiesAreNotReplaced) {
    struct Case {
        const char* name;
        int held;  // Uninst~1.exe .. Uninst~<held>.exe run
        std::string arguments;
        char digit;  // of the copy started; 0: none
        unsigned exitCode;
        size_t boxes;
    };
    const Case cases[] = {
        {"first name free", 0, "", '1', 1602, 0},
        {"first name held", 1, "", '2', 1602, 0},
        {"eight names held", 8, "", '9', 1602, 0},
        {"every name held", 9, "", 0, 1603, 1},
        {"every name held, silent", 9, " /S", 0, 1603, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        sim::SetVersion(4, 0, VER_PLATFORM_WIN32_NT);
        const std::vector<uint8_t> program = ProgramFile(WriteLog(EmptyProductLog()));
        sim::WriteFile("C:\\Demo\\Uninstall.exe", program);
        for (int i = 1; i <= c.held; ++i) {
            const std::string running = "C:\\WINDOWS\\TEMP\\Uninst~" + std::to_string(i) + ".exe";
            sim::WriteFile(running, "another product's copy");
            sim::HoldFile(running);
        }
        sim::SetModuleFile("C:\\Demo\\Uninstall.exe");
        sim::SetCommandLine("\"C:\\Demo\\Uninstall.exe\"" + c.arguments);
        // The removal that the running Uninst~1.exe does has told its outcome (it still
        // runs, deleting its Uninstall.exe); this one's copy declines.
        if (c.held) sim::SignalEvent(OutcomeEvent('1', 0));
        if (c.digit) sim::SignalEvent(OutcomeEvent(c.digit, 1));
        EXPECT_EQ(Run(), c.exitCode);
        EXPECT_EQ(sim::Boxes().size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(sim::Boxes()[0].text, "Cannot make a temporary copy.");
            EXPECT_EQ(sim::Boxes()[0].caption, "ERROR");
            EXPECT_EQ(sim::Boxes()[0].type, unsigned(MB_ICONERROR | MB_OK));
        }
        if (!c.digit) {
            EXPECT_TRUE(sim::StartedCommands().empty());
            EXPECT_TRUE(sim::DeleteAtRestart().empty());
            continue;
        }
        const std::string copy = std::string("C:\\WINDOWS\\TEMP\\Uninst~") + c.digit + ".exe";
        EXPECT_EQ(sim::ReadFile(copy), program);
        EXPECT_EQ(sim::StartedCommands(), std::vector<std::string>{"\"" + copy + "\"" + c.arguments + TellsDemo});
        EXPECT_EQ(sim::DeleteAtRestart(), std::vector<std::string>{copy});
        for (int i = 1; i <= c.held; ++i)
            EXPECT_EQ(sim::ReadFile("C:\\WINDOWS\\TEMP\\Uninst~" + std::to_string(i) + ".exe"),
                      std::vector<uint8_t>({'a', 'n', 'o', 't', 'h', 'e', 'r', ' ', 'p', 'r', 'o', 'd', 'u', 'c', 't', '\'',
                                            's', ' ', 'c', 'o', 'p', 'y'}));
    }
}

// With no name free the box speaks the install's language, read from the log behind the
// program before the box; English where there is no language block or no log to read.
TEST_F(CopyNameTest, TheNoCopyBoxSpeaksTheInstallsLanguage) {
    const Bytes log = WriteLog(EmptyProductLog());
    const Bytes block = WriteLogLanguageBlock(Marked("pl", 0x0415));
    const Bytes polish = Join({log, Bytes{uint8_t(LogLanguage)}, U32(uint32_t(block.size())), block});
    const Bytes cut(polish.begin(), polish.end() - 1);
    struct Case {
        const char* name;
        Bytes program;
        std::string mark;
    };
    const Case cases[] = {
        {"a Polish install", ProgramFile(polish), "[pl] "},
        {"no language block", ProgramFile(log), ""},
        {"a language block cut short", ProgramFile(cut), ""},
        {"no log", UninstallerProgram(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        sim::WriteFile("C:\\Demo\\Uninstall.exe", c.program);
        for (int i = 1; i <= 9; ++i) {
            const std::string running = "C:\\WINDOWS\\TEMP\\Uninst~" + std::to_string(i) + ".exe";
            sim::WriteFile(running, "another product's copy");
            sim::HoldFile(running);
        }
        sim::SetModuleFile("C:\\Demo\\Uninstall.exe");
        sim::SetCommandLine("\"C:\\Demo\\Uninstall.exe\"");
        EXPECT_EQ(Run(), 1603u);
        ASSERT_EQ(sim::Boxes().size(), 1u);
        EXPECT_EQ(sim::Boxes()[0].text, c.mark + "Cannot make a temporary copy.");
        EXPECT_EQ(sim::Boxes()[0].caption, c.mark + "ERROR");
        EXPECT_TRUE(sim::StartedCommands().empty());
    }
}

// The copy tells its outcome under its own digit, taken from its own name.
TEST_F(CopyNameTest, CopyTellsUnderItsOwnDigit) {
    const std::vector<uint8_t> program = ProgramFile(WriteLog(EmptyProductLog()));
    const std::string copy = "C:\\WINDOWS\\TEMP\\Uninst~3.exe";
    sim::WriteFile(copy, program);
    sim::SetModuleFile(copy);
    sim::SetCommandLine("\"" + copy + "\"" + TellsDemo);
    EXPECT_EQ(Run(), 1602u);
    EXPECT_EQ(sim::SignalledEvents(), std::vector<std::string>{OutcomeEvent('3', 1)});
}

}  // namespace

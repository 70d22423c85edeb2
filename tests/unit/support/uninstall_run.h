// Shared by the uninstaller's tests: a fresh simulated machine, the log builder of
// support/log_builder.h, and a run of the program to its exit.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/names.h"
#include "format/sizes.h"
#include "platform/sim/sim.h"
#include "tests/unit/support/log_builder.h"
#include "tests/unit/support/sim_machine.h"
#include "uninstall/uninstall.h"

namespace uninstall_test {

// Uninstall.exe as the install run writes it: the program part, then the log.
inline std::vector<uint8_t> ProgramFile(const std::vector<uint8_t>& log) { return UninstallerFile(log); }

constexpr char TempCopy[] = "C:\\WINDOWS\\TEMP\\Uninst~1.exe";
constexpr const char* RemovalKey = RemovalKeyPrefix;

// The outcome events of a removal whose copy is Uninst~<digit>.exe: removed, declined, not all
// removed.
inline std::string OutcomeEvent(char digit, int outcome) {
    return std::string("TarvexRemoval") + digit + char('0' + outcome);
}

// The shell's folders as Windows 95 has them (no all-users folders).
constexpr char DesktopFolder[] = "C:\\WINDOWS\\Desktop";
constexpr char StartMenuFolder[] = "C:\\WINDOWS\\Start Menu";
constexpr char ProgramsFolder[] = "C:\\WINDOWS\\Start Menu\\Programs";

class UninstallTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        SetFolders();
    }
    // A fresh machine again, for tests that run the program more than once.
    void ResetMachine() {
        sim::Reset(simRoot);
        SetFolders();
    }
    static void SetFolders() {
        sim::SetSpecialFolder(CSIDL_DESKTOPDIRECTORY, DesktopFolder);
        sim::SetSpecialFolder(CSIDL_STARTMENU, StartMenuFolder);
        sim::SetSpecialFolder(CSIDL_PROGRAMS, ProgramsFolder);
        sim::SetSpecialFolder(CSIDL_STARTUP, std::string(ProgramsFolder) + "\\StartUp");
        sim::SetSpecialFolder(CSIDL_PROGRAM_FILES, "C:\\Program Files");
    }

    // Runs the program to its ExitProcess and gives the exit code.
    static unsigned Run() { return RunToExit(RunUninstall, "RunUninstall"); }

    // The removal stage as the copy stage starts it: the temporary copy with " U".
    static unsigned RunRemoval(const std::vector<uint8_t>& programFile) {
        sim::WriteFile(TempCopy, programFile);
        sim::SetModuleFile(TempCopy);
        sim::SetCommandLine(std::string("\"") + TempCopy + "\" U");
        return Run();
    }
};

}  // namespace uninstall_test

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

class UninstallTest : public SimMachineTest {
protected:
    // A fresh machine again, for tests that run the program more than once.
    void ResetMachine() { sim::Reset(simRoot); }

    // Runs the program to its ExitProcess and gives the exit code.
    static unsigned Run() {
        try {
            RunUninstall();
        } catch (const sim::ProcessExit& exit) {
            return exit.code;
        }
        ADD_FAILURE() << "RunUninstall returned";
        return 99;
    }

    // The removal stage as the copy stage starts it: the temporary copy with " U".
    static unsigned RunRemoval(const std::vector<uint8_t>& programFile) {
        sim::WriteFile(TempCopy, programFile);
        sim::SetModuleFile(TempCopy);
        sim::SetCommandLine(std::string("\"") + TempCopy + "\" U");
        return Run();
    }
};

}  // namespace uninstall_test

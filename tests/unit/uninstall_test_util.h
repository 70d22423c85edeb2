// Shared by the uninstaller's tests: a fresh simulated machine, an uninstall log builder that
// remembers where each entry ends, and a run of the program to its exit.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/sizes.h"
#include "platform/sim/sim.h"
#include "tests/unit/support/sim_machine.h"
#include "uninstall/uninstall.h"

namespace uninstall_test {

// Builds log bytes; each call returns the offset just past what it added, so a test can
// tell whether an entry lies wholly inside a cut log.
struct LogBuilder {
    std::vector<uint8_t> bytes;

    size_t String(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return bytes.size();
    }
    size_t End() {
        bytes.push_back(0);
        return bytes.size();
    }
    // valueName: a name, "\1" for the default value, "" for none.
    size_t Registry(char disposition, HKEY root, const std::string& key, const std::string& valueName) {
        bytes.push_back(uint8_t(disposition));
        uint32_t r = uint32_t(reinterpret_cast<uintptr_t>(root));
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(r >> (8 * i)));
        String(key);
        return String(valueName);
    }
};

// Uninstall.exe as the install run writes it: the program part, then the log.
inline std::vector<uint8_t> ProgramFile(const std::vector<uint8_t>& log) {
    std::vector<uint8_t> file(UninstallerImageSize, 0x90);
    file.insert(file.end(), log.begin(), log.end());
    return file;
}

constexpr char TempCopy[] = "C:\\WINDOWS\\TEMP\\Uninst~1.exe";
constexpr char RemovalKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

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

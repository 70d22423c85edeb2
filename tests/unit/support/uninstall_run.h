// Shared by the uninstaller's tests: a fresh simulated machine, the log builder of
// support/log_builder.h, and a run of the program to its exit.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/names.h"
#include "format/program_end.h"
#include "format/sha256.h"
#include "format/sizes.h"
#include "platform/sim/sim.h"
#include "tests/unit/support/log_builder.h"
#include "tests/unit/support/sim_machine.h"
#include "uninstall/uninstall.h"

namespace uninstall_test {

// Uninstall.exe as the install run writes it: the program part, then the log.
inline std::vector<uint8_t> ProgramFile(const std::vector<uint8_t>& log) { return UninstallerFile(log); }

constexpr char TempCopy[] = "C:\\WINDOWS\\TEMP\\Uninst~1.exe";
// The end of the copy's command line when the installed Uninstall.exe is C:\Demo's: its path,
// then the removal stage's mark.
constexpr char TellsDemo[] = " \"C:\\Demo\\Uninstall.exe\" U";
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

    // The removal stage as the copy stage starts it: the temporary copy, told the installed
    // Uninstall.exe's path, with " U". By default that path is Uninstall.exe in the folder the
    // log names (none for a log without one).
    // Unless the test laid out the product's removal entry itself (or asks for none), the run
    // finds the one the install run writes: its UninstallString names that Uninstall.exe, its
    // LogDigest is the log's.
    enum class RemovalEntry { Written, AsLaidOut };
    static unsigned RunRemoval(const std::vector<uint8_t>& programFile, std::optional<std::string> original = {},
                               RemovalEntry entry = RemovalEntry::Written) {
        if (!original) original = UninstallerInLoggedFolder(programFile);
        if (entry == RemovalEntry::Written) WriteRemovalEntry(programFile, *original);
        sim::WriteFile(TempCopy, programFile);
        sim::SetModuleFile(TempCopy);
        std::string told = original->empty() ? "" : " \"" + *original + "\"";
        sim::SetCommandLine(std::string("\"") + TempCopy + "\"" + told + " U");
        return Run();
    }

    // The logged product's removal entry as the install run writes it, when it has no
    // UninstallString yet.
    static void WriteRemovalEntry(const std::vector<uint8_t>& programFile, const std::string& original) {
        size_t programEnd = 0;
        if (!FindProgramEnd(programFile.data(), programFile.size(), &programEnd)) return;
        UninstallLogReader reader(programFile.data() + programEnd, programFile.size() - programEnd);
        LogItem item;
        if (!reader.Next(&item) || !item.text[0]) return;
        const std::string key = std::string(RemovalKeyPrefix) + item.text;
        if (sim::RegGet(HKEY_LOCAL_MACHINE, key, "UninstallString")) return;
        sim::RegSet(HKEY_LOCAL_MACHINE, key, "UninstallString", "\"" + original + "\"");
        std::vector<uint8_t> digest(Sha256Size);
        Sha256(programFile.data() + programEnd, programFile.size() - programEnd, digest.data());
        sim::RegSetBytes(HKEY_LOCAL_MACHINE, key, LogDigestValueName, digest);
    }

    static std::string UninstallerInLoggedFolder(const std::vector<uint8_t>& programFile) {
        size_t programEnd = 0;
        if (!FindProgramEnd(programFile.data(), programFile.size(), &programEnd)) return "";
        UninstallLogReader reader(programFile.data() + programEnd, programFile.size() - programEnd);
        LogItem item;
        if (!reader.Next(&item) || !reader.Next(&item)) return "";
        std::string folder = item.text;
        if (!folder.empty() && folder.back() == '\\') folder.pop_back();
        return folder + "\\" + UninstallerFileName;
    }
};

}  // namespace uninstall_test

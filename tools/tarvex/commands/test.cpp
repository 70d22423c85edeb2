// test: a setup file installed, repaired and removed in a throwaway Wine prefix, with every
// check's outcome reported (wine_test/ does the work).
#include "tools/tarvex/commands/commands.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tools/tarvex/common/tool_files.h"
#include "tools/tarvex/wine_test/host_process.h"
#include "tools/tarvex/wine_test/setup_test.h"
#include "tools/tarvex/wine_test/wine_host.h"
#include "tools/tarvex/wine_test/wizard_walk.h"

namespace {

// ExitNoWine also stands for a missing screenshot program or walker. A run stopped by a signal
// returns none of these four.
constexpr int ExitPassed = 0, ExitFailed = 1, ExitUsage = 2, ExitNoWine = 3;

// What --wizard needs besides Wine: ImageMagick's import for the screenshots, the Windows-side
// walker installed beside setup.exe, and the shots folder (made when missing). ExitPassed when
// all are there.
int PrepareWizard(const TestCommandOptions& o, SetupTestOptions* options, std::ostream& err) {
    options->wizard = true;
    options->import = FindProgram("import");
    if (options->import.empty()) {
        err << "tarvex: --wizard takes its screenshots with ImageMagick's import, which is not in PATH "
               "(Debian package imagemagick)\n";
        return ExitNoWine;
    }
    options->walker = FindToolFile(WizardWalkerName);
    std::error_code ec;
    // The error_code overload makes a file that cannot be looked up count as missing instead of
    // throwing.
    if (!std::filesystem::is_regular_file(options->walker, ec)) {
        err << "tarvex: --wizard needs " << WizardWalkerName << ", which is not at " << options->walker
            << " (it is installed beside setup.exe)\n";
        return ExitNoWine;
    }
    // A failure here is not tested at once: absolute reuses ec, and the is_directory test below
    // catches a folder that could not be made.
    std::filesystem::create_directories(o.shots, ec);
    std::filesystem::path shots = std::filesystem::absolute(o.shots, ec);
    if (ec || !std::filesystem::is_directory(shots, ec) || access(shots.c_str(), W_OK) != 0) {
        err << "tarvex: --shots " << o.shots << ": not a folder that can be written\n";
        return ExitUsage;
    }
    options->shotsFolder = shots.string();
    return ExitPassed;
}

}  // namespace

// Messages go to err and the report alone to out, so the JSON form can be piped on. Every refusal
// before RunSetupTest returns without writing a report.
int TestCommand(const TestCommandOptions& o, std::ostream& out, std::ostream& err) {
    std::string hook;
    if (!o.hook.empty()) {
        hook = FindProgram(o.hook);
        if (hook.empty()) {
            err << "tarvex: --hook " << o.hook << ": no such program (or it is not executable)\n";
            return ExitUsage;
        }
        std::error_code ec;
        hook = std::filesystem::absolute(hook, ec).string();  // the hook runs in the prefix's folder
    }
    // Read before Wine is looked for, because the placement is chosen from the database's
    // extensions and the placement's win64 then decides what ProbeWineHost is asked for.
    Expected<SetupFileDatabase> database = ReadSetupFileDatabase(o.setupFile);
    if (!database) {
        err << "tarvex: " << database.Error().text << "\n";
        return ExitFailed;
    }
    SetupTestOptions options;
    std::string refusal;
    // Only Chosen goes on, with options.placement filled in. Refused counts as a usage error and
    // carries its own text in refusal; Damaged is the setup file's fault, so it returns
    // ExitFailed.
    switch (ChooseTestPlacement(database->view.tail.extensions, o.arch, o.scope, &options.placement, &refusal)) {
    case PlacementChoice::Chosen: break;
    case PlacementChoice::Refused: err << "tarvex: " << refusal << "\n"; return ExitUsage;
    case PlacementChoice::Damaged:
        err << "tarvex: " << o.setupFile << ": the product's placement block is damaged (setup.exe refuses to run it)\n";
        return ExitFailed;
    }
    WineHost host = ProbeWineHost(options.placement.win64);
    if (host.kind == WineHost::Missing) {
        err << "tarvex: Wine cannot run here: " << host.reason << "\n";
        return ExitNoWine;
    }
    if (o.wizard) {
        int code = PrepareWizard(o, &options, err);
        if (code != ExitPassed) return code;
    }
    // The reason is printed here although the run may still go on. A text from EnterEmulator is
    // why it failed; an empty one lets the command continue.
    if (host.kind == WineHost::Emulated) {
        err << "tarvex: " << host.reason << "\n";
        std::string why = EnterEmulator(host);
        if (!why.empty()) {
            err << "tarvex: Wine cannot run here: " << why << "\n";
            return ExitNoWine;
        }
    }
    // Must come before RunSetupTest, whose Stopped end is turned into an exit code through
    // StopSignal.
    CatchStopSignals();
    options.setupFile = o.setupFile;
    options.destination = o.destination;
    options.system = o.system;
    options.keep = o.keep;
    options.timeout = o.timeout;
    options.hook = hook;
    TestReport report;
    report.setupFile = o.setupFile;
    report.arch = options.placement.win64 ? "x64" : "x86";
    report.scope = ScopeWords(options.placement);
    report.system = o.system.empty() ? "Wine's default" : o.system;
    std::string problem;
    // Fills the rest of the report, whose heading fields are set above. Apart from Stopped and
    // WineMissing, every end goes on to the report, failed checks included.
    SetupTestEnd end = RunSetupTest(options, *database, host, &report, &problem);
    if (end == SetupTestEnd::Stopped) {
        err << "tarvex: stopped; every process and folder of the run has been ended and removed\n";
        // The shell's convention for a signal: SIGINT (2) gives 130, SIGTERM (15) gives 143.
        return 128 + StopSignal();
    }
    if (end == SetupTestEnd::WineMissing) {
        err << "tarvex: " << problem << "\n";
        return ExitNoWine;
    }
    if (o.json) WriteReportJson(report, out);
    else WriteReportText(report, out);
    if (!o.junit.empty()) {
        std::ofstream junit(o.junit, std::ios::binary | std::ios::trunc);
        WriteReportJUnit(report, junit);
        // One test covers every failure: a stream that did not open or lost a write stays failed,
        // and flush brings out errors still held in the buffer. An unwritten file returns
        // ExitFailed even when all checks held.
        if (!junit.flush()) {
            err << "tarvex: cannot write " << o.junit << "\n";
            return ExitFailed;
        }
    }
    if (!report.keptPrefix.empty()) err << "tarvex: the prefix is kept at " << report.keptPrefix << "\n";
    return report.AllHeld() ? ExitPassed : ExitFailed;
}

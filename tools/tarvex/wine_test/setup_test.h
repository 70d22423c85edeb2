// `tarvex test`'s run: a setup file installed, checked, repaired and removed in a throwaway
// Wine prefix, each step's checks written into a TestReport. The checks compare what the
// setup file's database says (files, shortcuts, registry records) with what the prefix holds
// afterwards, read from the Linux side: drive C's files byte for byte, the registry from the
// prefix's .reg files, each shortcut's .lnk file.
#pragma once
#include <string>

#include "tools/tarvex/setup_file/database.h"
#include "tools/tarvex/wine_test/test_placement.h"
#include "tools/tarvex/wine_test/test_report.h"
#include "tools/tarvex/wine_test/wine_host.h"

struct SetupTestOptions {
    std::string setupFile;
    std::string destination;   // /D= for the install, "" for the setup file's own
    TestPlacement placement;   // the machine, the scope and where the checks look
    std::string system;        // the Windows version Wine reports, "" for Wine's own
    bool keep = false;
    double timeout = 300;      // seconds for each step
    std::string hook;          // a host program run at each phase (HookPhases), "" for none
    // --wizard: the install through the wizard, page by page, each page's screenshot into
    // shotsFolder (which exists), taken with ImageMagick's `import` at that path; walker is
    // the host path of wizard_walker.exe (wizard_walk.h).
    bool wizard = false;
    std::string shotsFolder, import, walker;
};

// The phases at which the hook runs: after the setup file is placed in the prefix, and after
// each step's program before its checks.
inline constexpr const char* HookPhases[] = {"before-install", "after-install", "after-repair", "after-uninstall"};

enum class SetupTestEnd {
    Ran,          // the report says how it went
    WineMissing,  // Wine cannot run here (problem says why)
    Stopped,      // a stop signal came; everything started has been ended
};

// Runs the whole test on a setup file read with ReadSetupFileDatabase.
SetupTestEnd RunSetupTest(const SetupTestOptions& options, const SetupFileDatabase& database, const WineHost& host,
                          TestReport* report, std::string* problem);

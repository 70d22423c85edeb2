// `tarvex test --wizard`: the setup program's wizard walked page by page inside the prefix by
// wizard_walker.exe (walker/wizard_walker.cpp, installed beside setup.exe), which waits on
// each page while the Linux side takes a screenshot of the display. The walker tells each page
// in a file `wizard-N.page` of the prefix's work folder and waits for `wizard-N.shot`; at its
// end it writes `wizard.end`.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/tarvex/wine_test/wine_prefix.h"

// The walker's program name, in share/tarvex/ beside setup.exe (common/tool_files.h).
inline constexpr char WizardWalkerName[] = "wizard_walker.exe";

struct WizardPage {
    std::string name;     // welcome, licence, destination, ready, installing, finished,
                          // message box, restart prompt
    std::string title;    // the page's title (a box's text)
    std::string shot;     // the PNG's path
    std::string problem;  // why the screenshot was not taken, "" when it was
};

struct WizardWalk {
    ProgramRun run;  // the walker's own run
    std::vector<WizardPage> pages;
    bool finished = false;  // the wizard reached its finished page and the program ended
    uint32_t exitCode = 0;  // the setup program's, when finished
    std::string stoppedOn;  // else the page it stopped on
    std::string reason;     // and why, in words
};

// Walks the wizard of the setup command line (a Windows command line; the walker lies in the
// prefix at `walker`, a Windows path), with each screenshot into shotsFolder (a host folder
// that exists) as NN-PAGE.png. `seconds` bounds the walk.
WizardWalk WalkWizard(WinePrefix& prefix, const std::string& walker, const std::string& commandLine,
                      const std::string& shotsFolder, const std::string& import, double seconds);

// ---- the walker's files (pure; WalkWizard reads them)

// A page file ("NAME\r\nTITLE\r\n"): false when it is not one.
bool ReadWizardPage(const std::string& text, WizardPage* page);
// The end file ("finished CODE" or "stopped PAGE: REASON") into the walk: false when it is
// neither.
bool ReadWalkEnd(const std::string& text, WizardWalk* walk);
// The screenshot's file name of the page with this number (from 1): "01-welcome.png"; a
// name's blanks become dashes.
std::string ShotFileName(size_t number, const std::string& pageName);

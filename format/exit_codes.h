// The exit codes of setup.exe and Uninstall.exe, as Windows installers report them to the
// program that started them. Freestanding.
#pragma once
#include <stdint.h>

enum ExitCode : uint32_t {
    ExitSuccess = 0,            // installed; removed
    ExitDiskFull = 112,         // setup: not enough space on the destination's drive
    ExitCancelled = 1602,       // the user cancelled, or said No to the removal
    ExitFailed = 1603,          // damaged database or log, no memory, unusable folder, items left
                                // out or not removed
    ExitAlreadyRunning = 1618,  // setup: another copy of setup shows its splash
    ExitOtherVersion = 1638,    // setup: a newer version of the product is installed and the
                                // database refuses to install over it
    ExitUnsupported = 1633,     // setup: this system is not supported
    ExitRestartStarted = 1641,  // setup: installed, and the restart was started
    ExitRestartNeeded = 3010,   // setup: installed; a restart is needed and was not done
};

// The setup program's frame: the single-instance test, the splash screen while the loader
// thread works, the report of a failed load, the wizard, the restart prompt and the exit.
#pragma once
#include "platform/platform.h"

// The program's entry routine: reads the command line (/S, /D=, /LOG=), runs silently or
// with splash and wizard, and ends the process with the run's ExitCode.
[[noreturn]] void RunSetup();

// Window procedure of both shell windows (class "Tarvexsetup"): counts the splash timer's
// ticks and closes the splash at the first tick from the fourth on at which the loader is done.
LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Entry point of setup.exe: no C runtime, so the process starts here.
#include "setup/shell/shell.h"

extern "C" void __stdcall ProgramEntry() { RunSetup(); }

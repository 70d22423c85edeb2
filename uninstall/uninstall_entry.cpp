// Entry point of Uninstall.exe: no C runtime, so the process starts here.
#include "platform/platform.h"
#include "uninstall/uninstall.h"

extern "C" void __stdcall ProgramEntry() { RunUninstall(); }

// Where Wine's programs can run on this machine, as the project's own Wine tier finds it out:
// natively, or, on a kernel that runs no 32-bit programs, through a static qemu-i386 of
// release 10 or later that binfmt_misc starts for every i386 program inside a private user
// and mount namespace of this process (nothing outside it changes, nothing is left behind).
//
// TARVEX_E2E_EMULATE=1 asks for the emulator where the kernel would run the programs itself;
// TARVEX_I386_EMULATOR set says this process already runs inside such a namespace.
#pragma once
#include <string>

struct WineHost {
    enum Kind { Native, Emulated, Missing } kind = Missing;
    std::string reason;      // in words: why it is so
    std::string emulator;    // Emulated: the qemu-i386 to register
    std::string wine;        // the wine program, the wineserver and Xvfb found in PATH
    std::string wineserver;
    std::string xvfb;
};

// What this machine offers; for x64 (`win64`) the 64-bit loader must be there too.
WineHost ProbeWineHost(bool win64);

// Emulated only: makes this process's namespace in which binfmt_misc sends i386 programs to
// the emulator. Must be called while the process has one thread. "" on success, else why not.
std::string EnterEmulator(const WineHost& host);

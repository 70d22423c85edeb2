// What the shell, the loader, the wizard and the install run hand each other. The loader fills
// the shell's one SetupDatabase on its thread and publishes LoadStatus last; from then on the
// shell hands that SetupDatabase on: to the wizard (through DialogBoxParamA's parameter), and
// the wizard to the install run.
#pragma once
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/sizes.h"
#include "format/uninstall_log.h"
#include "platform/platform.h"

// setup.exe's exit codes, as Windows installers report them to the program that started them.
enum SetupExitCode : uint32_t {
    ExitInstalled = 0,
    ExitDiskFull = 112,         // not enough space on the destination's drive
    ExitCancelled = 1602,       // the user cancelled
    ExitFailed = 1603,          // damaged database, no memory, unusable folder, files left out
    ExitAlreadyRunning = 1618,  // another copy of setup shows its splash
    ExitUnsupported = 1633,     // this system is not supported
    ExitRestartStarted = 1641,  // installed, and the restart was started
    ExitRestartNeeded = 3010,   // installed; a restart is needed and was not done
};

// /S: the run shows no window and no box; what a box would say goes to the run log and the
// exit code.
extern bool SilentRun;

enum LoadStatus : uint8_t {
    LoadPending = 0,
    LoadOk = 1,
    LoadUnsupportedOs = 253,
    LoadOutOfMemory = 254,
    LoadDatabaseDamaged = 255,
};

// Set once by the loader thread as its very last act (release), read by the user-interface
// thread (acquire); nothing of the loader's SetupDatabase is touched before it reads non-zero.
LoadStatus ReadLoadStatus();
void PublishLoadStatus(LoadStatus status);

// The decoded database and what the loader read from it. Filled by LoadDatabase
// (setup/database/loader.h); the header texts point into the image.
struct SetupDatabase {
    uint8_t* image = nullptr;
    uint32_t size = 0;
    // A bounded reader over the whole image: the loader leaves it at the first FileRecord,
    // the install run at FinishText, where the finished page reads it.
    ByteReader records;

    const char* windowTitle = nullptr;
    const char* productName = nullptr;
    const char* welcomeText = nullptr;
    const char* licenceText = nullptr;
    bool licencePresent = false;

    // The install folder: the loader's default (or destinationOverride), then the text of the
    // wizard's destination edit as the wizard last read it.
    char destination[PathBufferSize] = {};
    // Set by the shell before loading (setup.exe's /D=): the loader takes it in place of the
    // default destination.
    const char* destinationOverride = nullptr;

    // The uninstall log, ProductName already in it; the install run appends the rest.
    UninstallLogWriter log;

    // The running system's version, as the loader asked for it (the shell's restart needs it).
    OSVERSIONINFOA osVersion = {};
};

// Called by the install run before each file is written, with its path and where its data
// begins in the image of `total` bytes; null (a silent run): nothing is shown.
extern void (*InstallProgress)(const char* path, uint32_t done, uint32_t total);

// Set by the install run: null after a run that was Done; after an Incomplete one, the one text
// that tells what is missing (the box after the run showed it; the finished page shows it in
// place of FinishText).
extern const char* InstallShortfall;

// A scratch buffer for one text at a time: each routine that uses it fills it before reading
// it, and none reads what another routine left in it.
extern char ScratchText[PathBufferSize];

// A string value of an open key into `text` (PathBufferSize bytes), always terminated: "" when
// it cannot be read (the query leaves no defined text on failure), cut to PathBufferSize - 1
// characters when it is stored without its terminator.
void ReadTextValue(HKEY key, const char* name, char* text);

// Host tests run the program many times in one process: back to LoadPending, an empty
// ScratchText, no shortfall and an interactive run.
void ResetSetupState();

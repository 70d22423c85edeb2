// What the shell, the loader, the wizard and the install run hand each other. The loader fills
// the shell's one SetupDatabase on its thread and publishes LoadStatus last; from then on the
// shell hands that SetupDatabase on: to the wizard (through DialogBoxParamA's parameter), and
// the wizard to the install run. What else one run of the program keeps is ThisRun.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/exit_codes.h"
#include "format/layout.h"
#include "format/sizes.h"
#include "format/uninstall_log.h"
#include "platform/platform.h"
#include "setup/placement/placement.h"

enum LoadStatus : uint8_t {
    LoadPending = 0,
    LoadOk = 1,
    LoadNeeds64Bit = 252,    // a 64-bit product on 32-bit Windows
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
    // A bounded reader over the whole image, which the loader leaves at the first FileRecord:
    // the install run walks the record lists through it.
    ByteReader records;

    const char* windowTitle = nullptr;
    const char* productName = nullptr;
    const char* welcomeText = nullptr;
    const char* licenceText = nullptr;
    const char* destinationSpec = "";  // the header's, for the default destination
    const char* destinationRest = "";  // its text behind the code byte, in UTF-8
    bool licencePresent = false;

    // The loader's one pass over the file list: the files' total and the longest path.
    FileListSummary fileList;
    // Everything behind the registry list; empty when a list runs past the image's end (the
    // install run then stops there and says the database is damaged).
    DatabaseTail tail;

    // The install folder in UTF-8: the loader's default (or destinationOverride), then the text
    // of the wizard's destination edit as the wizard last read it.
    char destination[NameBufferSize] = {};
    // Set by the shell before loading (setup.exe's /D=): the loader takes it in place of the
    // default destination.
    const char* destinationOverride = nullptr;
    // Set by the shell before loading (/ALLUSERS, /CURRENTUSER): the scope a product that offers
    // either takes; ScopeUnset without a switch.
    uint8_t scopeRequest = ScopeUnset;
    // Set by the shell before loading (/LANG=): the language code asked for; "" for none.
    const char* languageRequest = "";
    // Where this run installs (setup/placement/placement.h), as the loader read it.
    RunPlacement placement;

    // The uninstall log, ProductName already in it; the install run appends the rest.
    UninstallLogWriter log;

    // The running system's version, as the loader asked for it (the shell's restart needs it).
    OSVERSIONINFOA osVersion = {};
};

// The state of one run of setup.exe besides its database, in one place.
struct SetupRun {
    // Published by the loader (see ReadLoadStatus).
    uint8_t loadStatus = LoadPending;
    // /S: the run shows no window and no box; what a box would say goes to the run log and the
    // exit code.
    bool silent = false;

    // The splash: the owner window of the shell's windows and the timer's ticks so far.
    HWND splashOwner = nullptr;
    uint32_t splashTicks = 0;

    // The installed copy's uninstall log, read when the installed product was found; null when
    // there is none or it was carried forward already ("" of length 0 for one that could not
    // be read: it is carried forward as a damaged one, not at all).
    const uint8_t* installedLog = nullptr;
    size_t installedLogLength = 0;

    // Called by the install run before each file is written, with its path and where its data
    // begins in the image of `total` bytes; null (a silent run): nothing is shown.
    void (*installProgress)(const char* path, uint32_t done, uint32_t total) = nullptr;
    // What the install run left out: files that could not be created or written whole,
    // shortcuts and group folders, registry records.
    uint32_t failedFiles = 0, leftOutLinks = 0, leftOutValues = 0;
    // Set by the install run: null after a run that was Done; after an Incomplete one, the one
    // text that tells what is missing (the box after the run showed it; the finished page shows
    // it in place of FinishText).
    const char* shortfall = nullptr;

    // A scratch buffer for one text at a time: each routine that uses it fills it before
    // reading it, and none reads what another routine left in it.
    char scratchText[NameBufferSize] = {};
};
extern SetupRun ThisRun;

// Back to a fresh run: host tests run the program many times in one process.
void ResetSetupRun();

// A string value of an open key into `text` (PathBufferSize bytes), always terminated: "" when
// it cannot be read (the query leaves no defined text on failure), cut to PathBufferSize - 1
// characters when it is stored without its terminator.
void ReadTextValue(HKEY key, const char* name, char* text);

// The setup program's single-instance state that more than one part reads or writes. Each
// name is the one the program's description uses.
#pragma once
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/sizes.h"
#include "format/uninstall_log.h"
#include "platform/platform.h"

enum LoadStatusValue : uint8_t {
    LoadPending = 0,
    LoadOk = 1,
    LoadUnsupportedOs = 253,
    LoadOutOfMemory = 254,
    LoadDatabaseDamaged = 255,
};

// Set once by the loader thread as its very last act (release), read by the user-interface
// thread (acquire); nothing else of the loader's is touched before it reads non-zero.
uint8_t ReadLoadStatus();
void PublishLoadStatus(uint8_t status);

// The decoded image and the one read position in it. DatabaseCursor is a bounded reader over
// the whole image: the loader leaves it at the first FileRecord, the install run at FinishText.
extern uint8_t* SetupDatabase;
extern uint32_t UnpackedSize;
extern ByteReader DatabaseCursor;

// Header strings, in place in the image.
extern const char* WindowTitle;
extern const char* ProductName;
extern const char* WelcomeText;
extern const char* LicenceText;
extern uint8_t LicencePresent;

extern OSVERSIONINFOA OsVersionInfo;
extern char DestinationPath[PathBufferSize];
extern char ScratchText[PathBufferSize];
extern UninstallLogWriter UninstallLog;

// Set to 1 by the wizard when it is finished and the database asks for a restart; the shell
// offers the restart after the wizard.
extern uint8_t RestartRequested;

// The wizard's destination edit: the install run reads the install folder from it.
extern HWND DestinationEdit;

// Routines that one part calls in another.
void LoadDatabase();      // setup/database: the loader thread's work
// setup/install: the install run, from the ready page. true: it ended on the finished page;
// false: the install folder could not be used, the user was told, nothing was installed and
// the wizard stays on the ready page (setup/install/install.h).
bool RunInstall();
void ShowFinishedPage();  // setup/wizard: the install run's last step

// Host tests run the program many times in one process: this puts every piece of state above
// back to its start value.
void ResetSetupState();

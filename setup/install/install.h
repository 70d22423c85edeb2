// The install run's own state and helpers; RunInstall itself is declared in setup/state.h.
//
// bool RunInstall(): true when the run went through and ended by entering the finished page
// (ShowFinishedPage). false when the install folder could not be made the current folder: the
// run has told the user in a message box, written nothing (no file, no log item, no registry
// value) and left DatabaseCursor where it was, so the wizard simply stays on the ready page and
// the user can go back and choose another folder; RunInstall may then be called again.
#pragma once
#include <stdint.h>

#include "format/sizes.h"

enum GroupFolderStateValue : uint8_t {
    GroupFolderNone = 0,     // no program group folder made yet
    GroupFolderMaking = 1,   // a group record is being processed
    GroupFolderMade = 2,     // GroupFolderText holds the group folder's path and a backslash
};

extern uint8_t GroupFolderState;
extern char GroupFolderText[PathBufferSize];
extern char LinkTargetText[PathBufferSize];

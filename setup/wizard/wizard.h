// The wizard dialog: its procedure and the exit confirmation.
#pragma once
#include <stdint.h>

#include "setup/wizard/controls.h"

extern const char ExitConfirmationText[];
extern const char ExitConfirmationCaption[];

// Opened with a WizardSession* as its WM_INITDIALOG parameter.
INT_PTR CALLBACK WizardDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

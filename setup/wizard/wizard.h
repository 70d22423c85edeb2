// The wizard dialog: its procedure.
#pragma once
#include <stdint.h>

#include "setup/wizard/controls.h"

// Opened with a WizardSession* as its WM_INITDIALOG parameter.
INT_PTR CALLBACK WizardDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

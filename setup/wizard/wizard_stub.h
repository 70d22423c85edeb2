// Placeholder for the wizard's dialog procedure until the wizard itself is in place.
#pragma once
#include "platform/platform.h"

INT_PTR CALLBACK WizardDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

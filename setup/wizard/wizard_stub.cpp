// Placeholder wizard: ends the dialog as soon as it is made.
#include "setup/wizard/wizard_stub.h"

INT_PTR CALLBACK WizardDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) EndDialog(dialog, 0);
    return FALSE;
}

#include "setup/wizard/destination.h"

#include "platform/wide/wide.h"

#include "setup/install/destination_rule.h"
#include "setup/language/language.h"
#include "setup/wizard/controls.h"

void ValidateDestination() {
    SetupDatabase& database = *Session->database;
    GetWindowTextU(DestinationEdit, database.destination, NameBufferSize);
    EnableWindow(NextButton, DestinationUsable(database));
}

void BrowseForDestination() {
    if (!BrowseForFolderU(WizardWindow, RunTextUtf8(TextBrowseTitle), BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_EDITBOX,
                          BrowseCallback, ThisRun.scratchText, NameBufferSize))
        return;
    // Runs ValidateDestination through the edit's change notification.
    SetWindowTextU(DestinationEdit, ThisRun.scratchText);
}

static void PlaceAtBottom(HWND window, int x, int y, int width, int height) {
    SetWindowPos(window, HWND_BOTTOM, x, y, width, height, 0);
}

// Lays the browser out at a fixed place beside the wizard. Each placement also moves the
// window to the bottom of the stacking order, which is how the second "Static" and "Button"
// searches find the windows not yet placed.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM) {
    if (message != BFFM_INITIALIZED) return 0;
    POINT anchor = {84, 9};
    ClientToScreen(WizardWindow, &anchor);
    PlaceAtBottom(browser, anchor.x, anchor.y, 324, 318);
    PlaceAtBottom(FindWindowExA(browser, nullptr, "SysTreeView32", nullptr), 13, 50, 293, 157);
    // The title is found by its text, in UTF-16 on the NT family: in every script.
    PlaceAtBottom(FindChildByTextU(browser, RunTextUtf8(TextBrowseTitle)), 14, 17, 310, 20);
    PlaceAtBottom(FindWindowExA(browser, nullptr, "Edit", nullptr), 62, 219, 244, 22);
    HWND label = FindWindowExA(browser, nullptr, "Static", nullptr);
    PlaceAtBottom(label, 14, 222, 40, 22);
    SetRunText(label, TextBrowseFolderLabel);
    PlaceAtBottom(FindWindowExA(browser, nullptr, "Button", nullptr), 145, 253, 75, 24);
    PlaceAtBottom(FindWindowExA(browser, nullptr, "Button", nullptr), 231, 253, 75, 24);
    return 0;
}

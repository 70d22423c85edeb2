#include "setup/wizard/destination.h"

#include "setup/install/install.h"
#include "setup/wizard/controls.h"

const char BrowseTitle[] = "Select Destination Directory";

static char RootText[4];

// Characters that Windows forbids in file names (the colon is handled apart).
static bool Forbidden(char c) {
    static const char forbidden[] = "\"*/<>?|";
    for (const char* f = forbidden; *f; ++f)
        if (*f == c) return true;
    return false;
}

// A folder on an existing drive, from its root (X:\), with no forbidden character and no
// colon but the drive's, short enough that every file of the product (and Uninstall.exe) can
// be named inside it within 259 characters.
static BOOL Usable(const SetupDatabase& database, const char* folder, int length) {
    if (length < 3) return FALSE;
    if (size_t(length) + 1 + LongestInstalledPath(database.records) >= PathBufferSize) return FALSE;
    lstrcpynA(RootText, folder, sizeof RootText);
    if (GetDriveTypeA(RootText) < DRIVE_REMOVABLE) return FALSE;
    if (folder[1] != ':' || folder[2] != '\\') return FALSE;
    bool colon = false;
    for (const char* p = folder; *p; ++p) {
        if (*p == ':') {
            if (colon) return FALSE;
            colon = true;
        } else if (Forbidden(*p)) {
            return FALSE;
        }
    }
    return TRUE;
}

void ValidateDestination() {
    char* folder = Session->database->destination;
    int length = GetWindowTextA(DestinationEdit, folder, int(PathBufferSize));
    EnableWindow(NextButton, Usable(*Session->database, folder, length));
}

bool DestinationUsable(const SetupDatabase& database) {
    return Usable(database, database.destination, lstrlenA(database.destination));
}

void BrowseForDestination() {
    BROWSEINFOA request;
    request.hwndOwner = WizardWindow;
    request.pidlRoot = nullptr;
    request.pszDisplayName = nullptr;
    request.lpszTitle = BrowseTitle;
    request.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_EDITBOX;
    request.lpfn = BrowseCallback;
    request.lParam = 0;
    request.iImage = 0;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&request);
    if (!chosen) return;
    if (!SHGetPathFromIDListA(chosen, ScratchText)) return;
    // Runs ValidateDestination through the edit's change notification.
    SetWindowTextA(DestinationEdit, ScratchText);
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
    PlaceAtBottom(FindWindowExA(browser, nullptr, nullptr, BrowseTitle), 14, 17, 310, 20);
    PlaceAtBottom(FindWindowExA(browser, nullptr, "Edit", nullptr), 62, 219, 244, 22);
    HWND label = FindWindowExA(browser, nullptr, "Static", nullptr);
    PlaceAtBottom(label, 14, 222, 40, 22);
    SetWindowTextA(label, "Folder:");
    PlaceAtBottom(FindWindowExA(browser, nullptr, "Button", nullptr), 145, 253, 75, 24);
    PlaceAtBottom(FindWindowExA(browser, nullptr, "Button", nullptr), 231, 253, 75, 24);
    return 0;
}

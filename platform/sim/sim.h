// The simulated Windows machine behind the host build's windows.h. Tests configure it before
// running program code and inspect it afterwards. Drive letters map to host folders under
// one root; the registry lives in memory. Everything is reset by sim::Reset.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/windows.h"

namespace sim {

// ExitProcess on the host: thrown so that a test can see the code and go on.
struct ProcessExit {
    unsigned code;
};

struct ShownBox {
    std::string text;
    std::string caption;
    unsigned type = 0;
    bool owned = false;  // an owner window was given
};

struct Shortcut {
    std::string linkPath;
    std::string target;
    std::string iconPath;
    int iconIndex = -1;
    // As set; "" when never set.
    std::string arguments, workingFolder, description;
};

// Fresh machine: drive C: maps to hostRoot/C (created), a registry of the keys HKCU\Software
// and HKLM\Software\Classes only (every Windows registry has them), version 4.0 on
// the Windows 95 platform... set by the test as needed. Folders: C:\WINDOWS, C:\WINDOWS\TEMP\.
void Reset(const std::string& hostRoot);

// Host folder that a drive letter maps to (created), making the drive exist (DRIVE_FIXED).
std::string AddDrive(char letter, unsigned driveType = DRIVE_FIXED);
// A root that GetDriveTypeA reports with the given type but that has no folder behind it.
void SetDriveType(char letter, unsigned driveType);
// What GetDiskFreeSpaceA reports for a drive: its free clusters of `clusterBytes` bytes (4096
// by default; a drive not set has 1 GiB free). The files written do not change it.
void SetFreeClusters(char letter, uint32_t freeClusters, uint32_t clusterBytes = 4096);
// Host path for a Windows path (absolute, or relative to the current folder).
std::string HostPath(const std::string& windowsPath);
std::string CurrentDirectory();

// Files, by Windows path.
void WriteFile(const std::string& windowsPath, const std::vector<uint8_t>& bytes);
void WriteFile(const std::string& windowsPath, const std::string& bytes);
std::optional<std::vector<uint8_t>> ReadFile(const std::string& windowsPath);
bool FileExists(const std::string& windowsPath);
bool FolderExists(const std::string& windowsPath);
void MakeFolder(const std::string& windowsPath);  // with its parents
// Folders that CreateDirectoryA / SetCurrentDirectoryA must fail for (by Windows path).
void DenyFolder(const std::string& windowsPath);
// Files that _lcreat must fail for (by Windows path, absolute).
void DenyFile(const std::string& windowsPath);
// A file that another (running) program holds open without sharing: it can be neither deleted,
// replaced, copied over nor created anew. With `refusals`, only the next that many _lcreat calls
// fail and the program then lets go; without, it holds the file until ReleaseFile.
void HoldFile(const std::string& windowsPath, int refusals = -1);
void ReleaseFile(const std::string& windowsPath);
// Every CreateDirectoryA call, in order, with the path as passed.
const std::vector<std::string>& CreatedFolderCalls();

// The running program.
void SetModuleFile(const std::string& windowsPath);
void SetCommandLine(const std::string& commandLine);
void SetResource(int type /* 0 = named "FILE" */, int id, const std::vector<uint8_t>& bytes);
void SetVersion(unsigned major, unsigned minor, unsigned platform, unsigned build = 0);
void SetWindowsFolder(const std::string& windowsPath);
void SetTempFolder(const std::string& windowsPathWithBackslash);
// Whether GetProcAddress finds GetLongPathNameA in kernel32, as from Windows 98 and NT 4.0 on
// (true after Reset); false: Windows 95, which lacks it. GetLongPathNameA gives each part of
// an existing path as the folder holds it (compared without regard to case), and takes for a
// short name the first six characters of a long one, upper case, "~1" and the extension's first
// three (PROGRA~1 for Program Files).
void SetLongPathNames(bool present);

// Heaps: allocation number n (counting from 1, from now on) fails; 0 turns it off. A block
// larger than 2 GiB - 1 never can be had, as in a 32-bit process; a block taken without
// HEAP_ZERO_MEMORY holds the byte 0xCD throughout.
void FailAllocation(int n);
// Every allocation larger than this many bytes fails (0: no limit).
void LimitAllocation(size_t bytes);
int LiveHeaps();

// 64-bit Windows running the 32-bit program (IsWow64Process says so, RegDeleteKeyExA exists):
// a key under HKLM\Software opened or created from the root without KEY_WOW64_64KEY is the
// one under HKLM\Software\WOW6432Node, as the 32-bit view redirects it (the test API below
// takes paths as they are stored, the 32-bit view's with WOW6432Node in them).
void SetWow64(bool wow64);
// What IsUserAnAdmin says (true on a fresh machine).
void SetAdministrator(bool administrator);
// The user's languages: GetUserDefaultLangID's (0x0409 on a fresh machine) and
// GetUserDefaultUILanguage's, which GetProcAddress finds only when it is not 0 (a fresh machine
// has none, as Windows 95, 98 and NT 4.0).
void SetUserLanguages(LANGID langId, LANGID uiLanguage);

// Registry. Roots by their predefined handles; paths are compared without regard to case.
void RegSet(HKEY root, const std::string& key, const std::string& name, const std::string& value);
std::optional<std::string> RegGet(HKEY root, const std::string& key, const std::string& name);
bool RegKeyExists(HKEY root, const std::string& key);
// A REG_BINARY value, and any value's bytes as stored.
void RegSetBytes(HKEY root, const std::string& key, const std::string& name, const std::vector<uint8_t>& bytes,
                 DWORD type = REG_BINARY);
std::optional<std::vector<uint8_t>> RegGetBytes(HKEY root, const std::string& key, const std::string& name);
// A value's type (REG_SZ, REG_DWORD...), as the last write gave it.
std::optional<DWORD> RegGetType(HKEY root, const std::string& key, const std::string& name);
void RegMakeKey(HKEY root, const std::string& key);
// Keys that can be neither opened nor created (nor deleted).
void RegDenyKey(HKEY root, const std::string& key);
// Keys that open for reading only, as HKLM's are for a user who is not an administrator: an
// open that asks for more than KEY_READ is denied.
void RegReadOnlyKey(HKEY root, const std::string& key);
int OpenKeyHandles();
// Files opened with _lopen or _lcreat and not yet closed.
int OpenFiles();

// Called with the operation's name at the start of each file, heap, version, registry-read and
// Windows-folder operation (GetModuleFileNameA, _lopen, GetFileSize, HeapCreate, HeapAlloc,
// HeapReAlloc, _llseek, _hread, _lclose, HeapDestroy, GetVersionExA, RegOpenKeyExA,
// RegQueryValueExA, RegCloseKey, GetWindowsDirectoryA): lets a test see the order of the
// calls and the program's state at each. Cleared by Reset.
void SetCallHook(std::function<void(const char* operation)> hook);

// Message boxes: answers are taken in order; with none queued a box answers IDOK (IDNO for a
// Yes/No box, IDCANCEL for a Retry/Cancel box).
void QueueAnswer(int answer);
const std::vector<ShownBox>& Boxes();

// What the programs started or scheduled.
const std::vector<std::string>& StartedCommands();      // WinExec
// ShellExecuteA's files, each as a full path: a relative one taken from the current folder.
const std::vector<std::string>& ShellExecuted();
const std::vector<std::string>& DeleteAtRestart();      // MoveFileExA with DELAY_UNTIL_REBOOT
bool RestartRequested();                                // ExitWindowsEx(EWX_REBOOT)
// Named events (CreateEventA, SetEvent): they live with the machine, so that one program run
// can signal what a later run waits for. WaitForMultipleObjects gives the first signalled
// one of its handles, or WAIT_FAILED when none is (a real wait would never end).
void SignalEvent(const std::string& name);
std::vector<std::string> SignalledEvents();  // in order of name
// Every DeleteFileA call, in order, with the path as passed.
const std::vector<std::string>& DeleteFileCalls();

// Shell folders and links (CSIDL values).
void SetSpecialFolder(int csidl, const std::string& windowsPath);
const std::vector<Shortcut>& Shortcuts();
// CoCreateInstance of the link object fails, or its IPersistFile cannot be had.
void FailShellLink(bool create, bool persist);
// The component-library and link-object calls, in order: "CoInitialize", "CoCreateInstance",
// "QueryInterface(IPersistFile)", "SetPath", "SetIconLocation", "Save", "Release(IPersistFile)",
// "Release(IShellLinkA)", "CoUninitialize" (each as made, also when it fails).
const std::vector<std::string>& ShellCalls();


// ---- Windows and dialogs (sim_ui.cpp)

// One control of a dialog template, as the template gives it.
struct DialogControl {
    int id = -1;
    std::string className;  // "Static", "Button", "Edit"
    std::string text;
    bool visible = true;
    bool disabled = false;
    bool multiline = false;  // a multi-line edit sends no EN_CHANGE when its text is set
    bool checkbox = false;   // an automatic check box: a click toggles its check
    int x = 0, y = 0, width = 0, height = 0;
};
// The controls that DialogBoxParamA / OpenDialog create for a template id.
void SetDialogTemplate(int templateId, const std::vector<DialogControl>& controls);
// Creates the dialog from its template and sends WM_INITDIALOG; the dialog stays open so that
// the test can work it. DialogBoxParamA does the same, then runs the modal driver.
HWND OpenDialog(int templateId, DLGPROC proc, LPARAM parameter = 0);
// What DialogBoxParamA runs while its dialog is open (the user's part); without one, or when
// the driver leaves the dialog open, DialogBoxParamA returns -1.
void SetModalDriver(std::function<void(HWND dialog)> driver);
bool DialogEnded(HWND dialog);
// The splash's end: the code of the last PostQuitMessage (-1 when none), the timers stopped.
int QuitPosted();
const std::vector<UINT_PTR>& KilledTimers();
INT_PTR DialogResult(HWND dialog);
// Screen position of a window's client area (ClientToScreen adds it); a dialog opens at
// (100, 80).
void SetClientOrigin(HWND window, int x, int y);

// What the user does while the program handles its waiting messages itself (PeekMessageA,
// which then finds none): called at each PeekMessageA. Cleared by Reset.
void SetMessagePump(std::function<void()> pump);
int PeekedMessages();
// InvalidateRect calls for a window, and every FillRect, in order.
int Invalidations(HWND window);
struct Fill {
    RECT rect;
    HBRUSH brush;
};
const std::vector<Fill>& Fills();
// How far GetTickCount moves with each call (100 ms unless set; back to that by Reset).
void SetTickStep(unsigned milliseconds);
bool Checked(HWND button);

HWND Control(HWND dialog, int id);
std::string Text(HWND window);
bool Shown(HWND window);
bool Enabled(HWND window);
HWND Focus();
HFONT Font(HWND window);  // the last WM_SETFONT

// The user's actions. Click sends BN_CLICKED only to a shown, enabled button of an open
// dialog and says whether it did.
bool Click(HWND dialog, int id);
void Command(HWND dialog, int id, int code = 0);  // WM_COMMAND as the dialog manager sends it
void Close(HWND dialog);                          // WM_CLOSE: close box, Alt+F4
void Type(HWND dialog, int id, const std::string& text);  // the edit's new text, then EN_CHANGE
INT_PTR SendToDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct FontRequest {
    int height, width, escapement, orientation, weight;
    unsigned italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality,
        pitchAndFamily;
    std::string face;
};
const std::vector<FontRequest>& Fonts();

// The folder browser: answers are taken in order; with none queued the user cancels.
void QueueBrowseChoice(const std::string& windowsPath);
void QueueBrowseCancel();
void QueueBrowseWithoutPath();  // an item with no file-system path (a virtual folder)
struct BrowseRequest {
    HWND owner;
    bool hasRoot, hasDisplayName;
    std::string title;
    unsigned flags;
    bool hasCallback;
    LPARAM data;
    int image;
};
const std::vector<BrowseRequest>& BrowseRequests();
// The simulated browser window: the browser itself (id 0) and its children in stacking order,
// top first: title Static (100, the request's title), label Static (101), SysTreeView32 (102),
// Edit (103), Button OK (1), Button Cancel (2).
struct Placement {
    int id;  // 0 for the browser itself
    std::string className;
    HWND after;
    int x, y, width, height;
    unsigned flags;
};
const std::vector<Placement>& Placements();  // every SetWindowPos on a browser window
// The browser's windows as the callback left them: id -> text, and the stacking order.
std::string BrowserText(int id);
std::vector<int> BrowserOrder();

}  // namespace sim

// wizard_walker.exe: walks a setup program's wizard page by page, inside the Wine prefix of
// `tarvex test --wizard`, and waits on every page for the Linux side to take its screenshot.
//
//   wizard_walker.exe SECONDS SETUP-COMMAND-LINE
//
// It starts the setup program with the command line given, waits for its wizard (a visible
// dialog of that process with the page title control), and on each page that is ready for
// the user (Next enabled, or the finished page) writes `wizard-N.page` into its own folder
// (written under another name first and then renamed, so it is never seen half written):
//
//   PAGE-NAME\r\nTITLE\r\n
//
// and waits until `wizard-N.shot` appears there (the screenshot is taken); then it clicks
// Next, or on the finished page unchecks the Run box and clicks Finish. A restart prompt after
// Finish is answered No. At its end it writes `wizard.end`:
//
//   finished EXIT-CODE          the wizard reached its finished page and the program ended
//   stopped PAGE-NAME: REASON   it did not (the page it stopped on, in words why)
//
// A stop also shows its page (wizard-N.page) first, and ends the setup program. SECONDS
// bounds the whole walk. The page names: welcome, licence, destination, ready, installing,
// finished, and "message box" for a box the program shows. Exit code: 0 when finished, 1 when
// stopped, 2 when it could not start (bad arguments, no setup program).
#include <windows.h>

#include "resources/resource_ids.h"

namespace {

constexpr DWORD PollMs = 100;
constexpr int MaxPages = 12;  // more than any wizard has: a walk that goes round is stopped
constexpr int TextSize = 512;

char Folder[MAX_PATH];  // the walker's own folder, with its backslash
DWORD Deadline = 0;     // GetTickCount() at which the walk gives up
int PageCount = 0;
const char* LastPage = "before the wizard";  // the page shown last

bool TimeLeft() { return int(Deadline - GetTickCount()) > 0; }

// ---- text without a C runtime

void Append(char* to, int size, const char* text) {
    int at = lstrlenA(to);
    while (*text && at + 1 < size) to[at++] = *text++;
    to[at] = 0;
}

void AppendNumber(char* to, int size, DWORD number) {
    char digits[16];
    wsprintfA(digits, "%lu", number);
    Append(to, size, digits);
}

// A text's line breaks (a box's text has several lines) made single blanks: the walker's
// files hold each text on one line.
void OneLine(char* text) {
    char* out = text;
    for (const char* in = text; *in; ++in) {
        bool lineBreak = *in == '\r' || *in == '\n';
        if (!lineBreak) *out++ = *in;
        else if (out > text && out[-1] != ' ') *out++ = ' ';
    }
    *out = 0;
}

// The path of a file in the walker's folder.
void FilePath(char* path, const char* name, int number, const char* suffix) {
    path[0] = 0;
    Append(path, MAX_PATH, Folder);
    Append(path, MAX_PATH, name);
    if (number >= 0) AppendNumber(path, MAX_PATH, DWORD(number));
    Append(path, MAX_PATH, suffix);
}

bool WriteWhole(const char* path, const char* text) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL done = WriteFile(file, text, DWORD(lstrlenA(text)), &written, nullptr);
    CloseHandle(file);
    return done && written == DWORD(lstrlenA(text));
}

// Written under a name of its own, then renamed: the reader never sees it half written.
void Publish(const char* name, int number, const char* text) {
    char temporary[MAX_PATH], path[MAX_PATH];
    FilePath(temporary, name, number, ".part");
    FilePath(path, name, number, number >= 0 ? ".page" : ".end");
    if (WriteWhole(temporary, text)) MoveFileA(temporary, path);
}

// ---- the setup program's windows

struct Search {
    DWORD pid;
    bool wizard;  // looking for the wizard (the page title control), else for a message box
    HWND found;
};

bool IsDialog(HWND window) {
    char name[16];
    return GetClassNameA(window, name, sizeof name) && lstrcmpA(name, "#32770") == 0;
}

BOOL CALLBACK ConsiderWindow(HWND window, LPARAM context) {
    Search* search = reinterpret_cast<Search*>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid || !IsWindowVisible(window) || !IsDialog(window)) return TRUE;
    bool wizard = GetDlgItem(window, PageTitleId) != nullptr;
    if (wizard != search->wizard) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindWindowOf(DWORD pid, bool wizard) {
    Search search = {pid, wizard, nullptr};
    EnumWindows(ConsiderWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool Shown(HWND wizard, int id) { return IsWindowVisible(GetDlgItem(wizard, id)) != FALSE; }

// The page the wizard shows, told by the controls it shows (not by its texts, which a product
// may have in another language).
const char* PageName(HWND wizard) {
    if (Shown(wizard, ProgressBarId)) return "installing";
    if (Shown(wizard, LicenceBoxId)) return "licence";
    if (Shown(wizard, DestinationEditId)) return "destination";
    if (!Shown(wizard, NextButtonId)) return "finished";
    if (!Shown(wizard, BackButtonId)) return "welcome";
    return "ready";
}

// A page the user can act on: its Next button takes a click, or it is the finished page.
bool Ready(HWND wizard) {
    const char* name = PageName(wizard);
    if (lstrcmpA(name, "finished") == 0) return true;
    if (lstrcmpA(name, "installing") == 0) return false;
    return IsWindowEnabled(GetDlgItem(wizard, NextButtonId)) != FALSE;
}

void PageText(HWND wizard, char* text) {
    text[0] = 0;
    Append(text, TextSize, PageName(wizard));
    Append(text, TextSize, "\r\n");
    int at = lstrlenA(text);
    GetDlgItemTextA(wizard, PageTitleId, text + at, TextSize - at - 2);
    OneLine(text + at);
    Append(text, TextSize, "\r\n");
}

// Shows the page to the Linux side and waits until its screenshot is taken.
bool ShowPage(const char* text, const char* name) {
    LastPage = name;
    int number = ++PageCount;
    Publish("wizard-", number, text);
    char shot[MAX_PATH];
    FilePath(shot, "wizard-", number, ".shot");
    while (GetFileAttributesA(shot) == INVALID_FILE_ATTRIBUTES) {
        if (!TimeLeft()) return false;
        Sleep(PollMs);
    }
    return true;
}

[[noreturn]] void End(const char* outcome, UINT exitCode) {
    Publish("wizard", -1, outcome);
    ExitProcess(exitCode);
}

[[noreturn]] void Stop(HANDLE setup, const char* page, const char* reason) {
    char text[TextSize] = "stopped ";
    Append(text, TextSize, page);
    Append(text, TextSize, ": ");
    Append(text, TextSize, reason);
    TerminateProcess(setup, 1);
    End(text, 1);
}

// A message box of the program (not the restart prompt): shown, then the walk stops.
void StopOnBox(HANDLE setup, DWORD pid) {
    HWND box = FindWindowOf(pid, false);
    if (!box) return;
    char text[TextSize] = "message box\r\n";
    int at = lstrlenA(text);
    GetDlgItemTextA(box, 0xFFFF, text + at, TextSize - at - 2);
    OneLine(text + at);
    Append(text, TextSize, "\r\n");
    const char* page = LastPage;
    ShowPage(text, "message box");
    char reason[TextSize] = "the program showed a message box: ";
    Append(reason, TextSize, text + at);
    Stop(setup, page, reason);
}

// Waits until the wizard shows a page other than `before` that is ready (before "" for any).
HWND WaitForPage(HANDLE setup, DWORD pid, HWND wizard, const char* before) {
    char text[TextSize];
    for (;;) {
        if (WaitForSingleObject(setup, 0) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(setup, &code);
            char reason[TextSize] = "the program ended with exit code ";
            AppendNumber(reason, TextSize, code);
            Stop(setup, LastPage, reason);
        }
        StopOnBox(setup, pid);
        if (!wizard) wizard = FindWindowOf(pid, true);
        if (wizard) {
            PageText(wizard, text);
            if (Ready(wizard) && lstrcmpA(text, before) != 0) return wizard;
        }
        if (!TimeLeft()) {
            if (!wizard) Stop(setup, "before the wizard", "no wizard was shown in time");
            PageText(wizard, text);
            const char* name = PageName(wizard);
            ShowPage(text, name);
            Stop(setup, name, lstrcmpA(text, before) == 0 ? "the page did not change in time" : "its Next button stayed disabled");
        }
        Sleep(PollMs);
    }
}

// After Finish: a restart prompt is answered No; the program's exit code once it ends.
DWORD WaitForEnd(HANDLE setup, DWORD pid) {
    while (WaitForSingleObject(setup, PollMs) == WAIT_TIMEOUT) {
        HWND box = FindWindowOf(pid, false);
        if (box) {
            char text[TextSize] = "restart prompt\r\n";
            int at = lstrlenA(text);
            GetDlgItemTextA(box, 0xFFFF, text + at, TextSize - at - 2);
            OneLine(text + at);
            Append(text, TextSize, "\r\n");
            ShowPage(text, "restart prompt");
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
            Sleep(500);
        }
        if (!TimeLeft()) Stop(setup, "finished", "the program did not end after Finish");
    }
    DWORD code = 0;
    GetExitCodeProcess(setup, &code);
    return code;
}

void Click(HWND wizard, int id) { PostMessageA(GetDlgItem(wizard, id), BM_CLICK, 0, 0); }

// The command line: SECONDS, then the setup program's command line; null when it is not that.
const char* ReadArguments(DWORD* seconds) {
    const char* p = GetCommandLineA();
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    DWORD value = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && value < 1000000) value = value * 10 + DWORD(*p++ - '0');
    if (p == digits || *p != ' ' || value == 0) return nullptr;
    while (*p == ' ') ++p;
    *seconds = value;
    return *p ? p : nullptr;
}

void Walk() {
    DWORD seconds = 0;
    const char* commandLine = ReadArguments(&seconds);
    DWORD length = GetModuleFileNameA(nullptr, Folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) ExitProcess(2);
    for (DWORD i = length; i > 0; --i)
        if (Folder[i - 1] == '\\') {
            Folder[i] = 0;
            break;
        }
    if (!commandLine) End("stopped before the wizard: usage: wizard_walker.exe SECONDS SETUP-COMMAND-LINE", 2);
    Deadline = GetTickCount() + seconds * 1000;

    // CreateProcessA may write into the command line: a copy of it, as long as it may be.
    const int lineSize = 32768;
    char* line = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, lineSize));
    if (!line) End("stopped before the wizard: no memory", 2);
    Append(line, lineSize, commandLine);
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        End("stopped before the wizard: the setup program could not be started", 2);
    CloseHandle(process.hThread);
    HANDLE setup = process.hProcess;
    DWORD pid = process.dwProcessId;

    char text[TextSize] = "";
    HWND wizard = nullptr;
    for (;;) {
        wizard = WaitForPage(setup, pid, wizard, text);
        PageText(wizard, text);
        if (!ShowPage(text, PageName(wizard))) Stop(setup, PageName(wizard), "the screenshot was not taken in time");
        if (lstrcmpA(PageName(wizard), "finished") == 0) break;
        if (PageCount >= MaxPages) Stop(setup, PageName(wizard), "the wizard goes on past its pages");
        Click(wizard, NextButtonId);
    }
    // A program to run after Finish is not started: the silent install starts none either.
    SendMessageA(GetDlgItem(wizard, RunBoxId), BM_SETCHECK, BST_UNCHECKED, 0);
    Click(wizard, CancelButtonId);
    DWORD code = WaitForEnd(setup, pid);
    char outcome[64] = "finished ";
    AppendNumber(outcome, sizeof outcome, code);
    End(outcome, 0);
}

}  // namespace

extern "C" void __stdcall ProgramEntry() { Walk(); }

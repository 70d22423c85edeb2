// e2e_driver.exe: looks at and works the windows of the program under test, from inside the
// same Wine prefix. The end-to-end tests run it through Machine.drive (tests/e2e/driver.py);
// this comment is the one description of its commands and records.
//
//   e2e_driver.exe [-o FILE] COMMAND ARGS... [; COMMAND ARGS...]...
//
// Commands run in order, separated by a lone `;` argument. Output (to FILE, else standard
// output): one record a line (ending in \r\n), a kind and then key=value pairs. Text values are
// quoted, with \\ \" \r \n \t escapes, window texts in UTF-8, others in the ANSI code page;
// handles and styles are 0x hex; other numbers are decimal, negative ones with a minus; every
// record ends with t=MS, the milliseconds since the driver started. The first failing command
// prints `fail reason="..." [detail="..."]` and ends the driver with exit code 1; otherwise the
// exit code is 0.
//
// The current window: set by wait, window, msgbox, next (a window found) and child; the
// commands that take a selector or act on "the window" use it. top goes back to the last
// top-level window found.
//
// Selectors (SEL): a control id (decimal or 0x hex) among the current window's descendants,
// or @Class / @Class#N: the N-th descendant (from 0, in Z order, depth first) of that class.
//
//   wait CLASS CAPTION MS [PID]
//                           wait for a visible top-level window (of process PID if given);
//                           CLASS and CAPTION are exact (case-insensitive in ASCII) or *,
//                           CAPTION compared in UTF-16, so in any script; it becomes the
//                           current window                                            -> window
//   find CLASS CAPTION      every matching top-level window, shown or hidden   -> window... found
//   window HWND             make a window (by handle) the current window              -> window
//   gone MS                 wait until the current window no longer exists            -> gone
//   hidden SEL MS           wait until a descendant is no longer visible (polled every 5 ms,
//                           no message sent)                                         -> hidden
//   msgbox MS [PID]         wait for a visible message box (a #32770 dialog with a static of
//                           id 0xFFFF and a button, and no wizard controls); it becomes the
//                           current window; icon is found by comparing the icon control's
//                           pixels with the system's four message-box icons          -> msgbox
//   next PID MS             wait until process PID shows a visible top-level window of a class
//                           other than Tarvexsetup (it becomes the current window), or ends
//                                                                      -> msgbox | window | exit
//   child SEL               a descendant becomes the current window                   -> child
//   top                     back to the last top-level window                         -> window
//   list                    every descendant of the current window             -> child... listed
//   control SEL             one descendant                                            -> child
//   click SEL               post BM_CLICK to a button                                 -> ok
//   command ID              post WM_COMMAND(ID, BN_CLICKED, the control) to the window -> ok
//   press ID                the same, for a message box button (IDOK 1, IDYES 6, IDNO 7)
//   key NAME [SEL]          post WM_KEYDOWN and WM_KEYUP to SEL, else to the focused control
//                           of the window's thread: esc enter tab space pgdn pgup f4 back
//                           delete home end, a letter or digit, or a number (virtual-key
//                           code)                                             -> ok (target)
//   settext SEL TEXT        WM_SETTEXT (an edit control then sends EN_CHANGE)         -> ok
//   close / sysclose        post WM_CLOSE / WM_SYSCOMMAND SC_CLOSE to the window     -> ok
//   focus                   the focused control in the window's thread               -> child
//   pixel X Y               a screen pixel                                            -> pixel
//   spawn PATH [ARGS...]    start a program (an argument with a blank or a quote quoted, as
//                           the C runtime splits it again)                            -> spawn
//   run PATH [ARGS...]      start a program with the driver's own standard handles (its
//                           output goes where the driver's goes) and wait until it ends: its
//                           full 32-bit exit code, as deployment tools read it  -> spawn exit
//   waitproc PID MS         wait until a process ends                                 -> exit
//   kill PID                end a process                                             -> ok
//   ping MS                 send WM_NULL to the current window and wait at most MS for its
//                           thread to answer                                          -> pong
//   icon PATH               a program's first icon (ExtractIconA), drawn at 32 x 32 over
//                           magenta (ff00ff) in a memory bitmap: its colour bitmap's size and
//                           the drawn pixels, row by row from the top          -> icon
//   sleep MS                                                                    (no record)
//   hold PATH [MS]          open (or create) a file for reading and writing, sharing nothing,
//                           as a program that has it in use (it can be neither deleted nor
//                           written), and keep it open MS ms, or without MS until the driver
//                           ends; run it through spawn and end it with kill to let go sooner
//                                                                                   -> held
//
// MS: a time limit in milliseconds, as needed natively; the driver scales every limit (not the
// pauses of sleep and hold) by TARVEX_E2E_TIME_FACTOR when it is set.
//
// PID: a process id, or $ for the last process spawned or whose window a command found. The
// driver opens every process it meets, so it can still read the exit code of one that ends.
//
// Records:
//   window  hwnd pid class text visible enabled style exstyle owner x y w h (screen)
//   child   hwnd parent id class text visible enabled style x y w h (screen) cx cy (client of
//           its parent)
//   msgbox  a window record's keys, then message (the static's text), icon (error|warning|
//           question|information|none|unknown), iconscore (per mille of matching pixels),
//           buttons (the visible buttons' ids, comma separated), buttontexts (|-separated)
//   exit    pid code
//   spawn   pid
//   pixel   x y rgb (RRGGBB)
//   icon    w h (the colour bitmap's) pixels (32 x 32 RRGGBB, without separators)
//   pong    answered (1 or 0) ms (how long the answer took, or the limit)
//   ok      (key adds target, the window the keys went to)
//   found, listed, gone, hidden, held   no keys: the end of a find, the end of a list, a window
//           gone, a file held
//   fail    reason [detail]
#include "platform/platform.h"
#include "resources/resource_ids.h"

#include <shellapi.h>  // ExtractIconA

namespace {

HANDLE Out;
DWORD StartTick;
char Line[8192];
int LineLength;

// ---- output
void Put(const char* s) {
    while (*s && LineLength < static_cast<int>(sizeof Line) - 3) Line[LineLength++] = *s++;
}
void PutChar(char c) {
    if (LineLength < static_cast<int>(sizeof Line) - 3) Line[LineLength++] = c;
}
void PutUnsigned(DWORD v, int base) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v);
    while (n) PutChar(digits[--n]);
}
void Begin(const char* kind) {
    LineLength = 0;
    Put(kind);
}
void Num(const char* key, long v) {
    PutChar(' ');
    Put(key);
    PutChar('=');
    if (v < 0) {
        PutChar('-');
        PutUnsigned(static_cast<DWORD>(-v), 10);
    } else {
        PutUnsigned(static_cast<DWORD>(v), 10);
    }
}
void Hex(const char* key, DWORD_PTR v) {
    PutChar(' ');
    Put(key);
    Put("=0x");
    PutUnsigned(static_cast<DWORD>(v), 16);
}
void Text(const char* key, const char* s) {
    PutChar(' ');
    Put(key);
    Put("=\"");
    for (; *s; ++s) {
        switch (*s) {
        case '"': Put("\\\""); break;
        case '\\': Put("\\\\"); break;
        case '\r': Put("\\r"); break;
        case '\n': Put("\\n"); break;
        case '\t': Put("\\t"); break;
        default: PutChar(*s);
        }
    }
    PutChar('"');
}
void End() {
    Num("t", static_cast<long>(GetTickCount() - StartTick));
    Line[LineLength++] = '\r';
    Line[LineLength++] = '\n';
    DWORD written;
    WriteFile(Out, Line, LineLength, &written, nullptr);
    LineLength = 0;
}
[[noreturn]] void Fail(const char* reason, const char* detail = "") {
    Begin("fail");
    Text("reason", reason);
    if (*detail) Text("detail", detail);
    End();
    CloseHandle(Out);
    ExitProcess(1);
}

// ---- small string helpers (no C runtime)
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool SameText(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    return *a == *b;
}
bool Matches(const char* pattern, const char* s) {
    return (pattern[0] == '*' && pattern[1] == 0) || SameText(pattern, s);
}
bool ParseNumber(const char* s, long* value) {
    long v = 0;
    bool negative = *s == '-';
    if (negative) ++s;
    if (!*s) return false;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
        if (!*s) return false;
        for (; *s; ++s) {
            char c = Lower(*s);
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
    } else {
        for (; *s; ++s) {
            if (*s < '0' || *s > '9') return false;
            v = v * 10 + (*s - '0');
        }
    }
    *value = negative ? -v : v;
    return true;
}
long Number(const char* s) {
    long v;
    if (!s || !ParseNumber(s, &v)) Fail("not a number", s ? s : "(missing)");
    return v;
}

// ---- command line: split as the Microsoft C runtime does (quotes, backslashes before quotes)
// The arguments in the ANSI code page (paths, numbers, texts sent to controls), and the same
// arguments in UTF-8, split alike (only blanks, quotes and backslashes split them), for what is
// compared with window texts read in UTF-16 (a caption).
char Args[16384], ArgsUtf8[16384];
char* Argv[512];
char* ArgvUtf8[512];
int Argc;

int SplitCommandLine(const char* p, char* buffer, size_t size, char** argv) {
    int count = 0;
    char* o = buffer;
    char* end = buffer + size - 1;
    while (*p && count < 511) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        argv[count++] = o;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            int slashes = 0;
            while (*p == '\\') {
                ++slashes;
                ++p;
            }
            if (*p == '"') {
                for (int i = 0; i < slashes / 2 && o < end; ++i) *o++ = '\\';
                if (slashes % 2) {
                    if (o < end) *o++ = '"';
                } else if (quoted && p[1] == '"') {
                    if (o < end) *o++ = '"';
                    ++p;
                } else {
                    quoted = !quoted;
                }
                ++p;
            } else {
                for (int i = 0; i < slashes && o < end; ++i) *o++ = '\\';
                if (*p && (quoted || (*p != ' ' && *p != '\t'))) {
                    if (o < end) *o++ = *p;
                    ++p;
                }
            }
        }
        if (o < end) *o++ = 0;
    }
    return count;
}

void ReadArguments() {
    Argc = SplitCommandLine(GetCommandLineA(), Args, sizeof Args, Argv);
    static WCHAR wide[16384];
    static char utf8[3 * 16384];
    lstrcpynW(wide, GetCommandLineW(), sizeof wide / sizeof wide[0]);
    utf8[0] = 0;
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
    utf8[sizeof utf8 - 1] = 0;
    // Split alike: the same count, argument for argument.
    if (SplitCommandLine(utf8, ArgsUtf8, sizeof ArgsUtf8, ArgvUtf8) != Argc)
        for (int i = 0; i < Argc; ++i) ArgvUtf8[i] = Argv[i];
}

// Argument i of a command (a) in UTF-8.
const char* Utf8Arg(char** a, int i) { return ArgvUtf8[(a - Argv) + i]; }

// ---- windows
HWND Current, Top;
char TextBuffer[4096];
char ClassBuffer[256];

const char* ClassOf(HWND w) {
    ClassBuffer[0] = 0;
    GetClassNameA(w, ClassBuffer, sizeof ClassBuffer);
    return ClassBuffer;
}
// Controls of another process keep their text to themselves: ask the window itself.
// The text in UTF-8, read in UTF-16, so that every script reads back as the window shows it.
const char* TextOf(HWND w) {
    static WCHAR wide[1024];
    wide[0] = 0;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXT, sizeof wide / sizeof wide[0], reinterpret_cast<LPARAM>(wide),
                             SMTO_ABORTIFHUNG, 3000, &result))
        GetWindowTextW(w, wide, sizeof wide / sizeof wide[0]);
    wide[sizeof wide / sizeof wide[0] - 1] = 0;
    TextBuffer[0] = 0;
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, TextBuffer, sizeof TextBuffer, nullptr, nullptr);
    TextBuffer[sizeof TextBuffer - 1] = 0;
    return TextBuffer;
}
void PutRect(HWND w) {
    RECT r = {0, 0, 0, 0};
    GetWindowRect(w, &r);
    Num("x", r.left);
    Num("y", r.top);
    Num("w", r.right - r.left);
    Num("h", r.bottom - r.top);
}
void WindowRecord(const char* kind, HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[256];
    cls[0] = 0;
    GetClassNameA(w, cls, sizeof cls);
    Begin(kind);
    Hex("hwnd", reinterpret_cast<DWORD_PTR>(w));
    Num("pid", static_cast<long>(pid));
    Text("class", cls);
    Text("text", TextOf(w));
    Num("visible", IsWindowVisible(w) ? 1 : 0);
    Num("enabled", IsWindowEnabled(w) ? 1 : 0);
    Hex("style", static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)));
    Hex("exstyle", static_cast<DWORD>(GetWindowLongA(w, GWL_EXSTYLE)));
    Hex("owner", reinterpret_cast<DWORD_PTR>(GetWindow(w, GW_OWNER)));
    PutRect(w);
}
void ChildRecord(HWND w) {
    HWND parent = GetParent(w);
    Begin("child");
    Hex("hwnd", reinterpret_cast<DWORD_PTR>(w));
    Hex("parent", reinterpret_cast<DWORD_PTR>(parent));
    Num("id", static_cast<long>(static_cast<WORD>(GetDlgCtrlID(w))));
    Text("class", ClassOf(w));
    Text("text", TextOf(w));
    Num("visible", IsWindowVisible(w) ? 1 : 0);
    Num("enabled", IsWindowEnabled(w) ? 1 : 0);
    Hex("style", static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)));
    PutRect(w);
    RECT r = {0, 0, 0, 0};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    Num("cx", r.left);
    Num("cy", r.top);
    End();
}

struct TopSearch {
    DWORD pid;
    const char* cls;
    const char* caption;
    bool visibleOnly;
    bool print;
    HWND found;
};
BOOL CALLBACK TopVisit(HWND w, LPARAM lp) {
    TopSearch* s = reinterpret_cast<TopSearch*>(lp);
    if (s->visibleOnly && !IsWindowVisible(w)) return TRUE;
    if (s->pid) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != s->pid) return TRUE;
    }
    if (!Matches(s->cls, ClassOf(w))) return TRUE;
    // The caption in UTF-16 (no message is sent: the system keeps a top-level window's caption),
    // compared in UTF-8 with the argument read the same way.
    WCHAR wide[512];
    char text[3 * 512];
    wide[0] = 0;
    text[0] = 0;
    GetWindowTextW(w, wide, sizeof wide / sizeof wide[0]);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    text[sizeof text - 1] = 0;
    if (!Matches(s->caption, text)) return TRUE;
    if (!s->found) s->found = w;
    if (s->print) {
        WindowRecord("window", w);
        End();
    }
    return s->print;
}

void RequireCurrent() {
    if (!Current || !IsWindow(Current)) Fail("no current window");
}

struct ChildSearch {
    long id;             // -1: by class
    const char* cls;
    long index;
    HWND found;
};
BOOL CALLBACK ChildVisit(HWND w, LPARAM lp) {
    ChildSearch* s = reinterpret_cast<ChildSearch*>(lp);
    if (s->cls) {
        if (SameText(s->cls, ClassOf(w)) && s->index-- == 0) {
            s->found = w;
            return FALSE;
        }
    } else if (static_cast<WORD>(GetDlgCtrlID(w)) == static_cast<WORD>(s->id)) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}
HWND Select(const char* sel) {
    RequireCurrent();
    if (!sel) Fail("missing selector");
    ChildSearch s = {-1, nullptr, 0, nullptr};
    char cls[256];
    if (sel[0] == '@') {
        int n = 0;
        const char* p = sel + 1;
        while (*p && *p != '#' && n < 255) cls[n++] = *p++;
        cls[n] = 0;
        s.cls = cls;
        if (*p == '#') s.index = Number(p + 1);
    } else {
        s.id = Number(sel);
    }
    EnumChildWindows(Current, ChildVisit, reinterpret_cast<LPARAM>(&s));
    if (!s.found) Fail("no such control", sel);
    return s.found;
}

BOOL CALLBACK ListVisit(HWND w, LPARAM) {
    ChildRecord(w);
    return TRUE;
}

// ---- message boxes
bool IsMessageBox(HWND w) {
    if (!IsWindowVisible(w) || !SameText(ClassOf(w), "#32770")) return false;
    HWND text = GetDlgItem(w, 0xFFFF);
    if (!text || !SameText(ClassOf(text), "Static")) return false;
    // The wizard also has statics with id -1; its Next button and destination edit tell it apart.
    if (GetDlgItem(w, NextButtonId) || GetDlgItem(w, DestinationEditId)) return false;
    for (int id = 1; id <= 11; ++id)
        if (GetDlgItem(w, id)) return true;
    return false;
}
struct BoxSearch {
    DWORD pid;
    HWND found;
};
BOOL CALLBACK BoxVisit(HWND w, LPARAM lp) {
    BoxSearch* s = reinterpret_cast<BoxSearch*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if ((s->pid && pid != s->pid) || !IsMessageBox(w)) return TRUE;
    s->found = w;
    return FALSE;
}

// Pixels of the icon control as shown on the screen, 32-bit top-down.
struct Pixels {
    DWORD* bits;
    HBITMAP bitmap;
    HDC dc;
};
Pixels MakePixels(int w, int h) {
    BITMAPINFO bi;
    memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    Pixels p;
    void* bits = nullptr;
    p.dc = CreateCompatibleDC(nullptr);
    p.bitmap = CreateDIBSection(p.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    p.bits = static_cast<DWORD*>(bits);
    SelectObject(p.dc, p.bitmap);
    return p;
}
void FreePixels(Pixels& p) {
    DeleteDC(p.dc);
    DeleteObject(p.bitmap);
}

// Which of the system's icons the box shows: the icon is drawn on white and on black; the
// pixels that come out the same are the icon's opaque ones, and those are compared with the
// screen. The best match above 90 % names the icon.
void IdentifyIcon(HWND box) {
    HWND icon = nullptr;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (SameText(ClassOf(c), "Static") && (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            icon = c;
            break;
        }
    }
    if (!icon || !IsWindowVisible(icon)) {
        Text("icon", "none");
        return;
    }
    RECT r;
    GetWindowRect(icon, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0 || w > 128 || h > 128) {
        Text("icon", "unknown");
        return;
    }
    Pixels screen = MakePixels(w, h), white = MakePixels(w, h), black = MakePixels(w, h);
    HDC sdc = GetDC(nullptr);
    BitBlt(screen.dc, 0, 0, w, h, sdc, r.left, r.top, SRCCOPY);
    ReleaseDC(nullptr, sdc);
    static const struct {
        LPCSTR id;
        const char* name;
    } icons[] = {{IDI_HAND, "error"}, {IDI_EXCLAMATION, "warning"}, {IDI_QUESTION, "question"},
                 {IDI_ASTERISK, "information"}};
    const char* best = "unknown";
    long bestScore = 0;
    RECT all = {0, 0, w, h};
    for (const auto& candidate : icons) {
        HICON hicon = LoadIconA(nullptr, candidate.id);
        FillRect(white.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        FillRect(black.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        DrawIconEx(white.dc, 0, 0, hicon, w, h, 0, nullptr, DI_NORMAL);
        DrawIconEx(black.dc, 0, 0, hicon, w, h, 0, nullptr, DI_NORMAL);
        long opaque = 0, same = 0;
        for (int i = 0; i < w * h; ++i) {
            DWORD a = white.bits[i] & 0xFFFFFF, b = black.bits[i] & 0xFFFFFF;
            if (a != b) continue;
            ++opaque;
            DWORD s = screen.bits[i] & 0xFFFFFF;
            int dr = static_cast<int>((s >> 16) & 255) - static_cast<int>((a >> 16) & 255);
            int dg = static_cast<int>((s >> 8) & 255) - static_cast<int>((a >> 8) & 255);
            int db = static_cast<int>(s & 255) - static_cast<int>(a & 255);
            if (dr * dr + dg * dg + db * db < 3 * 24 * 24) ++same;
        }
        long score = opaque ? same * 1000 / opaque : 0;
        if (score > bestScore) {
            bestScore = score;
            best = candidate.name;
        }
    }
    FreePixels(screen);
    FreePixels(white);
    FreePixels(black);
    Text("icon", bestScore >= 900 ? best : "unknown");
    Num("iconscore", bestScore);
}

void MessageBoxRecord(HWND box) {
    WindowRecord("msgbox", box);
    char text[4096];
    lstrcpynA(text, TextOf(GetDlgItem(box, 0xFFFF)), sizeof text);
    Text("message", text);
    IdentifyIcon(box);
    char ids[256], texts[1024];
    int ni = 0, nt = 0;
    ids[0] = texts[0] = 0;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!SameText(ClassOf(c), "Button") || !IsWindowVisible(c)) continue;
        char num[16];
        wsprintfA(num, ni ? ",%d" : "%d", GetDlgCtrlID(c));
        if (ni + lstrlenA(num) < static_cast<int>(sizeof ids)) {
            lstrcpyA(ids + ni, num);
            ni += lstrlenA(num);
        }
        const char* t = TextOf(c);
        if (nt + lstrlenA(t) + 2 < static_cast<int>(sizeof texts)) {
            if (nt) texts[nt++] = '|';
            lstrcpyA(texts + nt, t);
            nt += lstrlenA(t);
        }
    }
    Text("buttons", ids);
    Text("buttontexts", texts);
    End();
}

// ---- processes
struct Spawned {
    DWORD pid;
    HANDLE process;
};
Spawned Children[64];
int ChildCount;

DWORD LastPid;

HANDLE ProcessHandle(DWORD pid) {
    for (int i = 0; i < ChildCount; ++i)
        if (Children[i].pid == pid) return Children[i].process;
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    if (h && ChildCount < 64) Children[ChildCount++] = {pid, h};
    return h;
}
DWORD Pid(const char* s) {
    if (s && s[0] == '$' && s[1] == 0) {
        if (!LastPid) Fail("no process seen yet");
        return LastPid;
    }
    return static_cast<DWORD>(Number(s));
}
// The window's process becomes $, and is opened so that its end can still be seen.
void Remember(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid) {
        LastPid = pid;
        ProcessHandle(pid);
    }
}
void ExitRecord(DWORD pid, HANDLE h) {
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    Begin("exit");
    Num("pid", static_cast<long>(pid));
    Num("code", static_cast<long>(code));
    End();
}

struct NextSearch {
    DWORD pid;
    HWND skip;
    HWND found;
};
BOOL CALLBACK NextVisit(HWND w, LPARAM lp) {
    NextSearch* s = reinterpret_cast<NextSearch*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != s->pid || w == s->skip || !IsWindowVisible(w) || SameText(ClassOf(w), "Tarvexsetup"))
        return TRUE;
    s->found = w;
    return FALSE;
}

UINT KeyCode(const char* name) {
    static const struct {
        const char* name;
        UINT vk;
    } keys[] = {{"esc", VK_ESCAPE}, {"enter", VK_RETURN}, {"tab", VK_TAB}, {"space", VK_SPACE},
                {"pgdn", VK_NEXT}, {"pgup", VK_PRIOR}, {"f4", VK_F4}, {"back", VK_BACK},
                {"delete", VK_DELETE}, {"home", VK_HOME}, {"end", VK_END}};
    if (!name) Fail("missing key");
    for (const auto& k : keys)
        if (SameText(k.name, name)) return k.vk;
    if (name[0] && !name[1]) {
        char c = name[0];
        if (c >= 'a' && c <= 'z') return static_cast<UINT>(c - 32);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<UINT>(c);
    }
    return static_cast<UINT>(Number(name));
}

const char* Arg(char** args, int n, int i) { return i < n ? args[i] : nullptr; }

// A command's time limit in ms, scaled by TARVEX_E2E_TIME_FACTOR: how many times slower than
// natively programs start on this machine ("3.84"; the harness measures it), so that a limit
// means the same under an emulator. Without it, or below 1, limits are as given.
DWORD TimeFactorPercent;
DWORD Limit(const char* s) {
    if (!TimeFactorPercent) {
        char text[32];
        DWORD whole = 0, hundredths = 0, digits = 0;
        DWORD got = GetEnvironmentVariableA("TARVEX_E2E_TIME_FACTOR", text, sizeof text);
        const char* p = got && got < sizeof text ? text : "";
        for (; *p >= '0' && *p <= '9' && whole < 1000; ++p) whole = whole * 10 + DWORD(*p - '0');
        if (*p == '.')
            for (++p; *p >= '0' && *p <= '9' && digits < 2; ++p, ++digits)
                hundredths = hundredths * 10 + DWORD(*p - '0');
        if (digits == 1) hundredths *= 10;
        TimeFactorPercent = whole * 100 + hundredths;
        if (TimeFactorPercent < 100) TimeFactorPercent = 100;
    }
    DWORD ms = static_cast<DWORD>(Number(s));
    return ms / 100 * TimeFactorPercent + ms % 100 * TimeFactorPercent / 100;
}

// One argument of a command line as the Microsoft C runtime splits it again: quoted only when
// it is empty or holds a blank or a quote, backslashes doubled where a quote follows them.
bool AppendArgument(const char* arg, char* line, int* len, int size) {
    bool quote = !*arg;
    for (const char* p = arg; *p; ++p)
        if (*p == ' ' || *p == '\t' || *p == '"') quote = true;
    int need = lstrlenA(arg) * 2 + 4;
    if (*len + need >= size) return false;
    char* o = line + *len;
    if (*len) *o++ = ' ';
    if (quote) *o++ = '"';
    int slashes = 0;
    for (const char* p = arg; *p; ++p) {
        if (*p == '\\') {
            ++slashes;
        } else {
            if (quote && *p == '"') {
                for (int i = 0; i < slashes + 1; ++i) *o++ = '\\';
            }
            slashes = 0;
        }
        *o++ = *p;
    }
    if (quote) {
        for (int i = 0; i < slashes; ++i) *o++ = '\\';
        *o++ = '"';
    }
    *o = 0;
    *len = static_cast<int>(o - line);
    return true;
}
bool BuildCommandLine(char** args, int n, char* line, int size) {
    int len = 0;
    line[0] = 0;
    for (int i = 0; i < n; ++i)
        if (!AppendArgument(args[i], line, &len, size)) return false;
    return true;
}

// A copy of a standard handle that a child process inherits.
HANDLE Inheritable(HANDLE h) {
    HANDLE copy = nullptr;
    if (!h || h == INVALID_HANDLE_VALUE) return h;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return h;
    return copy;
}

void Run(char** a, int n) {
    const char* cmd = a[0];
    if (SameText(cmd, "wait")) {
        if (n < 4) Fail("wait CLASS CAPTION MS");
        DWORD limit = Limit(a[3]);
        DWORD t0 = GetTickCount();
        for (;;) {
            TopSearch s = {n > 4 ? Pid(a[4]) : 0, a[1], Utf8Arg(a, 2), true, false, nullptr};
            EnumWindows(TopVisit, reinterpret_cast<LPARAM>(&s));
            if (s.found) {
                Current = Top = s.found;
                Remember(Current);
                WindowRecord("window", Current);
                End();
                return;
            }
            if (GetTickCount() - t0 > limit) Fail("timeout waiting for window", a[2]);
            Sleep(25);
        }
    } else if (SameText(cmd, "find")) {
        if (n < 3) Fail("find CLASS CAPTION");
        TopSearch s = {0, a[1], Utf8Arg(a, 2), false, true, nullptr};
        EnumWindows(TopVisit, reinterpret_cast<LPARAM>(&s));
        Begin("found");
        End();
    } else if (SameText(cmd, "window")) {
        HWND w = reinterpret_cast<HWND>(static_cast<DWORD_PTR>(Number(Arg(a, n, 1))));
        if (!IsWindow(w)) Fail("no such window", a[1]);
        Current = Top = w;
        Remember(w);
        WindowRecord("window", w);
        End();
    } else if (SameText(cmd, "gone")) {
        DWORD limit = Limit(Arg(a, n, 1));
        DWORD t0 = GetTickCount();
        while (Current && IsWindow(Current)) {
            if (GetTickCount() - t0 > limit) Fail("window still there");
            Sleep(10);
        }
        Begin("gone");
        End();
    } else if (SameText(cmd, "hidden")) {
        // Polled without a message to the window: it works on a program that answers none.
        HWND control = Select(Arg(a, n, 1));
        DWORD limit = Limit(Arg(a, n, 2));
        DWORD t0 = GetTickCount();
        while (IsWindowVisible(control)) {
            if (GetTickCount() - t0 > limit) Fail("control still shown");
            Sleep(5);
        }
        Begin("hidden");
        End();
    } else if (SameText(cmd, "msgbox")) {
        DWORD limit = Limit(Arg(a, n, 1));
        BoxSearch s = {n > 2 ? Pid(a[2]) : 0, nullptr};
        DWORD t0 = GetTickCount();
        for (;;) {
            s.found = nullptr;
            EnumWindows(BoxVisit, reinterpret_cast<LPARAM>(&s));
            if (s.found) break;
            if (GetTickCount() - t0 > limit) Fail("timeout waiting for a message box");
            Sleep(25);
        }
        Current = Top = s.found;
        Remember(Current);
        Sleep(300);  // let it paint before its icon is read off the screen
        MessageBoxRecord(Current);
    } else if (SameText(cmd, "next")) {
        DWORD pid = Pid(Arg(a, n, 1));
        DWORD limit = Limit(Arg(a, n, 2));
        HANDLE h = ProcessHandle(pid);
        DWORD t0 = GetTickCount();
        for (;;) {
            // The window just answered may linger for a moment while it is destroyed.
            NextSearch s = {pid, Current, nullptr};
            EnumWindows(NextVisit, reinterpret_cast<LPARAM>(&s));
            if (s.found) Sleep(100);  // a window that flashes up and goes is not what comes next
            if (s.found && IsWindow(s.found) && IsWindowVisible(s.found)) {
                Current = Top = s.found;
                if (IsMessageBox(s.found)) {
                    Sleep(300);
                    MessageBoxRecord(s.found);
                } else {
                    WindowRecord("window", s.found);
                    End();
                }
                return;
            }
            if (!h || WaitForSingleObject(h, 0) == WAIT_OBJECT_0) {
                if (!h) Fail("no such process");
                ExitRecord(pid, h);
                return;
            }
            if (GetTickCount() - t0 > limit) Fail("timeout waiting for the next window");
            Sleep(25);
        }
    } else if (SameText(cmd, "child")) {
        Current = Select(Arg(a, n, 1));
        ChildRecord(Current);
    } else if (SameText(cmd, "top")) {
        Current = Top;
        RequireCurrent();
        WindowRecord("window", Current);
        End();
    } else if (SameText(cmd, "list")) {
        RequireCurrent();
        EnumChildWindows(Current, ListVisit, 0);
        Begin("listed");
        End();
    } else if (SameText(cmd, "control")) {
        ChildRecord(Select(Arg(a, n, 1)));
    } else if (SameText(cmd, "click")) {
        PostMessageA(Select(Arg(a, n, 1)), BM_CLICK, 0, 0);
        Begin("ok");
        End();
    } else if (SameText(cmd, "command") || SameText(cmd, "press")) {
        RequireCurrent();
        long id = Number(Arg(a, n, 1));
        HWND control = GetDlgItem(Current, static_cast<int>(id));
        PostMessageA(Current, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                     reinterpret_cast<LPARAM>(control));
        Begin("ok");
        End();
    } else if (SameText(cmd, "key")) {
        RequireCurrent();
        UINT vk = KeyCode(Arg(a, n, 1));
        HWND target = n > 2 ? Select(a[2]) : nullptr;
        if (!target) {
            GUITHREADINFO info;
            memset(&info, 0, sizeof info);
            info.cbSize = sizeof info;
            GetGUIThreadInfo(GetWindowThreadProcessId(Current, nullptr), &info);
            target = info.hwndFocus ? info.hwndFocus : Current;
        }
        LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(vk, 0)) << 16;
        PostMessageA(target, WM_KEYDOWN, vk, scan | 1);
        PostMessageA(target, WM_KEYUP, vk, scan | 1 | static_cast<LPARAM>(0xC0000000u));
        Begin("ok");
        Hex("target", reinterpret_cast<DWORD_PTR>(target));
        End();
    } else if (SameText(cmd, "settext")) {
        HWND w = Select(Arg(a, n, 1));
        const char* text = n > 2 ? a[2] : "";
        DWORD_PTR result;
        if (!SendMessageTimeoutA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                                 5000, &result))
            Fail("WM_SETTEXT did not return");
        Begin("ok");
        End();
    } else if (SameText(cmd, "close")) {
        RequireCurrent();
        PostMessageA(Current, WM_CLOSE, 0, 0);
        Begin("ok");
        End();
    } else if (SameText(cmd, "sysclose")) {
        RequireCurrent();
        PostMessageA(Current, WM_SYSCOMMAND, SC_CLOSE, 0);
        Begin("ok");
        End();
    } else if (SameText(cmd, "focus")) {
        RequireCurrent();
        GUITHREADINFO info;
        memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(Current, nullptr), &info);
        if (!info.hwndFocus) Fail("nothing has the focus");
        ChildRecord(info.hwndFocus);
    } else if (SameText(cmd, "pixel")) {
        long x = Number(Arg(a, n, 1)), y = Number(Arg(a, n, 2));
        HDC dc = GetDC(nullptr);
        COLORREF c = GetPixel(dc, static_cast<int>(x), static_cast<int>(y));
        ReleaseDC(nullptr, dc);
        char rgb[16];
        wsprintfA(rgb, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
        Begin("pixel");
        Num("x", x);
        Num("y", y);
        Text("rgb", rgb);
        End();
    } else if (SameText(cmd, "spawn") || SameText(cmd, "run")) {
        if (n < 2) Fail("spawn|run PATH [ARGS]");
        bool wait = SameText(cmd, "run");
        static char line[8192];
        if (!BuildCommandLine(a + 1, n - 1, line, sizeof line)) Fail("command line too long");
        STARTUPINFOA si;
        memset(&si, 0, sizeof si);
        si.cb = sizeof si;
        if (wait) {
            // The program writes where the driver's own standard handles go.
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdInput = Inheritable(GetStdHandle(STD_INPUT_HANDLE));
            si.hStdOutput = Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
            si.hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
        }
        PROCESS_INFORMATION pi;
        if (!CreateProcessA(nullptr, line, nullptr, nullptr, wait, 0, nullptr, nullptr, &si, &pi))
            Fail("CreateProcess failed", a[1]);
        CloseHandle(pi.hThread);
        if (ChildCount < 64) Children[ChildCount++] = {pi.dwProcessId, pi.hProcess};
        LastPid = pi.dwProcessId;
        Begin("spawn");
        Num("pid", static_cast<long>(pi.dwProcessId));
        End();
        if (wait) {
            WaitForSingleObject(pi.hProcess, INFINITE);
            ExitRecord(pi.dwProcessId, pi.hProcess);
        }
    } else if (SameText(cmd, "waitproc")) {
        DWORD pid = Pid(Arg(a, n, 1));
        DWORD limit = Limit(Arg(a, n, 2));
        HANDLE h = ProcessHandle(pid);
        if (!h) Fail("no such process");
        if (WaitForSingleObject(h, limit) != WAIT_OBJECT_0) Fail("process still running");
        ExitRecord(pid, h);
    } else if (SameText(cmd, "kill")) {
        HANDLE h = ProcessHandle(Pid(Arg(a, n, 1)));
        if (!h) Fail("no such process");
        TerminateProcess(h, 1);
        Begin("ok");
        End();
    } else if (SameText(cmd, "ping")) {
        // The window's own thread must take the message: only a thread that handles its
        // messages answers before the limit.
        RequireCurrent();
        DWORD limit = Limit(Arg(a, n, 1));
        DWORD start = GetTickCount();
        DWORD_PTR result = 0;
        LRESULT answered = SendMessageTimeoutA(Current, WM_NULL, 0, 0, SMTO_NORMAL, limit, &result);
        Begin("pong");
        Num("answered", answered ? 1 : 0);
        Num("ms", static_cast<long>(GetTickCount() - start));
        End();
    } else if (SameText(cmd, "icon")) {
        HICON icon = ExtractIconA(GetModuleHandleA(nullptr), Arg(a, n, 1), 0);
        if (!icon || icon == reinterpret_cast<HICON>(1)) Fail("no icon", Arg(a, n, 1));
        ICONINFO info;
        BITMAP bitmap;
        memset(&bitmap, 0, sizeof bitmap);
        if (GetIconInfo(icon, &info)) GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP canvas = CreateCompatibleBitmap(screen, 32, 32);
        SelectObject(dc, canvas);
        RECT all = {0, 0, 32, 32};
        HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(dc, &all, magenta);
        DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
        static char pixels[32 * 32 * 6 + 1];
        for (int i = 0; i < 32 * 32; ++i) {
            COLORREF c = GetPixel(dc, i % 32, i / 32);
            wsprintfA(pixels + 6 * i, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
        }
        Begin("icon");
        Num("w", bitmap.bmWidth);
        Num("h", bitmap.bmHeight);
        PutChar(' ');
        Put("pixels=");
        Put(pixels);
        End();
    } else if (SameText(cmd, "sleep")) {
        Sleep(static_cast<DWORD>(Number(Arg(a, n, 1))));
    } else if (SameText(cmd, "hold")) {
        HANDLE file = CreateFileA(Arg(a, n, 1), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) Fail("cannot open the file", Arg(a, n, 1));
        Begin("held");
        End();
        if (n > 2) {
            Sleep(static_cast<DWORD>(Number(a[2])));
            CloseHandle(file);
        }
    } else {
        Fail("unknown command", cmd);
    }
}

}  // namespace

extern "C" void __stdcall ProgramEntry() {
    StartTick = GetTickCount();
    ReadArguments();
    int i = 1;
    Out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (Argc > 2 && SameText(Argv[1], "-o")) {
        Out = CreateFileA(Argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        i = 3;
    }
    while (i < Argc) {
        int j = i;
        while (j < Argc && !(Argv[j][0] == ';' && Argv[j][1] == 0)) ++j;
        if (j > i) Run(Argv + i, j - i);
        i = j + 1;
    }
    CloseHandle(Out);
    ExitProcess(0);
}

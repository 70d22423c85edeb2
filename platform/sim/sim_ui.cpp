// Windows, dialogs and their controls, fonts and the folder browser of the simulated machine.
// A window is a record with a class, id, text, shown and enabled state, a parent and its
// children in stacking order (top first). Dialogs come from templates the test sets; the
// dialog procedure gets its messages synchronously, as a modal dialog's would.
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <set>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace sim {
namespace {

// The record's address serves as its HWND. Ui::windows owns the record; parent, children, focus
// and lastBrowser are plain pointers into it. DestroyWindow unlinks a record and marks it ended
// but does not free it, so its handle can be looked up until ResetUiState.
struct Window {
    std::string className;
    int id = 0;
    std::string text;
    bool shown = true;
    bool enabled = true;
    bool multiline = false;
    bool checkbox = false;
    bool checked = false;
    int invalidations = 0;
    Window* parent = nullptr;
    std::vector<Window*> children;  // stacking order, top first
    DLGPROC proc = nullptr;         // dialogs only
    // Set by EndDialog and by DestroyWindow. After EndDialog alone the dialog and its controls
    // stay readable.
    bool ended = false;
    INT_PTR result = 0;
    // Added by ClientToScreen. OpenDialog gives dialogs 100, 80; other windows keep 0, 0 unless
    // SetClientOrigin changes it.
    int originX = 0, originY = 0;  // client origin on the screen
    int x = 0, y = 0, width = 0, height = 0;
    HFONT font = nullptr;
    LPARAM image = 0;
    bool browser = false;  // the browser or one of its children: SetWindowPos is recorded
};

// One queued outcome of the folder browser: a cancel has both flags false, a choice without a
// file-system path only chosen, an ordinary choice both.
struct BrowseAnswer {
    bool chosen;
    bool hasPath;
    std::string path;
};

// The address of head identifies the list. Each one is allocated separately, so it stays put while
// the vector of pointers grows.
struct ItemList {
    ITEMIDLIST head;  // what the program holds a pointer to
    std::string path;
    bool hasPath;
};

// Whatever a test sets up or reads back about windows lives here, so replacing this one object
// resets it all.
struct Ui {
    std::vector<std::unique_ptr<Window>> windows;
    std::map<int, std::vector<DialogControl>> templates;
    std::function<void(HWND)> driver;
    Window* focus = nullptr;
    std::vector<FontRequest> fonts;
    std::deque<BrowseAnswer> browseAnswers;
    std::vector<BrowseRequest> browseRequests;
    std::vector<Placement> placements;
    std::vector<std::unique_ptr<ItemList>> items;
    // Remains set after SHBrowseForFolderA returns, so BrowserText and BrowserOrder can look at
    // the browser afterwards.
    Window* lastBrowser = nullptr;
    std::vector<UINT_PTR> killedTimers;
    int quitCode = -1;  // -1: no quit message posted
    std::map<std::string, WNDPROC> classes;  // by upper-case name
    std::vector<std::pair<HWND, UINT_PTR>> timers;
    // Timer ticks handed out since the last reset; GetMessageA stops at its limit.
    int messages = 0;
    std::function<void()> pump;
    int peeked = 0;
    std::vector<Fill> fills;
};

// Gives RegisterClassExA and DispatchMessageA the same key for "MyWnd" and "MYWND". The cast
// matters because toupper is undefined for negative values, which a plain char above 127 can be.
std::string UpperName(const char* name) {
    std::string s = name ? name : "";
    for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}

Ui& U() {
    static Ui ui;
    return ui;
}

// Compares addresses and does not follow the handle, so null or an unknown value simply gives
// nullptr. A destroyed window is still found.
Window* W(HWND handle) {
    for (auto& w : U().windows)
        if (reinterpret_cast<HWND>(w.get()) == handle) return w.get();
    return nullptr;
}

HWND H(Window* w) { return reinterpret_cast<HWND>(w); }

Window* NewWindow(const std::string& className, int id, const std::string& text, Window* parent) {
    U().windows.push_back(std::make_unique<Window>());
    Window* w = U().windows.back().get();
    w->className = className;
    w->id = id;
    w->text = text;
    w->parent = parent;
    // Appending puts the new window at the bottom of the stacking order, so the first control of a
    // template ends up on top.
    if (parent) parent->children.push_back(w);
    return w;
}

// The dialog a control belongs to: the one whose procedure hears its notifications.
Window* OwningDialog(Window* w) {
    // The search begins at the parent, so a control nested in another window still finds its
    // dialog, and a dialog is not its own owner.
    for (Window* p = w ? w->parent : nullptr; p; p = p->parent)
        if (p->proc) return p;
    return nullptr;
}

// Calls the procedure directly and returns its answer; 0 also stands for no dialog or no
// procedure. It does not look at ended; Click checks that itself.
INT_PTR Deliver(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!dialog || !dialog->proc) return 0;
    return dialog->proc(H(dialog), message, wParam, lParam);
}

bool IsClass(const Window* w, const char* name) {
    return strcasecmp(w->className.c_str(), name) == 0;
}

void Notify(Window* control, WORD code) {
    // The low word holds the id and the high word the code, as in WM_COMMAND: id 103 with
    // EN_CHANGE (0x0300) gives 0x03000067.
    Deliver(OwningDialog(control), WM_COMMAND, WPARAM(DWORD(WORD(control->id)) | DWORD(code) << 16),
            LPARAM(H(control)));
}

void SetText(Window* w, const char* text, bool byUser) {
    // Stored before the notification, so a handler that reads the edit gets the new text. A
    // handler that sets the same single-line edit again comes back in here and must stop by
    // itself.
    w->text = text ? text : "";
    // An edit reports a new text at once; a multi-line edit only when the user made it.
    if (IsClass(w, "Edit") && (byUser || !w->multiline)) Notify(w, EN_CHANGE);
}

}  // namespace

// Frees the windows and item lists, so handles and lists obtained earlier must not be used in
// later tests.
void ResetUiState() { U() = Ui(); }

int QuitPosted() { return U().quitCode; }
const std::vector<UINT_PTR>& KilledTimers() { return U().killedTimers; }

// Replaces an earlier template of the same id. OpenDialog copies the values, so dialogs already
// open do not change.
void SetDialogTemplate(int templateId, const std::vector<DialogControl>& controls) {
    U().templates[templateId] = controls;
}

HWND OpenDialog(int templateId, DLGPROC proc, LPARAM parameter) {
    Window* dialog = NewWindow("#32770", 0, "", nullptr);
    dialog->proc = proc;
    dialog->originX = 100;
    dialog->originY = 80;
    auto it = U().templates.find(templateId);
    // An id without a template still opens, as a dialog with no controls.
    if (it != U().templates.end()) {
        for (const DialogControl& c : it->second) {
            Window* w = NewWindow(c.className, c.id, c.text, dialog);
            w->shown = c.visible;
            w->enabled = !c.disabled;
            w->multiline = c.multiline;
            w->checkbox = c.checkbox;
            w->x = c.x;
            w->y = c.y;
            w->width = c.width;
            w->height = c.height;
        }
    }
    // Sent last, because the procedure may look up and fill the controls. It may even end the
    // dialog here.
    Deliver(dialog, WM_INITDIALOG, 0, parameter);
    return H(dialog);
}

void SetModalDriver(std::function<void(HWND)> driver) { U().driver = std::move(driver); }

bool DialogEnded(HWND dialog) {
    Window* w = W(dialog);
    return w && w->ended;
}

INT_PTR DialogResult(HWND dialog) {
    Window* w = W(dialog);
    // An unknown handle gives -1; an open dialog gives 0 until EndDialog stores a result.
    return w ? w->result : -1;
}

void SetClientOrigin(HWND window, int x, int y) {
    if (Window* w = W(window)) {
        w->originX = x;
        w->originY = y;
    }
}

HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

std::string Text(HWND window) {
    Window* w = W(window);
    return w ? w->text : "";
}

bool Shown(HWND window) {
    Window* w = W(window);
    return w && w->shown;
}

bool Enabled(HWND window) {
    Window* w = W(window);
    return w && w->enabled;
}

HWND Focus() { return H(U().focus); }

HFONT Font(HWND window) {
    Window* w = W(window);
    return w ? w->font : nullptr;
}

// Acts like a user, who cannot press a hidden or disabled button or one of an ended dialog; false
// tells the test that nothing was sent.
bool Click(HWND dialog, int id) {
    Window* d = W(dialog);
    Window* b = W(GetDlgItem(dialog, id));
    if (!d || d->ended || !b || !b->shown || !b->enabled || !IsClass(b, "Button")) return false;
    // Flipped before the notification, so the handler that asks for BM_GETCHECK sees the new
    // state.
    if (b->checkbox) b->checked = !b->checked;
    Notify(b, 0 /* BN_CLICKED */);
    return true;
}

// Sends the notification without Click's checks, and works for an id that has no control, such as
// a menu command; lParam is then 0.
void Command(HWND dialog, int id, int code) {
    Deliver(W(dialog), WM_COMMAND, WPARAM(DWORD(WORD(id)) | DWORD(WORD(code)) << 16),
            LPARAM(GetDlgItem(dialog, id)));
}

void SetMessagePump(std::function<void()> pump) { U().pump = std::move(pump); }
int PeekedMessages() { return U().peeked; }
int Invalidations(HWND window) {
    Window* w = W(window);
    return w ? w->invalidations : 0;
}
// A reference into the live state, as with the other lists returned here: it grows with later
// calls and empties on a reset.
const std::vector<Fill>& Fills() { return U().fills; }
bool Checked(HWND button) {
    Window* w = W(button);
    return w && w->checked;
}

// Only delivers the message; the dialog ends if its procedure calls EndDialog.
void Close(HWND dialog) { Deliver(W(dialog), WM_CLOSE, 0, 0); }

void Type(HWND dialog, int id, const std::string& text) {
    // Marked as the user's text, so a multi-line edit notifies too, unlike with SetWindowTextA.
    if (Window* w = W(GetDlgItem(dialog, id))) SetText(w, text.c_str(), true);
}

INT_PTR SendToDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return Deliver(W(dialog), message, wParam, lParam);
}

const std::vector<FontRequest>& Fonts() { return U().fonts; }

// Answers are used in the order queued, one for each browser opened. With none left the browser
// acts as if cancelled.
void QueueBrowseChoice(const std::string& windowsPath) {
    U().browseAnswers.push_back({true, true, windowsPath});
}
void QueueBrowseCancel() { U().browseAnswers.push_back({false, false, ""}); }
void QueueBrowseWithoutPath() { U().browseAnswers.push_back({true, false, ""}); }

const std::vector<BrowseRequest>& BrowseRequests() { return U().browseRequests; }
const std::vector<Placement>& Placements() { return U().placements; }

std::string BrowserText(int id) {
    Window* b = U().lastBrowser;
    if (!b) return "";
    // Id 0 means the caption of the browser itself; other ids are those of the parts made in
    // SHBrowseForFolderA.
    if (id == 0) return b->text;
    for (Window* c : b->children)
        if (c->id == id) return c->text;
    return "";
}

// Top first. A new browser gives 100, 101, 102, 103, IDOK, IDCANCEL; after 103 is moved to
// HWND_BOTTOM it comes last.
std::vector<int> BrowserOrder() {
    std::vector<int> order;
    if (U().lastBrowser)
        for (Window* c : U().lastBrowser->children) order.push_back(c->id);
    return order;
}

}  // namespace sim

using sim::H;
using sim::U;
using sim::W;
using sim::Window;

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND, DLGPROC proc, LPARAM parameter) {
    // The template name is taken as a number in a pointer, as MAKEINTRESOURCE makes it, not as
    // text.
    HWND dialog = sim::OpenDialog(int(reinterpret_cast<uintptr_t>(templateName)), proc, parameter);
    // The driver plays the user and has to bring the dialog to its end before it returns, because
    // no loop waits afterwards. A dialog left open gives -1.
    if (U().driver) U().driver(dialog);
    Window* d = W(dialog);
    return d && d->ended ? d->result : -1;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    Window* d = W(dialog);
    // Only a window with a dialog procedure can be ended. A second call overwrites the first
    // result.
    if (!d || !d->proc) return FALSE;
    d->ended = true;
    d->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    Window* d = W(dialog);
    if (!d) return nullptr;
    // Searches direct children from the top, so of two controls with one id the upper one is
    // found.
    for (Window* c : d->children)
        if (c->id == id) return H(c);
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    Window* w = W(control);
    return w ? w->id : 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    Window* w = W(window);
    if (!w) return FALSE;
    sim::SetText(w, text, false);
    return TRUE;
}

int GetWindowTextA(HWND window, LPSTR text, int size) {
    Window* w = W(window);
    if (!text || size <= 0) return 0;
    if (!w) {
        text[0] = 0;
        return 0;
    }
    size_t n = w->text.size();
    // One byte is kept for the terminator: "abcdef" into a size of 5 gives "abcd" and returns 4.
    if (n > size_t(size - 1)) n = size_t(size - 1);
    memcpy(text, w->text.data(), n);
    text[n] = 0;
    return int(n);
}

BOOL ShowWindow(HWND window, int command) {
    Window* w = W(window);
    if (!w) return FALSE;
    // The result is the earlier state, not success: showing a hidden window returns FALSE.
    BOOL was = w->shown;
    w->shown = command != SW_HIDE;
    return was;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    Window* w = W(window);
    if (!w) return FALSE;
    // As on Windows, the result tells whether the window was disabled before, so enabling an
    // enabled one returns FALSE.
    BOOL wasDisabled = !w->enabled;
    w->enabled = enable != FALSE;
    return wasDisabled;
}

HWND SetFocus(HWND window) {
    HWND previous = H(U().focus);
    // Null or an unknown handle leaves no window with the focus. No focus messages are sent.
    U().focus = W(window);
    return previous;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = W(window);
    if (!w) return 0;
    switch (message) {
    case WM_SETFONT: w->font = reinterpret_cast<HFONT>(wParam); return 0;
    case STM_SETIMAGE: {
        // The previous image goes back to the caller, who may need to free it.
        LPARAM previous = w->image;
        w->image = lParam;
        return previous;
    }
    case WM_SETTEXT: sim::SetText(w, reinterpret_cast<LPCSTR>(lParam), false); return TRUE;
    case WM_GETTEXT: return GetWindowTextA(window, reinterpret_cast<LPSTR>(lParam), int(wParam));
    case BM_GETCHECK: return w->checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK: w->checked = wParam == BST_CHECKED; return 0;
    // Other messages go to a dialog's procedure. Procedures registered with a class are reached
    // through DispatchMessageA.
    default: return w->proc ? w->proc(window, message, wParam, lParam) : 0;
    }
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
    Window* w = W(window);
    if (!w || !point) return FALSE;
    // The point is changed in place: 5, 7 in a new dialog becomes 105, 87.
    point->x += w->originX;
    point->y += w->originY;
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags) {
    Window* w = W(window);
    if (!w) return FALSE;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    if (after == HWND_BOTTOM && w->parent) {
        auto& siblings = w->parent->children;
        // The window is certain to be in the list: NewWindow adds it when it sets the parent, and
        // DestroyWindow removes it when it clears the parent. Code that changes one must change
        // the other.
        siblings.erase(std::find(siblings.begin(), siblings.end(), w));
        siblings.push_back(w);
    }
    if (w->browser)
        U().placements.push_back({w->id, w->className, after, x, y, width, height, flags});
    return TRUE;
}

HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR title) {
    std::vector<Window*> order;
    if (parent) {
        Window* p = W(parent);
        if (!p) return nullptr;
        order = p->children;
    } else {
        // Without a parent the top-level windows are searched, in the order they were made.
        for (auto& w : U().windows)
            if (!w->parent) order.push_back(w.get());
    }
    auto it = order.begin();
    if (after) {
        // The search resumes behind this window, so passing the last result back walks through the
        // matches: "Static" in the browser gives 100, then 101. A window that is not in the list
        // ends the search.
        it = std::find(order.begin(), order.end(), W(after));
        if (it == order.end()) return nullptr;
        ++it;
    }
    for (; it != order.end(); ++it) {
        Window* w = *it;
        // A null class or title matches anything. Class names ignore case; titles must match
        // exactly.
        if (className && !sim::IsClass(w, className)) continue;
        if (title && w->text != title) continue;
        return H(w);
    }
    return nullptr;
}

// Windows made by the program itself (outside a dialog template): enough for a control that
// program code creates and reads back.
HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE, LPVOID) {
    // For a child the menu argument carries the control id; for a top-level window it would be a
    // real menu, so the id is 0.
    Window* w = sim::NewWindow(className ? className : "", parent ? int(reinterpret_cast<intptr_t>(menu)) : 0,
                               title ? title : "", W(parent));
    w->shown = (style & WS_VISIBLE) != 0;
    w->enabled = (style & WS_DISABLED) == 0;
    // The bit means something else in other classes' styles, hence the test for an edit.
    w->multiline = (style & 0x0004 /* ES_MULTILINE */) != 0 && sim::IsClass(w, "Edit");
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    return H(w);
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    // Registering a name again replaces its procedure.
    sim::U().classes[sim::UpperName(windowClass->lpszClassName)] = windowClass->lpfnWndProc;
    return 1;
}

// A live top-level window of the class (and caption, if one is given).
HWND FindWindowA(LPCSTR className, LPCSTR title) {
    // The oldest match wins. Ended windows are skipped, so a closed program window no longer
    // counts as running.
    for (auto& w : sim::U().windows)
        if (!w->ended && !w->parent && sim::IsClass(w.get(), className) && (!title || w->text == title))
            return sim::H(w.get());
    return nullptr;
}

// Fixed values that are not null, so that a program's check for a failed load passes; they must
// not be dereferenced.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return reinterpret_cast<HCURSOR>(uintptr_t(0x6001)); }
HBITMAP LoadBitmapA(HINSTANCE, LPCSTR) { return reinterpret_cast<HBITMAP>(uintptr_t(0x6002)); }

// The simulated screen is 800 x 600.
int GetSystemMetrics(int index) { return index == SM_CXSCREEN ? 800 : index == SM_CYSCREEN ? 600 : 0; }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT, TIMERPROC) {
    // The interval is ignored, since time does not pass here: GetMessageA makes ticks as fast as
    // they are asked for.
    sim::U().timers.push_back({window, id});
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    auto& timers = sim::U().timers;
    // Removes each entry with this window and id. The id is recorded below even when no such timer
    // was running.
    timers.erase(std::remove(timers.begin(), timers.end(), std::make_pair(window, id)), timers.end());
    sim::U().killedTimers.push_back(id);
    return TRUE;
}

// The message loop sees only what the programs make: timer ticks, one after the other, until
// a quit is posted. With no timer running nothing would ever come, so the loop ends instead
// of waiting forever (as it does after a bounded number of ticks).
BOOL GetMessageA(LPMSG msg, HWND, UINT, UINT) {
    auto& ui = sim::U();
    *msg = MSG();
    // A posted quit comes before any timer, so the loop ends at the next call.
    if (ui.quitCode != -1) {
        msg->message = WM_QUIT;
        msg->wParam = WPARAM(ui.quitCode);
        return FALSE;
    }
    // The first 10000 ticks are delivered and the next call ends the loop. Calls without a timer
    // are not counted. The message then stays zeroed, which tells this end from a WM_QUIT.
    if (ui.timers.empty() || ++ui.messages > 10000) return FALSE;
    // The timer stays at the front and supplies the following ticks too, until KillTimer removes
    // it.
    msg->hwnd = ui.timers.front().first;
    msg->message = WM_TIMER;
    msg->wParam = ui.timers.front().second;
    return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    sim::Window* w = sim::W(msg->hwnd);
    if (!w) return 0;
    // Finds the procedure by class name when the message is dispatched. Without a registered one
    // the message is dropped with 0.
    auto proc = sim::U().classes.find(sim::UpperName(w->className.c_str()));
    if (proc == sim::U().classes.end() || !proc->second) return 0;
    return proc->second(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// No message ever waits: the test's pump acts for the user, and its clicks and closes reach
// the dialog synchronously.
BOOL PeekMessageA(LPMSG msg, HWND, UINT, UINT, UINT) {
    *msg = MSG();
    ++sim::U().peeked;
    // Runs inside the program's own polling loop, so a test can press Cancel in the middle of a
    // long job.
    if (sim::U().pump) sim::U().pump();
    return FALSE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
    sim::Window* w = sim::W(window);
    if (!w) return FALSE;
    ++w->invalidations;
    return TRUE;
}

int FillRect(HDC, const RECT* rect, HBRUSH brush) {
    // The rectangle is copied, so the caller may reuse it for the next fill.
    sim::U().fills.push_back({*rect, brush});
    return 1;
}


void PostQuitMessage(int code) { U().quitCode = code; }

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

BOOL DestroyWindow(HWND window) {
    Window* w = W(window);
    if (!w) return FALSE;
    if (w->parent) {
        // Taken out of the parent's list so that GetDlgItem no longer finds it.
        auto& siblings = w->parent->children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), w));
    }
    // Child and owned windows go with it, as on Windows.
    std::vector<Window*> children = w->children;
    // The loop runs over a copy because each call erases its window from this window's own list.
    for (Window* c : children) DestroyWindow(H(c));
    w->children.clear();
    w->parent = nullptr;
    w->ended = true;
    return TRUE;
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    U().fonts.push_back({height, width, escapement, orientation, weight, italic, underline,
                         strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily,
                         face ? face : ""});
    // The handle encodes the position: the first font is 0x4601 and belongs to entry 0 of Fonts().
    return reinterpret_cast<HFONT>(uintptr_t(0x4600 + U().fonts.size()));
}

// The index is kept in the value, so different stock objects compare as different.
HGDIOBJ GetStockObject(int index) { return reinterpret_cast<HGDIOBJ>(uintptr_t(0x5700 + index)); }

LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info) {
    if (!info) return nullptr;
    // Pointers are recorded as present or absent, and the title as a copy, since the caller's
    // structure may be gone when the test looks.
    U().browseRequests.push_back({info->hwndOwner, info->pidlRoot != nullptr,
                                  info->pszDisplayName != nullptr,
                                  info->lpszTitle ? info->lpszTitle : "", info->ulFlags,
                                  info->lpfn != nullptr, info->lParam, info->iImage});
    Window* browser = sim::NewWindow("#32770", 0, "Browse for Folder", nullptr);
    browser->browser = true;
    struct Part {
        const char* className;
        int id;
        const char* text;
    };
    // Listed top first. The ids and classes are what a callback can search for with GetDlgItem or
    // FindWindowExA.
    const Part parts[] = {{"Static", 100, info->lpszTitle ? info->lpszTitle : ""},
                          {"Static", 101, ""},
                          {"SysTreeView32", 102, ""},
                          {"Edit", 103, ""},
                          {"Button", IDOK, "OK"},
                          {"Button", IDCANCEL, "Cancel"}};
    // The browser mark makes SetWindowPos record these windows in Placements.
    for (const Part& p : parts) sim::NewWindow(p.className, p.id, p.text, browser)->browser = true;
    U().lastBrowser = browser;
    // The children must exist by now, as the callback may rearrange them. It runs before an answer
    // is taken, so it happens on a cancel too.
    if (info->lpfn) info->lpfn(H(browser), BFFM_INITIALIZED, 0, info->lParam);

    if (U().browseAnswers.empty()) return nullptr;
    sim::BrowseAnswer answer = U().browseAnswers.front();
    U().browseAnswers.pop_front();
    if (!answer.chosen) return nullptr;
    // Kept in Ui until the reset, so the returned pointer stays valid for later calls of
    // SHGetPathFromIDListA.
    U().items.push_back(std::make_unique<sim::ItemList>());
    U().items.back()->path = answer.path;
    U().items.back()->hasPath = answer.hasPath;
    return &U().items.back()->head;
}

// The browser's item lists carry their path; SHGetPathFromIDListA (sim_shell.cpp) asks here
// first.
namespace sim {
// Compares addresses without reading the list, so null and the folder items of the shell part can
// be passed. On false, path is left untouched.
bool BrowsedPath(LPCITEMIDLIST list, std::string* path) {
    for (auto& item : U().items)
        if (&item->head == list) {
            if (!item->hasPath) return false;
            *path = item->path;
            return true;
        }
    return false;
}
}  // namespace sim

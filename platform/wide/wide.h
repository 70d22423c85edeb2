// The one place where the programs choose between a Windows call's W and A forms. The programs
// keep every name and text in UTF-8; each call here takes UTF-8 and gives it to the system in
// UTF-16 (the W function) on the NT family, and on Windows 95/98/ME in the system's code page
// (the A function), converted only when every character has a form there: a name that has none
// is refused (the call fails with ERROR_NO_UNICODE_TRANSLATION), never written with question
// marks. Texts handed back (folders, registry texts) come back in UTF-8.
//
// Every conversion is whole: a name is never cut; one too long for the system fails at the call
// as it would in either form. What a program may write is checked before the run with
// HasSystemForm (on the NT family every UTF-8 text has a form).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/sizes.h"
#include "platform/platform.h"

// Whether the running system takes names in UTF-16 (the NT family).
bool SystemTakesUnicode();

// One text in the system's form for one call: `wide` on the NT family, `narrow` on Windows
// 95/98/ME; ok is false (and both are null) for a text that is not UTF-8, for memory that
// could not be had, or for a character without a form in the system's code page. A text of
// up to PathBufferSize units needs no memory of its own; a longer one takes a heap of its own
// while the object lives.
struct SystemText {
    explicit SystemText(const char* utf8) : SystemText(utf8, false) {}
    // For what is only shown (a box's text, a window's): on Windows 95/98/ME a character
    // without a form in the code page is shown as the system's default character.
    SystemText(const char* utf8, bool shownOnly);
    ~SystemText();
    SystemText(const SystemText&) = delete;
    SystemText& operator=(const SystemText&) = delete;

    bool ok = false;
    const WCHAR* wide = nullptr;
    const char* narrow = nullptr;
    // The bytes of the text in its form, with its terminator (what a registry value stores).
    DWORD bytes = 0;

private:
    void* Room(size_t bytes);
    HANDLE heap_ = nullptr;
    // Room for a text of up to PathBufferSize - 1 units in every form it takes.
    alignas(4) uint8_t room_[3 * PathBufferSize * sizeof(WCHAR)];
};

// Whether the text has a form in the running system: always on the NT family (for UTF-8).
bool HasSystemForm(const char* utf8);

// The calls, each as its A form does but for the names (UTF-8). A name without a system form
// fails as the call fails, with ERROR_NO_UNICODE_TRANSLATION as the last error.
BOOL CreateFolderU(const char* path);
BOOL RemoveFolderU(const char* path);
BOOL SetCurrentFolderU(const char* path);
BOOL DeleteFileU(const char* path);
DWORD FileAttributesU(const char* path);
// Creates (or empties) a file for writing, as _lcreat does; HFILE_ERROR when it cannot.
HFILE CreateFileU(const char* path);
// Opens a file for reading, as _lopen(path, OF_READ) does.
HFILE OpenFileU(const char* path);
BOOL CopyFileU(const char* from, const char* to, BOOL failIfExists);
BOOL MoveFileExU(const char* from, const char* to /* may be null */, DWORD flags);
BOOL WriteProfileStringU(const char* section, const char* key, const char* value, const char* file);
// Starts a program by its command line, as WinExec(line, SW_SHOW) does (CreateProcessW on the
// NT family); false when it did not start.
bool StartProgramU(const char* commandLine);

// Folders the system tells, in UTF-8 into `to` (capacity bytes): false (and `to` empty) when it
// has none or it does not fit.
bool CurrentFolderU(char* to, size_t capacity);
bool ModuleFileU(char* to, size_t capacity);
bool TempFolderU(char* to, size_t capacity);
bool WindowsFolderU(char* to, size_t capacity);
bool PathFromIdListU(LPCITEMIDLIST list, char* to, size_t capacity);
bool FullPathU(const char* path, char* to, size_t capacity);
// GetLongPathName where the system has it (looked up: Windows 95 lacks it); false otherwise.
bool LongPathU(const char* path, char* to, size_t capacity);
// The command line in UTF-8, in a heap of its own that lives as long as the program (null when
// no memory could be had). Read once, at the start.
const char* CommandLineU();

LONG RegOpenKeyU(HKEY root, const char* path, REGSAM access, HKEY* key);
LONG RegCreateKeyU(HKEY root, const char* path, REGSAM access, HKEY* key, DWORD* disposition);
// A value of an open key: for REG_SZ and REG_EXPAND_SZ `data` is one UTF-8 text and size is
// not used; for REG_MULTI_SZ it is a list of UTF-8 texts, each zero-terminated, behind the last
// one more zero, `size` bytes in all; every other type is stored as its bytes.
LONG RegSetValueU(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);
// A string value into `to` (capacity bytes of UTF-8), always terminated: "" when it cannot be
// read or is no text.
LONG RegQueryTextU(HKEY key, const char* name, char* to, size_t capacity);
LONG RegQueryBytesU(HKEY key, const char* name, BYTE* data, DWORD* size);
LONG RegDeleteValueU(HKEY key, const char* name);
LONG RegDeleteKeyU(HKEY root, const char* path);

int MessageBoxU(HWND owner, const char* text, const char* caption, UINT type);
BOOL SetWindowTextU(HWND window, const char* text);
// A window's text in UTF-8 into `to` (capacity bytes): "" when it is longer than
// PathBufferSize - 1 units or does not fit.
void GetWindowTextU(HWND window, char* to, size_t capacity);
// The first child of `parent` whose text is `text` (UTF-8), as FindWindowExA(parent, null, null,
// text) finds it; on the NT family by the text in UTF-16 (FindWindowExW), so that a text outside
// the code page is found too. Null when there is none.
HWND FindChildByTextU(HWND parent, const char* text);
// The dialog as a Unicode window on the NT family (its texts then show in every script), as an
// ANSI one on Windows 95/98/ME.
INT_PTR DialogBoxParamU(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM parameter);
// The shell's folder browser (SHBrowseForFolderW, looked up, on the NT family); the chosen
// folder in UTF-8 into `to` (capacity bytes). False when none was chosen or it does not fit.
bool BrowseForFolderU(HWND owner, const char* title, UINT flags, BFFCALLBACK callback, char* to, size_t capacity);

// Two names compared as the system compares them, without regard to case: 0 when they are the
// same name. Names without a system form compare unequal to everything.
int CompareNamesU(const char* a, const char* b);

// The W/A layer (platform/wide/wide.h).
#include "platform/wide/wide.h"

#include "format/unicode_texts.h"
#include "platform/wide/wide_parts.h"

using namespace wide_parts;

namespace {

// Carries UTF-8 names and texts to Windows calls and brings the system's answers back as UTF-8. A
// call builds a SystemText, gives up if it is not ok, and then uses the W function when wide is
// set, otherwise the A function. The choice rests on SystemTakesUnicode, so all texts of one call
// have the same form. Paths the system tells run mostly through PathText, which ends in FromWide
// or FromNarrow. The converted text lives inside its SystemText, which therefore has to outlast
// the call.
uint16_t* Units(WCHAR* text) { return reinterpret_cast<uint16_t*>(text); }
// WCHAR is 16 bits on Windows, as uint16_t is, so these casts change the type and not the data.
const uint16_t* Units(const WCHAR* text) { return reinterpret_cast<const uint16_t*>(text); }

// Whether the code page's text reads back as exactly the UTF-16 it was made from: a character
// that the conversion replaced by a look-alike (best fit) does not.
bool ReadsBack(const char* narrow, const WCHAR* wide, size_t units, WCHAR* back) {
    // Both counts include the terminator, and back needs room for units + 1. Another count already
    // means another text.
    if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, back, int(units + 1)) != int(units + 1)) return false;
    // For example, U+0101 may become a plain "a" in a Western code page without the default
    // character being reported; it reads back as U+0061 and is found here.
    for (size_t i = 0; i <= units; ++i)
        if (back[i] != wide[i]) return false;
    return true;
}

// Sets the reason where GetLastError finds it, as after a failed system call.
bool Refused() {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

}  // namespace

namespace wide_parts {

bool FromWide(const WCHAR* wide, char* to, size_t capacity) { return Utf16ToUtf8(Units(wide), to, capacity); }
bool FromNarrow(const char* narrow, char* to, size_t capacity) {
    // The way from the code page to UTF-8 goes through UTF-16. A text that does not fit this
    // buffer with its terminator makes the conversion return 0, and the caller gets an empty text
    // instead of a part.
    WCHAR wide[PathBufferSize];
    if (!MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, int(PathBufferSize))) {
        if (capacity) to[0] = 0;
        return false;
    }
    return FromWide(wide, to, capacity);
}

bool PathText(const char* path, WidePathCall wideCall, NarrowPathCall narrowCall, char* to, size_t capacity) {
    // Emptied first, so that each early return below leaves a terminated text.
    if (capacity) to[0] = 0;
    SystemText name(path);
    if (!name.ok) return false;
    if (name.wide) {
        WCHAR wide[PathBufferSize];
        DWORD n = wideCall(name.wide, wide, DWORD(PathBufferSize));
        // The count is without the terminator when the path fitted. When it did not, these calls
        // return the size they need or, as GetModuleFileName does, the buffer's size; the strict
        // comparison refuses both before the buffer is read.
        return n != 0 && n < PathBufferSize && FromWide(wide, to, capacity);
    }
    char narrow[PathBufferSize];
    DWORD n = narrowCall(name.narrow, narrow, DWORD(PathBufferSize));
    return n != 0 && n < PathBufferSize && FromNarrow(narrow, to, capacity);
}

// GetModuleHandleA neither loads the module nor adds a reference to it, so the module must already
// be in the process and must stay there while the function is used.
FARPROC Find(const char* module, const char* name) {
    HMODULE handle = GetModuleHandleA(module);
    return handle ? GetProcAddress(handle, name) : nullptr;
}

}  // namespace wide_parts

// The top bit of GetVersion is clear on the NT family and set on Windows 95/98/ME.
bool SystemTakesUnicode() { return (GetVersion() & 0x80000000u) == 0; }

// Called at most once for an object, as heap_ holds one heap. The block is not freed by itself:
// the destructor destroys the heap and the block with it.
void* SystemText::Room(size_t count) {
    heap_ = HeapCreate(0, 0, 0);
    return heap_ ? HeapAlloc(heap_, 0, count) : nullptr;
}

SystemText::SystemText(const char* utf8, bool shownOnly) {
    if (!utf8 || !IsUtf8(utf8)) {
        Refused();
        return;
    }
    const size_t units = Utf16Length(utf8);
    const bool unicode = SystemTakesUnicode();
    // The UTF-16 form; on Windows 95/98/ME also the code page's (at most two bytes a unit) and
    // the UTF-16 it reads back as.
    const size_t wideBytes = (units + 1) * sizeof(WCHAR);
    // With 10 units wideBytes is 22, so the need is 22 bytes on the NT family and 44 + 21 = 65 on
    // the others. At PathBufferSize - 1 units the larger sum is 6 * PathBufferSize - 1, one byte
    // less than room_ has; a change to either must keep this.
    const size_t need = unicode ? wideBytes : 2 * wideBytes + 2 * units + 1;
    uint8_t* at = need <= sizeof room_ ? room_ : static_cast<uint8_t*>(Room(need));
    // ok stays false here, but the last error is not set to the translation error: the text was
    // valid and only memory was lacking.
    if (!at) return;
    WCHAR* units16 = reinterpret_cast<WCHAR*>(at);
    Utf8ToUtf16(utf8, Units(units16), units + 1);
    if (unicode) {
        wide = units16;
        bytes = DWORD(wideBytes);
        ok = true;
        return;
    }
    // The two UTF-16 parts come first and the bytes last, so that both WCHAR parts stay aligned.
    WCHAR* back = reinterpret_cast<WCHAR*>(at + wideBytes);
    char* codePage = reinterpret_cast<char*>(at + 2 * wideBytes);
    BOOL usedDefault = FALSE;
    // The length passed includes the terminator, so the result is terminated and made counts it,
    // as bytes must.
    int made = WideCharToMultiByte(CP_ACP, 0, units16, int(units + 1), codePage, int(2 * units + 1), nullptr,
                                   &usedDefault);
    // usedDefault finds characters replaced by the default one, ReadsBack those replaced by a
    // similar one. A text that is only shown may have both; a name may not, or the call could
    // reach a different file or key.
    if (made == 0 || (!shownOnly && (usedDefault || !ReadsBack(codePage, units16, units, back)))) {
        Refused();
        return;
    }
    // wide stays null although the UTF-16 form exists, because callers choose the function by
    // which pointer is set.
    narrow = codePage;
    bytes = DWORD(made);
    ok = true;
}

SystemText::~SystemText() {
    if (heap_) HeapDestroy(heap_);
}

bool HasSystemForm(const char* utf8) { return SystemText(utf8).ok; }

// The pattern of the simple calls here: convert, fail in the call's own way if there is no form,
// then pass on the system's result and last error.
BOOL RemoveFolderU(const char* path) {
    SystemText name(path);
    if (!name.ok) return FALSE;
    return name.wide ? RemoveDirectoryW(name.wide) : RemoveDirectoryA(name.narrow);
}

BOOL SetCurrentFolderU(const char* path) {
    SystemText name(path);
    if (!name.ok) return FALSE;
    return name.wide ? SetCurrentDirectoryW(name.wide) : SetCurrentDirectoryA(name.narrow);
}

BOOL DeleteFileU(const char* path) {
    SystemText name(path);
    if (!name.ok) return FALSE;
    return name.wide ? DeleteFileW(name.wide) : DeleteFileA(name.narrow);
}

DWORD FileAttributesU(const char* path) {
    SystemText name(path);
    if (!name.ok) return INVALID_FILE_ATTRIBUTES;
    return name.wide ? GetFileAttributesW(name.wide) : GetFileAttributesA(name.narrow);
}

HFILE OpenFileU(const char* path) {
    SystemText name(path);
    if (!name.ok) return HFILE_ERROR;
    if (!name.narrow) {
        HANDLE file = CreateFileW(name.wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        // A Windows handle has only 32 significant bits, so it survives the cast to HFILE, also in
        // a 64-bit program.
        return file == INVALID_HANDLE_VALUE ? HFILE_ERROR : HFILE(INT_PTR(file));
    }
    return _lopen(name.narrow, OF_READ);
}

BOOL CopyFileU(const char* from, const char* to, BOOL failIfExists) {
    SystemText source(from), target(to);
    if (!source.ok || !target.ok) return FALSE;
    // Testing the source is enough: two texts that are ok have the same form.
    return source.wide ? CopyFileW(source.wide, target.wide, failIfExists)
                       : CopyFileA(source.narrow, target.narrow, failIfExists);
}

BOOL MoveFileExU(const char* from, const char* to, DWORD flags) {
    // SystemText refuses null, so a null target is converted as "" and turned back into null for
    // the call. With MOVEFILE_DELAY_UNTIL_REBOOT a null target asks for the file to be deleted at
    // the restart.
    SystemText source(from), target(to ? to : "");
    if (!source.ok || !target.ok) return FALSE;
    if (source.wide) return MoveFileExW(source.wide, to ? target.wide : nullptr, flags);
    return MoveFileExA(source.narrow, to ? target.narrow : nullptr, flags);
}

BOOL WriteProfileStringU(const char* section, const char* key, const char* value, const char* file) {
    // A null key or value is refused here, so the system's use of null to delete an entry is not
    // available through this call.
    SystemText s(section), k(key), v(value), f(file);
    if (!s.ok || !k.ok || !v.ok || !f.ok) return FALSE;
    if (s.wide) return WritePrivateProfileStringW(s.wide, k.wide, v.wide, f.wide);
    return WritePrivateProfileStringA(s.narrow, k.narrow, v.narrow, f.narrow);
}

bool StartProgramU(const char* commandLine) {
    SystemText line(commandLine);
    if (!line.ok) return false;
    // WinExec reports success by a value above 31.
    if (!line.wide) return WinExec(line.narrow, SW_SHOW) > 31;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    // CreateProcessW may write into the line it is given: the text's own copy.
    if (!CreateProcessW(nullptr, const_cast<WCHAR*>(line.wide), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return false;
    // Closing the handles does not end the program; it only gives up this process's hold on it.
    // Nothing waits for it to finish.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

bool ModuleFileU(char* to, size_t capacity) {
    // The lambdas capture nothing, which is what lets them become the plain function pointers
    // PathText takes. A null module means the running program's own file.
    return PathText(
        "", [](const WCHAR*, WCHAR* w, DWORD n) { return GetModuleFileNameW(nullptr, w, n); },
        [](const char*, char* a, DWORD n) { return GetModuleFileNameA(nullptr, a, n); }, to, capacity);
}

bool TempFolderU(char* to, size_t capacity) {
    return PathText(
        "", [](const WCHAR*, WCHAR* w, DWORD n) { return GetTempPathW(n, w); },
        [](const char*, char* a, DWORD n) { return GetTempPathA(n, a); }, to, capacity);
}

bool WindowsFolderU(char* to, size_t capacity) {
    // GetWindowsDirectory returns UINT, a different type from DWORD; without the cast the lambda
    // would not fit the pointer type.
    return PathText(
        "", [](const WCHAR*, WCHAR* w, DWORD n) { return DWORD(GetWindowsDirectoryW(w, n)); },
        [](const char*, char* a, DWORD n) { return DWORD(GetWindowsDirectoryA(a, n)); }, to, capacity);
}

namespace {

// The shell's W functions, which Windows 95's shell lacks: looked up on the NT family.
using PathFromIdListWide = BOOL(WINAPI*)(LPCITEMIDLIST list, LPWSTR path);
using LongPathWide = DWORD(WINAPI*)(LPCWSTR shortPath, LPWSTR longPath, DWORD size);
using LongPathNarrow = DWORD(WINAPI*)(LPCSTR shortPath, LPSTR longPath, DWORD size);

}  // namespace

bool PathFromIdListU(LPCITEMIDLIST list, char* to, size_t capacity) {
    if (capacity) to[0] = 0;
    if (!SystemTakesUnicode()) {
        // The shell is not told the buffer's size and may write MAX_PATH characters, so
        // PathBufferSize must not be smaller than that.
        char narrow[PathBufferSize];
        return SHGetPathFromIDListA(list, narrow) && FromNarrow(narrow, to, capacity);
    }
    FARPROC found = Find("shell32.dll", "SHGetPathFromIDListW");
    WCHAR wide[PathBufferSize];
    return found && Found<PathFromIdListWide>(found)(list, wide) && FromWide(wide, to, capacity);
}

bool FullPathU(const char* path, char* to, size_t capacity) {
    return PathText(
        path,
        [](const WCHAR* name, WCHAR* w, DWORD n) {
            WCHAR* filePart;
            return GetFullPathNameW(name, n, w, &filePart);
        },
        [](const char* name, char* a, DWORD n) {
            char* filePart;
            return GetFullPathNameA(name, n, a, &filePart);
        },
        to, capacity);
}

bool LongPathU(const char* path, char* to, size_t capacity) {
    return PathText(
        path,
        [](const WCHAR* name, WCHAR* w, DWORD n) {
            FARPROC found = Find("kernel32.dll", "GetLongPathNameW");
            // A missing function gives 0, which PathText takes as no path. A direct call would be
            // an import, and a system without the function would then not load the program.
            return found ? Found<LongPathWide>(found)(name, w, n) : 0;
        },
        [](const char* name, char* a, DWORD n) {
            FARPROC found = Find("kernel32.dll", "GetLongPathNameA");
            return found ? Found<LongPathNarrow>(found)(name, a, n) : 0;
        },
        to, capacity);
}

// Each call makes a new heap that is not destroyed, which is why the result stays valid. Null
// means there was no memory; a text that could not be converted gives "".
const char* CommandLineU() {
    char* line = nullptr;
    HANDLE heap = HeapCreate(0, 0, 0);
    if (!heap) return nullptr;
    if (SystemTakesUnicode()) {
        const WCHAR* wide = GetCommandLineW();
        size_t units = 0;
        while (wide[units]) ++units;
        // At most three bytes of UTF-8 for each UTF-16 unit.
        size_t capacity = 3 * units + 1;
        line = static_cast<char*>(HeapAlloc(heap, 0, capacity));
        if (line && !FromWide(wide, line, capacity)) line[0] = 0;
        return line;
    }
    const char* narrow = GetCommandLineA();
    // With no buffer this only asks for the length in units, the terminator included. A result of
    // 0 leaves wide and then line null.
    int units = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    WCHAR* wide = units > 0 ? static_cast<WCHAR*>(HeapAlloc(heap, 0, size_t(units) * sizeof(WCHAR))) : nullptr;
    size_t capacity = 3 * size_t(units) + 1;
    line = wide ? static_cast<char*>(HeapAlloc(heap, 0, capacity)) : nullptr;
    if (line && (MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, units) != units || !FromWide(wide, line, capacity)))
        line[0] = 0;
    return line;
}

// When the path is refused, key is not written, so it may be used only after ERROR_SUCCESS.
LONG RegOpenKeyU(HKEY root, const char* path, REGSAM access, HKEY* key) {
    SystemText name(path);
    if (!name.ok) return ERROR_NO_UNICODE_TRANSLATION;
    return name.wide ? RegOpenKeyExW(root, name.wide, 0, access, key) : RegOpenKeyExA(root, name.narrow, 0, access, key);
}

LONG RegQueryTextU(HKEY key, const char* name, char* to, size_t capacity) {
    if (capacity) to[0] = 0;
    ValueName valueName(name);
    if (!valueName.Ok()) return ERROR_NO_UNICODE_TRANSLATION;
    LONG result;
    // A text of up to PathBufferSize units with its terminator, or stored without one (then
    // ended here), as the A form reads PathBufferSize bytes.
    if (valueName.text.wide) {
        WCHAR wide[PathBufferSize + 1];
        // The last unit is kept back from the system. A value that fills the rest has size /
        // sizeof(WCHAR) equal to PathBufferSize, and the zero goes into that last unit; "ab"
        // stored without a terminator gives size 4 and a zero at index 2.
        DWORD size = sizeof wide - sizeof(WCHAR);
        result = RegQueryValueExW(key, valueName.Wide(name), nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &size);
        if (result != ERROR_SUCCESS) return result;
        wide[size / sizeof(WCHAR)] = 0;  // a text stored without its terminator
        // ERROR_MORE_DATA can come from the registry, for a value larger than the buffer, or from
        // here, when the UTF-8 text does not fit the caller's.
        return FromWide(wide, to, capacity) ? ERROR_SUCCESS : ERROR_MORE_DATA;
    }
    char narrow[PathBufferSize + 1];
    DWORD size = sizeof narrow - 1;
    result = RegQueryValueExA(key, valueName.Narrow(name), nullptr, nullptr, reinterpret_cast<BYTE*>(narrow), &size);
    if (result != ERROR_SUCCESS) return result;
    narrow[size] = 0;
    return FromNarrow(narrow, to, capacity) ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LONG RegQueryBytesU(HKEY key, const char* name, BYTE* data, DWORD* size) {
    ValueName valueName(name);
    if (!valueName.Ok()) return ERROR_NO_UNICODE_TRANSLATION;
    // Only the name is converted. The data of a string value comes back in the system's form, and
    // size counts its bytes.
    return valueName.text.wide ? RegQueryValueExW(key, valueName.Wide(name), nullptr, nullptr, data, size)
                               : RegQueryValueExA(key, valueName.Narrow(name), nullptr, nullptr, data, size);
}

LONG RegDeleteValueU(HKEY key, const char* name) {
    ValueName valueName(name);
    if (!valueName.Ok()) return ERROR_NO_UNICODE_TRANSLATION;
    return valueName.text.wide ? RegDeleteValueW(key, valueName.Wide(name))
                               : RegDeleteValueA(key, valueName.Narrow(name));
}

// The systems differ: the NT family refuses to delete a key that has subkeys, while Windows
// 95/98/ME deletes them too.
LONG RegDeleteKeyU(HKEY root, const char* path) {
    SystemText name(path);
    if (!name.ok) return ERROR_NO_UNICODE_TRANSLATION;
    return name.wide ? RegDeleteKeyW(root, name.wide) : RegDeleteKeyA(root, name.narrow);
}

int MessageBoxU(HWND owner, const char* text, const char* caption, UINT type) {
    // Texts for display: a character missing from the code page is replaced instead of having the
    // text refused.
    SystemText body(text, true), title(caption, true);
    if (body.wide && title.wide) return MessageBoxW(owner, body.wide, title.wide, type);
    // A text that could not be converted (no memory) is still shown as its bytes: a box is
    // better than none.
    return MessageBoxA(owner, body.ok ? body.narrow : text, title.ok ? title.narrow : caption, type);
}

int CompareNamesU(const char* a, const char* b) {
    SystemText first(a), second(b);
    // So 0 is a firm yes, but 1 may also mean that a name could not be converted, even for two
    // equal texts. The result is for testing equality, not for sorting.
    if (!first.ok || !second.ok) return 1;
    return first.wide ? lstrcmpiW(first.wide, second.wide) : lstrcmpiA(first.narrow, second.narrow);
}

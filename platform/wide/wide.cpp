// The W/A layer (platform/wide/wide.h).
#include "platform/wide/wide.h"

#include "format/unicode_texts.h"

namespace {

uint16_t* Units(WCHAR* text) { return reinterpret_cast<uint16_t*>(text); }
const uint16_t* Units(const WCHAR* text) { return reinterpret_cast<const uint16_t*>(text); }

// Whether the code page's text reads back as exactly the UTF-16 it was made from: a character
// that the conversion replaced by a look-alike (best fit) does not.
bool ReadsBack(const char* narrow, const WCHAR* wide, size_t units, WCHAR* back) {
    if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, back, int(units + 1)) != int(units + 1)) return false;
    for (size_t i = 0; i <= units; ++i)
        if (back[i] != wide[i]) return false;
    return true;
}

bool Refused() {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

// A text the system gave in UTF-16 (or, on Windows 95/98/ME, in its code page) into UTF-8.
bool FromWide(const WCHAR* wide, char* to, size_t capacity) { return Utf16ToUtf8(Units(wide), to, capacity); }
bool FromNarrow(const char* narrow, char* to, size_t capacity) {
    WCHAR wide[PathBufferSize];
    if (!MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, int(PathBufferSize))) {
        if (capacity) to[0] = 0;
        return false;
    }
    return FromWide(wide, to, capacity);
}

// A path the system writes into a buffer of PathBufferSize units (W) or bytes (A), with the
// count it returns: 0 for none, PathBufferSize or more when it did not fit; some calls take a
// name (`path`, UTF-8), the others are given "" and pass it over. One function for every such
// call: each caller hands its two forms as plain functions.
using WidePathCall = DWORD (*)(const WCHAR* name, WCHAR* to, DWORD size);
using NarrowPathCall = DWORD (*)(const char* name, char* to, DWORD size);
bool PathText(const char* path, WidePathCall wideCall, NarrowPathCall narrowCall, char* to, size_t capacity) {
    if (capacity) to[0] = 0;
    SystemText name(path);
    if (!name.ok) return false;
    if (name.wide) {
        WCHAR wide[PathBufferSize];
        DWORD n = wideCall(name.wide, wide, DWORD(PathBufferSize));
        return n != 0 && n < PathBufferSize && FromWide(wide, to, capacity);
    }
    char narrow[PathBufferSize];
    DWORD n = narrowCall(name.narrow, narrow, DWORD(PathBufferSize));
    return n != 0 && n < PathBufferSize && FromNarrow(narrow, to, capacity);
}

}  // namespace

bool SystemTakesUnicode() { return (GetVersion() & 0x80000000u) == 0; }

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
    const size_t need = unicode ? wideBytes : 2 * wideBytes + 2 * units + 1;
    uint8_t* at = need <= sizeof room_ ? room_ : static_cast<uint8_t*>(Room(need));
    if (!at) return;
    WCHAR* units16 = reinterpret_cast<WCHAR*>(at);
    Utf8ToUtf16(utf8, Units(units16), units + 1);
    if (unicode) {
        wide = units16;
        bytes = DWORD(wideBytes);
        ok = true;
        return;
    }
    WCHAR* back = reinterpret_cast<WCHAR*>(at + wideBytes);
    char* codePage = reinterpret_cast<char*>(at + 2 * wideBytes);
    BOOL usedDefault = FALSE;
    int made = WideCharToMultiByte(CP_ACP, 0, units16, int(units + 1), codePage, int(2 * units + 1), nullptr,
                                   &usedDefault);
    if (made == 0 || (!shownOnly && (usedDefault || !ReadsBack(codePage, units16, units, back)))) {
        Refused();
        return;
    }
    narrow = codePage;
    bytes = DWORD(made);
    ok = true;
}

SystemText::~SystemText() {
    if (heap_) HeapDestroy(heap_);
}

bool HasSystemForm(const char* utf8) { return SystemText(utf8).ok; }

BOOL CreateFolderU(const char* path) {
    SystemText name(path);
    if (!name.ok) return FALSE;
    return name.wide ? CreateDirectoryW(name.wide, nullptr) : CreateDirectoryA(name.narrow, nullptr);
}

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

HFILE CreateFileU(const char* path) {
    SystemText name(path);
    if (!name.ok) return HFILE_ERROR;
    if (!name.narrow) {
        // As _lcreat opens a file: for reading and writing, shared for reading and writing.
        HANDLE file = CreateFileW(name.wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file == INVALID_HANDLE_VALUE ? HFILE_ERROR : HFILE(INT_PTR(file));
    }
    return _lcreat(name.narrow, 0);
}

HFILE OpenFileU(const char* path) {
    SystemText name(path);
    if (!name.ok) return HFILE_ERROR;
    if (!name.narrow) {
        HANDLE file = CreateFileW(name.wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        return file == INVALID_HANDLE_VALUE ? HFILE_ERROR : HFILE(INT_PTR(file));
    }
    return _lopen(name.narrow, OF_READ);
}

BOOL CopyFileU(const char* from, const char* to, BOOL failIfExists) {
    SystemText source(from), target(to);
    if (!source.ok || !target.ok) return FALSE;
    return source.wide ? CopyFileW(source.wide, target.wide, failIfExists)
                       : CopyFileA(source.narrow, target.narrow, failIfExists);
}

BOOL MoveFileExU(const char* from, const char* to, DWORD flags) {
    SystemText source(from), target(to ? to : "");
    if (!source.ok || !target.ok) return FALSE;
    if (source.wide) return MoveFileExW(source.wide, to ? target.wide : nullptr, flags);
    return MoveFileExA(source.narrow, to ? target.narrow : nullptr, flags);
}

BOOL WriteProfileStringU(const char* section, const char* key, const char* value, const char* file) {
    SystemText s(section), k(key), v(value), f(file);
    if (!s.ok || !k.ok || !v.ok || !f.ok) return FALSE;
    if (s.wide) return WritePrivateProfileStringW(s.wide, k.wide, v.wide, f.wide);
    return WritePrivateProfileStringA(s.narrow, k.narrow, v.narrow, f.narrow);
}

bool StartProgramU(const char* commandLine) {
    SystemText line(commandLine);
    if (!line.ok) return false;
    if (!line.wide) return WinExec(line.narrow, SW_SHOW) > 31;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    // CreateProcessW may write into the line it is given: the text's own copy.
    if (!CreateProcessW(nullptr, const_cast<WCHAR*>(line.wide), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return false;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

bool CurrentFolderU(char* to, size_t capacity) {
    return PathText(
        "", [](const WCHAR*, WCHAR* w, DWORD n) { return GetCurrentDirectoryW(n, w); },
        [](const char*, char* a, DWORD n) { return GetCurrentDirectoryA(n, a); }, to, capacity);
}

bool ModuleFileU(char* to, size_t capacity) {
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
    return PathText(
        "", [](const WCHAR*, WCHAR* w, DWORD n) { return DWORD(GetWindowsDirectoryW(w, n)); },
        [](const char*, char* a, DWORD n) { return DWORD(GetWindowsDirectoryA(a, n)); }, to, capacity);
}

namespace {

// The shell's W functions, which Windows 95's shell lacks: looked up on the NT family.
using PathFromIdListWide = BOOL(WINAPI*)(LPCITEMIDLIST list, LPWSTR path);
using LongPathWide = DWORD(WINAPI*)(LPCWSTR shortPath, LPWSTR longPath, DWORD size);
using LongPathNarrow = DWORD(WINAPI*)(LPCSTR shortPath, LPSTR longPath, DWORD size);

FARPROC Find(const char* module, const char* name) {
    HMODULE handle = GetModuleHandleA(module);
    return handle ? GetProcAddress(handle, name) : nullptr;
}

template <typename Function>
Function Found(FARPROC found) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

}  // namespace

bool PathFromIdListU(LPCITEMIDLIST list, char* to, size_t capacity) {
    if (capacity) to[0] = 0;
    if (!SystemTakesUnicode()) {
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
            return found ? Found<LongPathWide>(found)(name, w, n) : 0;
        },
        [](const char* name, char* a, DWORD n) {
            FARPROC found = Find("kernel32.dll", "GetLongPathNameA");
            return found ? Found<LongPathNarrow>(found)(name, a, n) : 0;
        },
        to, capacity);
}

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
    int units = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    WCHAR* wide = units > 0 ? static_cast<WCHAR*>(HeapAlloc(heap, 0, size_t(units) * sizeof(WCHAR))) : nullptr;
    size_t capacity = 3 * size_t(units) + 1;
    line = wide ? static_cast<char*>(HeapAlloc(heap, 0, capacity)) : nullptr;
    if (line && (MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, units) != units || !FromWide(wide, line, capacity)))
        line[0] = 0;
    return line;
}

LONG RegOpenKeyU(HKEY root, const char* path, REGSAM access, HKEY* key) {
    SystemText name(path);
    if (!name.ok) return ERROR_NO_UNICODE_TRANSLATION;
    return name.wide ? RegOpenKeyExW(root, name.wide, 0, access, key) : RegOpenKeyExA(root, name.narrow, 0, access, key);
}

LONG RegCreateKeyU(HKEY root, const char* path, REGSAM access, HKEY* key, DWORD* disposition) {
    SystemText name(path);
    if (!name.ok) return ERROR_NO_UNICODE_TRANSLATION;
    return name.wide ? RegCreateKeyExW(root, name.wide, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key,
                                       disposition)
                     : RegCreateKeyExA(root, name.narrow, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key,
                                       disposition);
}

namespace {

// A value name: null stays null (the default value).
struct ValueName {
    explicit ValueName(const char* utf8) : text(utf8 ? utf8 : "") {}
    bool Ok() const { return text.ok; }
    const WCHAR* Wide(const char* utf8) const { return utf8 ? text.wide : nullptr; }
    const char* Narrow(const char* utf8) const { return utf8 ? text.narrow : nullptr; }
    SystemText text;
};

// A REG_MULTI_SZ list of UTF-8 texts in the system's form, in a heap block: each text whole.
LONG SetListValue(HKEY key, const ValueName& name, const char* valueName, const BYTE* data, DWORD size) {
    const char* list = reinterpret_cast<const char*>(data);
    // The list's texts and the room they take in the system's form.
    size_t room = sizeof(WCHAR);
    for (DWORD at = 0; at < size && list[at];) {
        SystemText text(list + at);
        if (!text.ok) return ERROR_NO_UNICODE_TRANSLATION;
        room += text.bytes;
        while (at < size && list[at]) ++at;
        ++at;
    }
    HANDLE heap = HeapCreate(0, 0, 0);
    uint8_t* block = heap ? static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, room)) : nullptr;
    LONG result = ERROR_OUTOFMEMORY;
    if (block) {
        size_t used = 0;
        for (DWORD at = 0; at < size && list[at];) {
            SystemText text(list + at);
            const uint8_t* bytes = text.wide ? reinterpret_cast<const uint8_t*>(text.wide)
                                             : reinterpret_cast<const uint8_t*>(text.narrow);
            for (DWORD i = 0; i < text.bytes; ++i) block[used + i] = bytes[i];
            used += text.bytes;
            while (at < size && list[at]) ++at;
            ++at;
        }
        // The list's end: a second zero unit (or byte).
        used += SystemTakesUnicode() ? sizeof(WCHAR) : 1;
        result = SystemTakesUnicode()
                     ? RegSetValueExW(key, name.Wide(valueName), 0, REG_MULTI_SZ, block, DWORD(used))
                     : RegSetValueExA(key, name.Narrow(valueName), 0, REG_MULTI_SZ, block, DWORD(used));
    }
    if (heap) HeapDestroy(heap);
    return result;
}

}  // namespace

LONG RegSetValueU(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
    ValueName valueName(name);
    if (!valueName.Ok()) return ERROR_NO_UNICODE_TRANSLATION;
    if (type == REG_MULTI_SZ) return SetListValue(key, valueName, name, data, size);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        SystemText text(reinterpret_cast<const char*>(data));
        if (!text.ok) return ERROR_NO_UNICODE_TRANSLATION;
        return text.wide ? RegSetValueExW(key, valueName.Wide(name), 0, type,
                                          reinterpret_cast<const BYTE*>(text.wide), text.bytes)
                         : RegSetValueExA(key, valueName.Narrow(name), 0, type,
                                          reinterpret_cast<const BYTE*>(text.narrow), text.bytes);
    }
    return valueName.text.wide ? RegSetValueExW(key, valueName.Wide(name), 0, type, data, size)
                               : RegSetValueExA(key, valueName.Narrow(name), 0, type, data, size);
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
        DWORD size = sizeof wide - sizeof(WCHAR);
        result = RegQueryValueExW(key, valueName.Wide(name), nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &size);
        if (result != ERROR_SUCCESS) return result;
        wide[size / sizeof(WCHAR)] = 0;  // a text stored without its terminator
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
    return valueName.text.wide ? RegQueryValueExW(key, valueName.Wide(name), nullptr, nullptr, data, size)
                               : RegQueryValueExA(key, valueName.Narrow(name), nullptr, nullptr, data, size);
}

LONG RegDeleteValueU(HKEY key, const char* name) {
    ValueName valueName(name);
    if (!valueName.Ok()) return ERROR_NO_UNICODE_TRANSLATION;
    return valueName.text.wide ? RegDeleteValueW(key, valueName.Wide(name))
                               : RegDeleteValueA(key, valueName.Narrow(name));
}

LONG RegDeleteKeyU(HKEY root, const char* path) {
    SystemText name(path);
    if (!name.ok) return ERROR_NO_UNICODE_TRANSLATION;
    return name.wide ? RegDeleteKeyW(root, name.wide) : RegDeleteKeyA(root, name.narrow);
}

int MessageBoxU(HWND owner, const char* text, const char* caption, UINT type) {
    SystemText body(text, true), title(caption, true);
    if (body.wide && title.wide) return MessageBoxW(owner, body.wide, title.wide, type);
    // A text that could not be converted (no memory) is still shown as its bytes: a box is
    // better than none.
    return MessageBoxA(owner, body.ok ? body.narrow : text, title.ok ? title.narrow : caption, type);
}

BOOL SetWindowTextU(HWND window, const char* text) {
    SystemText form(text, true);
    if (form.wide) return SetWindowTextW(window, form.wide);
    return SetWindowTextA(window, form.ok ? form.narrow : text);
}

void GetWindowTextU(HWND window, char* to, size_t capacity) {
    if (capacity) to[0] = 0;
    if (SystemTakesUnicode()) {
        WCHAR wide[PathBufferSize];
        int n = GetWindowTextW(window, wide, int(PathBufferSize));
        wide[n >= 0 && n < int(PathBufferSize) ? n : 0] = 0;
        FromWide(wide, to, capacity);
        return;
    }
    char narrow[PathBufferSize];
    int n = GetWindowTextA(window, narrow, int(PathBufferSize));
    narrow[n >= 0 && n < int(PathBufferSize) ? n : 0] = 0;
    FromNarrow(narrow, to, capacity);
}

INT_PTR DialogBoxParamU(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM parameter) {
    if (SystemTakesUnicode()) return DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), owner, proc, parameter);
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(templateId), owner, proc, parameter);
}

namespace {
using BrowseWide = LPITEMIDLIST(WINAPI*)(LPBROWSEINFOW info);
}  // namespace

bool BrowseForFolderU(HWND owner, const char* title, UINT flags, BFFCALLBACK callback, char* to, size_t capacity) {
    if (capacity) to[0] = 0;
    SystemText caption(title, true);
    if (!caption.ok) return false;
    LPITEMIDLIST chosen = nullptr;
    if (caption.wide) {
        FARPROC found = Find("shell32.dll", "SHBrowseForFolderW");
        if (!found) return false;
        BROWSEINFOW request = {owner, nullptr, nullptr, caption.wide, flags, callback, 0, 0};
        chosen = Found<BrowseWide>(found)(&request);
    } else {
        BROWSEINFOA request = {owner, nullptr, nullptr, caption.narrow, flags, callback, 0, 0};
        chosen = SHBrowseForFolderA(&request);
    }
    return chosen && PathFromIdListU(chosen, to, capacity);
}

int CompareNamesU(const char* a, const char* b) {
    SystemText first(a), second(b);
    if (!first.ok || !second.ok) return 1;
    return first.wide ? lstrcmpiW(first.wide, second.wide) : lstrcmpiA(first.narrow, second.narrow);
}

// The W forms of the simulated machine: each converts its UTF-16 names to UTF-8, the form the
// machine keeps names and texts in, and acts as its A form. Registry texts written through a
// W call are kept in UTF-8 too, so a test reads them back as it wrote them.
#include <cstring>
#include <string>

#include "format/unicode_texts.h"
#include "platform/sim/sim.h"

namespace {

// One value for the whole program, shared by every thread and reached only through SetLastError
// and GetLastError; no W form below writes it directly.
DWORD LastError = 0;

// Null comes back as an empty string, so callers for which null has a meaning of its own test the
// pointer themselves.
std::string Utf8(LPCWSTR wide) {
    if (!wide) return std::string();
    size_t units = 0;
    while (wide[units]) ++units;
    // A UTF-16 unit needs at most three bytes of UTF-8, since a surrogate pair turns two units
    // into four bytes. The extra byte holds the terminator: one unit of U+20AC reserves four bytes
    // and fills three.
    std::string text(3 * units + 1, '\0');
    Utf16ToUtf8(reinterpret_cast<const uint16_t*>(wide), text.data(), text.size());
    text.resize(strlen(text.c_str()));
    return text;
}

// A UTF-8 text into a W buffer of `size` units: the units written without the terminator, or
// `size` or more when it did not fit (as the system's folder calls count).
DWORD GiveWide(const std::string& text, LPWSTR buffer, DWORD size) {
    // The terminator needs a unit too, so equality already fails: three units go into a buffer of
    // four and return 3, while a buffer of three stays untouched and returns 4.
    size_t units = Utf16Length(text.c_str());
    if (units >= size) return DWORD(units + 1);
    Utf8ToUtf16(text.c_str(), reinterpret_cast<uint16_t*>(buffer), size);
    return DWORD(units);
}

// A narrow result (from the A form) handed on in UTF-16; the A forms return what they wrote.
template <typename Call>
DWORD ThroughNarrow(Call call, LPWSTR buffer, DWORD size) {
    // Enough for any text of MAX_PATH units, which takes at most 780 of these 1040 bytes.
    char narrow[4 * MAX_PATH];
    DWORD n = call(narrow, DWORD(sizeof narrow));
    // A failed A call and a text too long for the narrow buffer both end as 0, while a wide buffer
    // that is too small gets the needed size from GiveWide.
    if (n == 0 || n >= sizeof narrow) return 0;
    return GiveWide(narrow, buffer, size);
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

}  // namespace

void SetLastError(DWORD error) { LastError = error; }
DWORD GetLastError() { return LastError; }

// The code page the machine's A functions use (sim::SetCodePage): Windows-1252 only.
int WideCharToMultiByte(UINT, DWORD, LPCWSTR wide, int length, LPSTR text, int size, LPCCH, BOOL* usedDefault) {
    // A negative length means a terminated text and counts its terminator, so "ab" gives 3 and the
    // output ends in a zero as well; an explicit length adds none.
    size_t n = length < 0 ? std::char_traits<char16_t>::length(wide) + 1 : size_t(length);
    if (size == 0) return int(n);
    if (n > size_t(size)) return 0;
    if (usedDefault) *usedDefault = FALSE;
    for (size_t i = 0; i < n; ++i) {
        int byte = Cp1252Byte(wide[i]);
        // Both halves of a surrogate pair become '?', which keeps one byte per unit and so the
        // count equal to the one a call with size 0 reports.
        if (byte < 0 || (wide[i] >= 0xD800 && wide[i] <= 0xDFFF)) {
            byte = '?';
            if (usedDefault) *usedDefault = TRUE;
        }
        text[i] = char(byte);
    }
    return int(n);
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
    return CreateDirectoryA(Utf8(path).c_str(), attributes);
}
BOOL RemoveDirectoryW(LPCWSTR path) { return RemoveDirectoryA(Utf8(path).c_str()); }
BOOL SetCurrentDirectoryW(LPCWSTR path) { return SetCurrentDirectoryA(Utf8(path).c_str()); }
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    return ThroughNarrow([](char* a, DWORD n) { return GetCurrentDirectoryA(n, a); }, buffer, size);
}
BOOL DeleteFileW(LPCWSTR path) { return DeleteFileA(Utf8(path).c_str()); }
DWORD GetFileAttributesW(LPCWSTR path) { return GetFileAttributesA(Utf8(path).c_str()); }

HANDLE CreateFileW(LPCWSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD, HANDLE) {
    // CREATE_ALWAYS creates the file and every other value opens an existing one for reading; the
    // access, sharing and flag arguments have no influence.
    HFILE file = creation == CREATE_ALWAYS ? _lcreat(Utf8(path).c_str(), 0) : _lopen(Utf8(path).c_str(), OF_READ);
    // The handle is the HFILE number itself widened to pointer size, so casting it back gives the
    // number again.
    return file == HFILE_ERROR ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(INT_PTR(file));
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    return CopyFileA(Utf8(from).c_str(), Utf8(to).c_str(), failIfExists);
}
DWORD GetModuleFileNameW(HMODULE module, LPWSTR name, DWORD size) {
    return ThroughNarrow([module](char* a, DWORD n) { return GetModuleFileNameA(module, a, n); }, name, size);
}
DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    return ThroughNarrow([](char* a, DWORD n) { return GetTempPathA(n, a); }, buffer, size);
}
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return UINT(ThroughNarrow([](char* a, DWORD n) { return DWORD(GetWindowsDirectoryA(a, n)); }, buffer, size));
}
DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    std::string name = Utf8(path);
    // The part the A form reports points into ThroughNarrow's local buffer and is dropped, so a
    // caller of the W form gets null here.
    if (filePart) *filePart = nullptr;
    return ThroughNarrow(
        [&name](char* a, DWORD n) {
            char* part;
            return GetFullPathNameA(name.c_str(), n, a, &part);
        },
        buffer, size);
}
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size) {
    std::string name = Utf8(shortPath);
    return ThroughNarrow([&name](char* a, DWORD n) { return GetLongPathNameA(name.c_str(), a, n); }, longPath, size);
}

LPWSTR GetCommandLineW() {
    // Static, so the returned pointer outlives the call; the next call refills the string, so
    // don't keep the pointer across it.
    static std::u16string line;
    std::string narrow = GetCommandLineA();
    line.assign(Utf16Length(narrow.c_str()) + 1, u'\0');
    Utf8ToUtf16(narrow.c_str(), reinterpret_cast<uint16_t*>(line.data()), line.size());
    return line.data();
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return lstrcmpiA(Utf8(a).c_str(), Utf8(b).c_str()); }

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    // Null and an empty name stay distinct here, whereas Utf8 alone would turn both into an empty
    // string.
    return RegOpenKeyExA(key, subKey ? Utf8(subKey).c_str() : nullptr, options, access, result);
}
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES attributes, PHKEY result, LPDWORD disposition) {
    return RegCreateKeyExA(key, Utf8(subKey).c_str(), reserved, nullptr, options, access, attributes, result,
                           disposition);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    std::string valueName = Utf8(name);
    DWORD storedType = 0, storedSize = 0;
    // A first call without a buffer learns type and size. If it fails, the error goes back with
    // the caller's type and size unchanged.
    LONG result = RegQueryValueExA(key, name ? valueName.c_str() : nullptr, nullptr, &storedType, nullptr, &storedSize);
    if (result != ERROR_SUCCESS) return result;
    std::string stored(storedSize, '\0');
    RegQueryValueExA(key, name ? valueName.c_str() : nullptr, nullptr, nullptr,
                     reinterpret_cast<BYTE*>(stored.data()), &storedSize);
    if (type) *type = storedType;
    std::string bytes = stored;
    if (IsText(storedType)) {
        // A UTF-8 text in UTF-16, with its terminator.
        std::u16string wide(Utf16Length(stored.c_str()) + 1, u'\0');
        Utf8ToUtf16(stored.c_str(), reinterpret_cast<uint16_t*>(wide.data()), wide.size());
        // From here the size is in bytes of UTF-16: a stored "abc" of four bytes becomes four
        // units and so eight bytes.
        bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
    }
    if (data) {
        // With room for six bytes that "abc" fails and *size becomes 8, the room it needs. A null
        // `data` skips this and only reports the size.
        if (!size || *size < bytes.size()) {
            if (size) *size = DWORD(bytes.size());
            return ERROR_MORE_DATA;
        }
        memcpy(data, bytes.data(), bytes.size());
    }
    if (size) *size = DWORD(bytes.size());
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    std::string valueName = Utf8(name);
    std::string stored(reinterpret_cast<const char*>(data), size);
    if (IsText(type)) {
        // The text is read up to its terminator and not by `size`, so the data must contain one.
        stored = Utf8(reinterpret_cast<LPCWSTR>(data));
        // The stored size includes the terminator: "abc" arrives as eight bytes and is kept as
        // four.
        stored.push_back('\0');
    } else if (type == REG_MULTI_SZ) {
        // Each text of the list in UTF-8, behind the last one more zero.
        const char16_t* list = reinterpret_cast<const char16_t*>(data);
        size_t units = size / sizeof(char16_t);
        stored.clear();
        // An empty text ends the list, as does the end of the data. For "a", "b" and the closing
        // zero, five units, `at` goes 0, 2, 4 and stops there.
        for (size_t at = 0; at < units && list[at];) {
            stored += Utf8(list + at);
            stored.push_back('\0');
            at += std::char_traits<char16_t>::length(list + at) + 1;
        }
        stored.push_back('\0');
    }
    return RegSetValueExA(key, name ? valueName.c_str() : nullptr, reserved, type,
                          reinterpret_cast<const BYTE*>(stored.data()), DWORD(stored.size()));
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) { return RegDeleteValueA(key, name ? Utf8(name).c_str() : nullptr); }
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return RegDeleteKeyA(key, Utf8(subKey).c_str()); }
LONG RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM view, DWORD reserved) {
    return RegDeleteKeyExA(key, Utf8(subKey).c_str(), view, reserved);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return MessageBoxA(owner, Utf8(text).c_str(), Utf8(caption).c_str(), type);
}
BOOL SetWindowTextW(HWND window, LPCWSTR text) { return SetWindowTextA(window, Utf8(text).c_str()); }
HWND FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR title) {
    std::string cls = className ? Utf8(className) : "", text = title ? Utf8(title) : "";
    return FindWindowExA(parent, after, className ? cls.c_str() : nullptr, title ? text.c_str() : nullptr);
}

LPITEMIDLIST SHBrowseForFolderW(LPBROWSEINFOW info) {
    if (!info) return nullptr;
    std::string title = Utf8(info->lpszTitle);
    // Filled by position, so it depends on the field order of BROWSEINFOA. The callback has the
    // same type in both forms and passes through unchanged.
    BROWSEINFOA narrow = {info->hwndOwner, info->pidlRoot, nullptr, info->lpszTitle ? title.c_str() : nullptr,
                          info->ulFlags, info->lpfn, info->lParam, info->iImage};
    return SHBrowseForFolderA(&narrow);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM parameter) {
    // The cast converts no text: templateName has to be a number from MAKEINTRESOURCEW, not a
    // pointer to a name.
    return DialogBoxParamA(instance, reinterpret_cast<LPCSTR>(templateName), owner, proc, parameter);
}

int GetWindowTextW(HWND window, LPWSTR text, int size) {
    char narrow[4 * MAX_PATH];
    GetWindowTextA(window, narrow, int(sizeof narrow));
    if (size <= 0) return 0;
    DWORD n = GiveWide(narrow, text, DWORD(size));
    // A title that does not fit gives an empty text and 0 rather than a shortened one.
    if (n >= DWORD(size)) {
        text[0] = 0;
        return 0;
    }
    return int(n);
}

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, INT show) {
    std::string v = Utf8(verb), f = Utf8(file), p = Utf8(parameters), d = Utf8(folder);
    return ShellExecuteA(owner, verb ? v.c_str() : nullptr, f.c_str(), parameters ? p.c_str() : nullptr,
                         folder ? d.c_str() : nullptr, show);
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    return MoveFileExA(Utf8(from).c_str(), to ? Utf8(to).c_str() : nullptr, flags);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
    return WritePrivateProfileStringA(Utf8(section).c_str(), Utf8(key).c_str(), Utf8(value).c_str(),
                                      Utf8(file).c_str());
}

// Started as WinExec starts a program: recorded, and nothing runs.
BOOL CreateProcessW(LPCWSTR, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                    LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION information) {
    // WinExec reports success by a value above 31. Only the command line takes part; the
    // application name and folder are ignored.
    if (WinExec(Utf8(commandLine).c_str(), SW_SHOW) <= 31) return FALSE;
    *information = PROCESS_INFORMATION();
    return TRUE;
}

BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path) {
    char narrow[4 * MAX_PATH];
    if (!SHGetPathFromIDListA(list, narrow)) return FALSE;
    // `path` must hold MAX_PATH units; GiveWide returns at least that number for a longer text,
    // which becomes FALSE.
    return GiveWide(narrow, path, MAX_PATH) < MAX_PATH;
}

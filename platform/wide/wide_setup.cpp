// The W/A calls only setup.exe makes: folders, files and registry values written, and the
// wizard's windows (platform/wide/wide.h). A file of their own, so that Uninstall.exe, which
// lists only wide.cpp, imports none of their W and A functions.
#include "platform/wide/wide.h"

#include "platform/wide/wide_parts.h"

using namespace wide_parts;

// Creates folders, files and registry values and runs the wizard's windows, taking UTF-8 and
// choosing the W or A function by the form SystemText made. Names and stored values must convert
// exactly, or the call fails before the system is asked. Texts for windows are converted with
// shownOnly, so missing characters are replaced on Windows 95/98/ME. Registry lists are first
// measured and then built whole in SetListValue, and a chosen folder goes through PathFromIdListU
// to become a path.
BOOL CreateFolderU(const char* path) {
    SystemText name(path);
    if (!name.ok) return FALSE;
    return name.wide ? CreateDirectoryW(name.wide, nullptr) : CreateDirectoryA(name.narrow, nullptr);
}

HFILE CreateFileU(const char* path) {
    SystemText name(path);
    if (!name.ok) return HFILE_ERROR;
    if (!name.narrow) {
        // As _lcreat opens a file: for reading and writing, shared for reading and writing.
        HANDLE file = CreateFileW(name.wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // CreateFileW and HFILE have different values for failure once the types differ in width,
        // so failure is translated and not just cast.
        return file == INVALID_HANDLE_VALUE ? HFILE_ERROR : HFILE(INT_PTR(file));
    }
    return _lcreat(name.narrow, 0);
}

bool CurrentFolderU(char* to, size_t capacity) {
    // GetCurrentDirectory takes the size before the buffer, the reverse of PathText's order.
    return PathText(
        "", [](const WCHAR*, WCHAR* w, DWORD n) { return GetCurrentDirectoryW(n, w); },
        [](const char*, char* a, DWORD n) { return GetCurrentDirectoryA(n, a); }, to, capacity);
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

// A REG_MULTI_SZ list of UTF-8 texts in the system's form, in a heap block: each text whole.
LONG SetListValue(HKEY key, const ValueName& name, const char* valueName, const BYTE* data, DWORD size) {
    // The list is walked twice, to measure and to copy. The last text needs its zero within size,
    // since SystemText reads up to a zero and knows nothing of size.
    const char* list = reinterpret_cast<const char*>(data);
    // The list's texts and the room they take in the system's form.
    size_t room = sizeof(WCHAR);
    // A text without a form ends the work here, before anything is written, so the old value
    // stays. The bytes "ab", 0, "c", 0, 0 need 6 + 4 + 2 = 12 bytes in UTF-16. An empty text ends
    // the list, as it does in the registry's own format.
    for (DWORD at = 0; at < size && list[at];) {
        SystemText text(list + at);
        if (!text.ok) return ERROR_NO_UNICODE_TRANSLATION;
        room += text.bytes;
        while (at < size && list[at]) ++at;
        // Steps over the text's zero to the next text or to the zero that closes the list.
        ++at;
    }
    HANDLE heap = HeapCreate(0, 0, 0);
    // Zeroed memory already holds the closing zero, so below it is only counted and not written.
    uint8_t* block = heap ? static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, room)) : nullptr;
    // Stands for both failures, no heap and no block; a write replaces it with the registry's own
    // answer.
    LONG result = ERROR_OUTOFMEMORY;
    if (block) {
        size_t used = 0;
        for (DWORD at = 0; at < size && list[at];) {
            SystemText text(list + at);
            const uint8_t* bytes = text.wide ? reinterpret_cast<const uint8_t*>(text.wide)
                                             : reinterpret_cast<const uint8_t*>(text.narrow);
            // text.bytes includes the terminator, so the texts lie one behind the other, each
            // ended.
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
    // Frees the block too; the registry has taken its copy by now.
    if (heap) HeapDestroy(heap);
    return result;
}

}  // namespace

LONG RegSetValueU(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
    ValueName valueName(name);
    if (!valueName.Ok()) return ERROR_NO_UNICODE_TRANSLATION;
    // Lists are taken out first, because the text branch below would stop at the first zero and
    // store one text.
    if (type == REG_MULTI_SZ) return SetListValue(key, valueName, name, data, size);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // The stored size is that of the converted text with its terminator, not the caller's:
        // "ab" is stored as 6 bytes in UTF-16 and 3 in a code page.
        SystemText text(reinterpret_cast<const char*>(data));
        if (!text.ok) return ERROR_NO_UNICODE_TRANSLATION;
        return text.wide ? RegSetValueExW(key, valueName.Wide(name), 0, type,
                                          reinterpret_cast<const BYTE*>(text.wide), text.bytes)
                         : RegSetValueExA(key, valueName.Narrow(name), 0, type,
                                          reinterpret_cast<const BYTE*>(text.narrow), text.bytes);
    }
    // The bytes go in unchanged, but the name still decides between the two functions.
    return valueName.text.wide ? RegSetValueExW(key, valueName.Wide(name), 0, type, data, size)
                               : RegSetValueExA(key, valueName.Narrow(name), 0, type, data, size);
}

BOOL SetWindowTextU(HWND window, const char* text) {
    SystemText form(text, true);
    if (form.wide) return SetWindowTextW(window, form.wide);
    // A text that could not be converted is handed over as its own bytes, so the window still gets
    // a text.
    return SetWindowTextA(window, form.ok ? form.narrow : text);
}

void GetWindowTextU(HWND window, char* to, size_t capacity) {
    if (capacity) to[0] = 0;
    if (SystemTakesUnicode()) {
        WCHAR wide[PathBufferSize];
        int n = GetWindowTextW(window, wide, int(PathBufferSize));
        // A count outside the buffer becomes 0, which empties the text; the zero is therefore
        // always written inside the array.
        wide[n >= 0 && n < int(PathBufferSize) ? n : 0] = 0;
        FromWide(wide, to, capacity);
        return;
    }
    char narrow[PathBufferSize];
    int n = GetWindowTextA(window, narrow, int(PathBufferSize));
    narrow[n >= 0 && n < int(PathBufferSize) ? n : 0] = 0;
    FromNarrow(narrow, to, capacity);
}

HWND FindChildByTextU(HWND parent, const char* text) {
    // Converted just as SetWindowTextU converts, so a text shown with replaced characters on
    // Windows 95/98/ME is still found by its UTF-8 original.
    SystemText form(text, true);
    if (!form.ok) return nullptr;
    return form.wide ? FindWindowExW(parent, nullptr, nullptr, form.wide)
                     : FindWindowExA(parent, nullptr, nullptr, form.narrow);
}

INT_PTR DialogBoxParamU(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM parameter) {
    // The function called decides the kind of window: DialogBoxParamW makes a Unicode dialog,
    // DialogBoxParamA an ANSI one.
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
        // The two nulls are the root, which then is the desktop, and the buffer for the display
        // name, which is not wanted. The caption has to live until the browser closes.
        BROWSEINFOW request = {owner, nullptr, nullptr, caption.wide, flags, callback, 0, 0};
        chosen = Found<BrowseWide>(found)(&request);
    } else {
        BROWSEINFOA request = {owner, nullptr, nullptr, caption.narrow, flags, callback, 0, 0};
        chosen = SHBrowseForFolderA(&request);
    }
    // chosen is null when the user cancels. An item that is no folder of the file system has no
    // path, and the answer is false as well.
    return chosen && PathFromIdListU(chosen, to, capacity);
}

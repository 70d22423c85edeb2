// The uninstaller. The installed Uninstall.exe cannot delete itself or its folder while it
// runs, so it copies itself to the temporary folder, starts the copy with the removal marker
// and ends; the copy reads the log behind its own program part and removes what it names.
#include "uninstall/uninstall.h"

#include "common/bounded_reader.h"
#include "common/sizes.h"
#include "common/uninstall_log.h"
#include "platform/platform.h"

namespace {

char* WorkBufferA;
char* WorkBufferB;

// wsprintfA writes up to 1024 characters, so every %s carries a precision that keeps the
// whole text inside a work buffer: a long product name is cut, never written past the end.
constexpr char CaptionFormat[] = "Uninstall %.501s";
constexpr char ConfirmFormat[] =
    "This program will remove %.415s and all of its components from your computer.\r\n"
    "Do you wish to proceed?";
constexpr char DoneFormat[] = "%.461s has been successfully removed from your computer.";
constexpr char CommandFormat[] = "\"%.507s\" U";

// Longest text a format can give: its own characters plus each %s's precision. A %s without
// a precision has no bound.
constexpr size_t FormattedMax(const char* format) {
    size_t n = 0;
    while (*format) {
        if (*format != '%') {
            ++n;
            ++format;
            continue;
        }
        if (format[1] != '.') return size_t(-1);
        format += 2;
        size_t precision = 0;
        while (*format >= '0' && *format <= '9') precision = precision * 10 + size_t(*format++ - '0');
        if (*format++ != 's') return size_t(-1);
        n += precision;
    }
    return n;
}
static_assert(FormattedMax(CaptionFormat) < WorkBufferSize, "caption must fit its buffer");
static_assert(FormattedMax(ConfirmFormat) < WorkBufferSize, "question must fit its buffer");
static_assert(FormattedMax(DoneFormat) < WorkBufferSize, "done text must fit its buffer");
static_assert(FormattedMax(CommandFormat) < WorkBufferSize, "command line must fit its buffer");

constexpr char RemovalEntryKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char NoLogText[] = "Database is destroyed !";
constexpr char NoLogCaption[] = "ERROR";

// Appends text to a work buffer, cutting it where the buffer ends; false when it was cut.
bool AppendText(char* buffer, const char* text) {
    int used = lstrlenA(buffer);
    int room = int(WorkBufferSize) - used;
    lstrcpynA(buffer + used, text, room);
    return lstrlenA(text) < room;
}

[[noreturn]] void ShowNoLog() {
    MessageBoxA(nullptr, NoLogText, NoLogCaption, MB_ICONERROR | MB_OK);
    ExitProcess(0);
}

[[noreturn]] void CopyStage() {
    char* tempCopyPath = WorkBufferA;
    GetTempPathA(PathBufferSize, tempCopyPath);
    AppendText(tempCopyPath, "Uninst~1.exe");
    CopyFileA(WorkBufferB, tempCopyPath, FALSE);

    // The own path is no longer needed: the copy's command line takes its place.
    wsprintfA(WorkBufferB, CommandFormat, tempCopyPath);
    WinExec(WorkBufferB, SW_SHOW);

    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        MoveFileExA(tempCopyPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    } else {
        // Windows 95/98 delete what [Rename] of wininit.ini sends to NUL at the next start.
        GetWindowsDirectoryA(WorkBufferB, PathBufferSize);
        AppendText(WorkBufferB, "\\wininit.ini");
        WritePrivateProfileStringA("Rename", "NUL", tempCopyPath, WorkBufferB);
    }
    ExitProcess(0);
}

// A file's folders, deepest first: each goes only if the file was the last thing in it.
void RemoveParentFolders(const char* entry) {
    for (int i = lstrlenA(entry) - 1; i > 0; --i) {
        if (entry[i] != '\\' || i >= int(WorkBufferSize)) continue;
        lstrcpynA(WorkBufferA, entry, i + 1);
        RemoveDirectoryA(WorkBufferA);
    }
}

struct RegistryEntry {
    uint8_t disposition;
    HKEY root;
    const char* keyPath;
    const char* valueName;  // "" names no value, "\1" the key's default value
};

// The next registry entry of the log. False at the section's end, and when the entry is cut
// or is not a registry entry at all: nothing is taken from a log past the point where it stops
// making sense.
bool ReadRegistryEntry(ByteReader& log, RegistryEntry& entry) {
    entry.disposition = log.Byte();
    if (entry.disposition == 0) return false;
    uint32_t root = log.U32();
    entry.root = reinterpret_cast<HKEY>(uintptr_t(root));
    entry.keyPath = log.String();
    entry.valueName = log.String();
    if (!log.Ok() || (entry.disposition != KeyOpened && entry.disposition != KeyCreated) ||
        root - 0x80000000u > 6u || (entry.valueName[0] == 1 && entry.valueName[1] != 0)) {
        log.Fail();
        return false;
    }
    return true;
}

void RemoveRegistryEntries(ByteReader& log) {
    ByteReader section = log;
    for (RegistryEntry entry; ReadRegistryEntry(log, entry);) {
        HKEY key;
        bool opened = RegOpenKeyExA(entry.root, entry.keyPath, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
        if (opened && entry.valueName[0])
            RegDeleteValueA(key, entry.valueName[0] == 1 ? nullptr : entry.valueName);
        // Deleted while our handle is still open: the registry drops it once the handle closes.
        if (entry.disposition == KeyCreated) RegDeleteKeyA(entry.root, entry.keyPath);
        if (opened) RegCloseKey(key);
    }
    // A key is not deleted while it has subkeys, and a created key comes before the keys
    // created below it: go over the created keys again until a round deletes none.
    for (bool deleted = true; deleted;) {
        deleted = false;
        ByteReader again = section;
        for (RegistryEntry entry; ReadRegistryEntry(again, entry);)
            if (entry.disposition == KeyCreated && RegDeleteKeyA(entry.root, entry.keyPath) == ERROR_SUCCESS)
                deleted = true;
    }
}

[[noreturn]] void RemovalStage() {
    HFILE file = _lopen(WorkBufferB, OF_READ);
    if (file == HFILE_ERROR) ShowNoLog();
    LONG logLength = LONG(GetFileSize(reinterpret_cast<HANDLE>(INT_PTR(file)), nullptr) -
                          UninstallerImageSize);
    HANDLE logHeap = nullptr;
    uint8_t* logBlock = nullptr;
    if (logLength > 0) {
        _llseek(file, LONG(UninstallerImageSize), FILE_BEGIN);
        logHeap = HeapCreate(0, 0, 0);
        logBlock = static_cast<uint8_t*>(HeapAlloc(logHeap, HEAP_ZERO_MEMORY, SIZE_T(logLength)));
        if (logBlock) _hread(file, logBlock, logLength);
    }
    _lclose(file);
    if (!logBlock) ShowNoLog();

    ByteReader log(logBlock, size_t(logLength));
    const char* productName = log.String();
    const char* installFolder = log.String();
    if (!log.Ok()) ShowNoLog();

    wsprintfA(WorkBufferA, CaptionFormat, productName);
    wsprintfA(WorkBufferB, ConfirmFormat, productName);
    if (MessageBoxA(nullptr, WorkBufferB, WorkBufferA, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        ExitProcess(0);

    // The file entries are relative to the install folder. When it cannot be made current
    // (renamed, deleted), they would name files in whatever folder is current: leave them.
    bool inInstallFolder = installFolder[0] && SetCurrentDirectoryA(installFolder);
    for (const char* entry; *(entry = log.String());) {
        if (!inInstallFolder) continue;
        DeleteFileA(entry);
        RemoveParentFolders(entry);
    }
    if (inInstallFolder) DeleteFileA("Uninstall.exe");
    // A folder that is current is in use and cannot be removed.
    GetTempPathA(PathBufferSize, WorkBufferA);
    SetCurrentDirectoryA(WorkBufferA);
    if (installFolder[0]) RemoveDirectoryA(installFolder);

    const char* groupFolder = log.String();
    for (const char* link; *(link = log.String());) DeleteFileA(link);
    if (groupFolder[0]) RemoveDirectoryA(groupFolder);

    RemoveRegistryEntries(log);
    bool logWhole = log.Ok();

    // An empty or over-long name would make this the key above every product's entry.
    lstrcpyA(WorkBufferA, RemovalEntryKey);
    if (productName[0] && AppendText(WorkBufferA, productName))
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, WorkBufferA);

    wsprintfA(WorkBufferB, DoneFormat, productName);
    HeapDestroy(logHeap);
    // A log that stops early leaves the rest installed: that is not a success.
    if (!logWhole) ShowNoLog();
    MessageBoxA(nullptr, WorkBufferB, "Uninstall Complete", MB_ICONINFORMATION);
    ExitProcess(0);
}

}  // namespace

void RunUninstall() {
    HANDLE heap = HeapCreate(0, 0, 0);
    char* block = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 2 * WorkBufferSize));
    if (!block) ExitProcess(0);
    WorkBufferA = block;
    WorkBufferB = block + WorkBufferSize;

    GetModuleFileNameA(nullptr, WorkBufferB, PathBufferSize);
    const char* commandLine = GetCommandLineA();
    int length = lstrlenA(commandLine);
    if (length > 0 && commandLine[length - 1] == 'U') RemovalStage();
    CopyStage();
}

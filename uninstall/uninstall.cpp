// The uninstaller. The installed Uninstall.exe cannot delete itself or its folder while it
// runs, so it copies itself to the temporary folder, starts the copy with the removal marker
// and ends; the copy reads the log behind its own program part and removes what it names.
#include "uninstall/uninstall.h"

#include "format/bounded_reader.h"
#include "format/exit_codes.h"
#include "format/layout.h"
#include "format/names.h"
#include "format/program_end.h"
#include "format/sizes.h"
#include "format/text.h"
#include "format/uninstall_log.h"
#include "platform/platform.h"

namespace {

char* WorkBufferA;
char* WorkBufferB;
// /S on the command line: no confirmation, no box.
bool Silent;

// The removal's outcomes, in the order of the events that tell them and of their exit codes.
enum Outcome { Removed, Declined, NotAllRemoved, OutcomeCount };
// Indexed by an outcome, or by a failed wait's result masked to two bits (3).
constexpr uint16_t OutcomeCodes[4] = {ExitSuccess, ExitCancelled, ExitFailed, ExitFailed};
static_assert((WAIT_FAILED & 3) == 3, "a failed wait reads as not all removed");
// The copy tells the first program the outcome by an event named for the copy's digit (the
// N of Uninst~N.exe) and the outcome's digit. A copy holds its name while it runs, so two
// removals that run at once have different digits and never hear each other.
char OutcomeEventName[] = "TarvexRemoval10";

HANDLE OutcomeEvent(int outcome) {
    OutcomeEventName[sizeof OutcomeEventName - 2] = char('0' + outcome);
    return CreateEventA(nullptr, TRUE, FALSE, OutcomeEventName);
}

// Folders looked up at the start of the removal, PathBufferSize bytes each, empty when the
// system does not know one: links may lie only below the first LinkFolders (the group folder
// only in a Programs folder, the last two of them); none is removed when the empty folders
// above the install folder go, and neither is the Windows folder behind them.
constexpr uint8_t FolderIds[] = {
    CSIDL_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_STARTUP, CSIDL_COMMON_DESKTOPDIRECTORY,
    CSIDL_COMMON_STARTMENU, CSIDL_COMMON_STARTUP, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS,
    CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA,
    CSIDL_PROFILE, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON};
constexpr int LinkFolders = 8, FirstProgramsFolder = 6, FolderCount = sizeof FolderIds + 1;
char* Folders;
char* FolderSlot(int i) { return Folders + i * PathBufferSize; }

// Entries that exist and were not removed: how many, and the first one.
unsigned MissedCount;
const char* FirstMissed;

// wsprintfA writes up to 1024 characters, so every %s carries a precision that keeps the
// whole text inside a work buffer: a long product name is cut, never written past the end.
constexpr char CaptionFormat[] = "Uninstall %.501s";
constexpr char ConfirmFormat[] =
    "This program will remove %.415s and all of its components from your computer.\r\n"
    "Do you wish to proceed?";
constexpr char DoneFormat[] = "%.461s has been successfully removed from your computer.";
constexpr char NotAllFormat[] =
    "%u item(s) of %.150s could not be removed, the first:\r\n%.259s";
constexpr char CommandFormat[] = "\"%.504s\"%.3s U";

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
        if (format[1] == 'u') {  // an unsigned 32-bit number: 10 digits at most
            n += 10;
            format += 2;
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
static_assert(FormattedMax(NotAllFormat) < WorkBufferSize, "the text of what remains must fit its buffer");
static_assert(FormattedMax(CommandFormat) < WorkBufferSize, "command line must fit its buffer");

constexpr char ErrorCaption[] = "ERROR";
constexpr char NoCopyText[] = "Cannot make a temporary copy.";

// Tells the first program the outcome (again, if already told) and ends with its code.
[[noreturn]] void End(Outcome outcome) {
    SetEvent(OutcomeEvent(outcome));
    ExitProcess(OutcomeCodes[outcome]);
}

// The run's last box (none in a silent run), then the end.
[[noreturn]] void Finish(const char* text, const char* caption, UINT type, Outcome outcome) {
    if (!Silent) MessageBoxA(nullptr, text, caption, type);
    End(outcome);
}

[[noreturn]] void Fail(const char* text) { Finish(text, ErrorCaption, MB_ICONERROR | MB_OK, NotAllRemoved); }

[[noreturn]] void ShowNoLog() { Fail(DatabaseDamagedText); }

[[noreturn]] void CopyStage() {
    char* tempCopyPath = WorkBufferA;
    GetTempPathA(PathBufferSize, tempCopyPath);
    // A copy that still runs (another product's removal) cannot be replaced: the next free
    // name is taken, up to Uninst~9.exe.
    char* digit = tempCopyPath + AppendText(tempCopyPath, WorkBufferSize, "Uninst~1.exe") - 5;
    while (!CopyFileA(WorkBufferB, tempCopyPath, FALSE))
        if (++*digit > '9') Fail(NoCopyText);
    OutcomeEventName[sizeof OutcomeEventName - 3] = *digit;

    // Made before the copy starts, so that none of its signals is missed.
    HANDLE outcomes[OutcomeCount];
    for (int i = 0; i < OutcomeCount; ++i) outcomes[i] = OutcomeEvent(i);

    // The NT family deletes the copy at the next restart when asked by MoveFileExA; Windows
    // 95/98 (where that call fails) delete what [Rename] of wininit.ini sends to NUL.
    if (!MoveFileExA(tempCopyPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        GetWindowsDirectoryA(WorkBufferB, PathBufferSize);
        AppendText(WorkBufferB, WorkBufferSize, "\\wininit.ini");
        WritePrivateProfileStringA("Rename", "NUL", tempCopyPath, WorkBufferB);
    }
    // The own path is no longer needed: the copy's command line takes its place. This program
    // returns when the copy has done the removal, with its outcome.
    wsprintfA(WorkBufferB, CommandFormat, tempCopyPath, Silent ? " /S" : "");
    DWORD outcome = WAIT_FAILED;
    if (WinExec(WorkBufferB, SW_SHOW) > 31)
        outcome = WaitForMultipleObjects(OutcomeCount, outcomes, FALSE, INFINITE);
    End(Outcome(outcome & 3));
}

// A file's folders, deepest first: each goes only if the file was the last thing in it. The
// entry is never empty and never ends in a backslash.
void RemoveParentFolders(const char* entry) {
    for (size_t i = TextLength(entry) - 1; i-- > 1;) {
        if (entry[i] != '\\' || i >= WorkBufferSize) continue;
        CopyText(WorkBufferA, i + 1, entry);
        RemoveDirectoryA(WorkBufferA);
    }
}

// One registry entry: its value goes, and the key too when the install run created it.
void RemoveRegistryEntry(const LogItem& entry) {
    HKEY root = reinterpret_cast<HKEY>(uintptr_t(entry.rootKey));
    HKEY key;
    bool opened = RegOpenKeyExA(root, entry.text, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
    if (opened && entry.form != ValueKeyOnly)
        RegDeleteValueA(key, entry.form == ValueDefault ? nullptr : entry.valueName);
    // Deleted while our handle is still open: the registry drops it once the handle closes.
    if (entry.disposition == KeyCreated) RegDeleteKeyA(root, entry.text);
    if (opened) RegCloseKey(key);
}

// A key is not deleted while it has subkeys, and a created key is logged before the keys
// created below it: go over the created keys again until a round deletes none.
void DeleteCreatedKeysAgain(const uint8_t* log, size_t length) {
    for (bool deleted = !MissedCount; deleted;) {
        deleted = false;
        UninstallLogReader reader(log, length);
        for (LogItem item; reader.Next(&item);)
            if (item.kind == LogRegistry && item.disposition == KeyCreated &&
                RegDeleteKeyA(reinterpret_cast<HKEY>(uintptr_t(item.rootKey)), item.text) == ERROR_SUCCESS)
                deleted = true;
    }
}

// Looks up the folders that bound the removal (see FolderIds).
void ReadFolders() {
    for (int i = 0; i < FolderCount - 1; ++i) {
        LPITEMIDLIST list;
        if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, FolderIds[i], &list)) && list)
            SHGetPathFromIDListA(list, FolderSlot(i));
    }
    GetWindowsDirectoryA(FolderSlot(FolderCount - 1), PathBufferSize);
}

// A link lies below a link folder, by a path that stays there, and has a .lnk name; the group
// folder is one folder in a Programs folder. Folders compare without regard to case.
bool MayRemove(const char* path, bool group) {
    if (!group) {
        size_t length = TextLength(path);
        if (length < 4 || lstrcmpiA(path + length - 4, ".lnk") != 0) return false;
    }
    for (int i = group ? FirstProgramsFolder : 0; i < LinkFolders; ++i) {
        const char* folder = FolderSlot(i);
        size_t length = TextLength(folder);
        CopyText(WorkBufferA, length + 1, path);
        // The path holds the folder's length when the two compare equal.
        const char* rest = path + length + 1;
        if (length && lstrcmpiA(WorkBufferA, folder) == 0 && rest[-1] == '\\' &&
            (group ? IsSingleFolderName(rest) : PathStaysInside(rest)))
            return true;
    }
    return false;
}

// An entry that is still there after its removal was tried or refused: counted, and the first
// is kept to be named (a file entry relative to the install folder, as the log has it).
void Missed(const char* path) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES && !MissedCount++) FirstMissed = path;
}

// The install folder, then each empty folder above it, until one does not go or is the drive's
// root or one of the folders read at the start.
void RemoveFolderAndEmptyParents(const char* installFolder) {
    char* folder = WorkBufferB;
    size_t n = CopyText(folder, PathBufferSize, installFolder);
    if (installFolder[n]) return;  // cut: it would name another folder
    for (; n > 3; folder[n] = 0) {
        for (int i = 0; i < FolderCount; ++i)
            if (lstrcmpiA(folder, FolderSlot(i)) == 0) return;
        if (!RemoveDirectoryA(folder)) return;
        while (--n && folder[n] != '\\') {
        }
    }
}

[[noreturn]] void RemovalStage() {
    MissedCount = 0;  // a fresh count for each run (the host tests run the program again)
    // The whole file: the program's own headers say where it ends and the log begins. A file
    // that did not open has no size (INVALID_FILE_SIZE), one too large for memory is as good as
    // none, and so is one whose headers are damaged or that ends with its program.
    HFILE file = _lopen(WorkBufferB, OF_READ);
    DWORD fileSize = GetFileSize(reinterpret_cast<HANDLE>(INT_PTR(file)), nullptr);
    HANDLE fileHeap = nullptr;
    uint8_t* fileBlock = nullptr;
    if (fileSize != INVALID_FILE_SIZE && fileSize != 0) {
        fileHeap = HeapCreate(0, 0, 0);
        if (fileHeap) fileBlock = static_cast<uint8_t*>(HeapAlloc(fileHeap, HEAP_ZERO_MEMORY, fileSize));
        if (fileBlock && _hread(file, fileBlock, LONG(fileSize)) != LONG(fileSize)) fileBlock = nullptr;
    }
    _lclose(file);
    size_t programEnd = 0;
    if (!fileBlock || !FindProgramEnd(fileBlock, fileSize, &programEnd) || programEnd == fileSize) ShowNoLog();
    const uint8_t* logBlock = fileBlock + programEnd;
    const size_t logLength = fileSize - programEnd;

    // The walk gives whole items only: a cut or damaged log ends at the item that breaks, and
    // what lies before it is removed as usual.
    UninstallLogReader log(logBlock, logLength);
    LogItem item;
    if (!log.Next(&item)) ShowNoLog();
    const char* productName = item.text;
    if (!log.Next(&item)) ShowNoLog();
    const char* installFolder = item.text;

    wsprintfA(WorkBufferA, CaptionFormat, productName);
    wsprintfA(WorkBufferB, ConfirmFormat, productName);
    if (!Silent && MessageBoxA(nullptr, WorkBufferB, WorkBufferA, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
        End(Declined);
    }
    ReadFolders();

    // The file entries are relative to the install folder, and only paths that stay inside it
    // are deleted: the log may have been changed by someone who could not delete the files
    // himself. When the folder cannot be made current (renamed, deleted), the entries would
    // name files in whatever folder is current: leave them.
    bool inInstallFolder = installFolder[0] && SetCurrentDirectoryA(installFolder);
    bool more = log.Next(&item);
    for (; more && item.kind == LogFile; more = log.Next(&item)) {
        if (!inInstallFolder) continue;
        if (!PathStaysInside(item.text)) {
            Missed(item.text);
            continue;
        }
        if (!DeleteFileA(item.text)) Missed(item.text);
        RemoveParentFolders(item.text);
    }
    const char* groupFolder = "";
    if (more && item.kind == LogGroupFolder) {
        groupFolder = item.text;
        more = log.Next(&item);
    }
    for (; more && item.kind == LogLink; more = log.Next(&item))
        if (!MayRemove(item.text, false) || !DeleteFileA(item.text)) Missed(item.text);
    if (groupFolder[0]) {
        if (MayRemove(groupFolder, true))
            RemoveDirectoryA(groupFolder);
        else
            Missed(groupFolder);
    }

    // What remains can be removed by a later run: the registry entries, Uninstall.exe and the
    // removal entry (which may hold logged values of its own) stay for it.
    for (; more && !MissedCount; more = log.Next(&item)) RemoveRegistryEntry(item);
    DeleteCreatedKeysAgain(logBlock, logLength);

    // An empty or over-long name would make the entry's key the one above every product's.
    size_t keyLength = CopyText(WorkBufferA, WorkBufferSize, RemovalKeyPrefix);
    if (!MissedCount && productName[0] &&
        AppendText(WorkBufferA, WorkBufferSize, productName) == keyLength + TextLength(productName))
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, WorkBufferA);

    // A log that stops early leaves the rest installed: that is not a success.
    bool complete = log.Result() == LogComplete && !MissedCount;
    SetEvent(OutcomeEvent(complete ? Removed : NotAllRemoved));
    // The first program ends once told; until then its Uninstall.exe cannot be deleted. Each
    // try comes after a pause long enough for it to have ended: Wine even reports a deletion
    // of a program that is still ending as done, and then keeps the file.
    if (!MissedCount && inInstallFolder) {
        for (int tries = 0; tries < 15; ++tries) {
            Sleep(2000);
            if (DeleteFileA(UninstallerFileName)) break;
        }
    }
    // A folder that is current is in use and cannot be removed.
    GetTempPathA(PathBufferSize, WorkBufferA);
    SetCurrentDirectoryA(WorkBufferA);
    if (installFolder[0]) RemoveFolderAndEmptyParents(installFolder);

    const char* caption = "Uninstall Complete";
    UINT icon = MB_ICONINFORMATION;
    wsprintfA(WorkBufferB, DoneFormat, productName);
    if (MissedCount) {
        caption = WorkBufferA;
        icon = MB_ICONEXCLAMATION;
        wsprintfA(WorkBufferA, CaptionFormat, productName);
        wsprintfA(WorkBufferB, NotAllFormat, MissedCount, productName, FirstMissed);
    }
    HeapDestroy(fileHeap);
    if (!complete && !MissedCount) ShowNoLog();
    Finish(WorkBufferB, caption, icon, complete ? Removed : NotAllRemoved);
}

}  // namespace

void RunUninstall() {
    HANDLE heap = HeapCreate(0, 0, 0);
    // The two work buffers, then the folders.
    char* block = heap ? static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY,
                                                      2 * WorkBufferSize + FolderCount * PathBufferSize))
                       : nullptr;
    if (!block) End(NotAllRemoved);
    WorkBufferA = block;
    WorkBufferB = block + WorkBufferSize;
    Folders = block + 2 * WorkBufferSize;

    int ownLength = int(GetModuleFileNameA(nullptr, WorkBufferB, PathBufferSize));
    // /S or /s anywhere; the last character picks the stage.
    const char* commandLine = GetCommandLineA();
    const char* end = commandLine;
    for (; *end; ++end)
        if (end[0] == '/' && (end[1] | 0x20) == 's') Silent = true;
    if (end > commandLine && end[-1] == 'U') {
        // The copy's digit, from its own name (in the block, whatever the name's length).
        OutcomeEventName[sizeof OutcomeEventName - 3] = WorkBufferB[ownLength - 5];
        RemovalStage();
    }
    CopyStage();
}

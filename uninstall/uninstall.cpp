// The uninstaller. The installed Uninstall.exe cannot delete itself or its folder while it
// runs, so it copies itself to the temporary folder, starts the copy with the removal marker
// and ends; the copy reads the log behind its own program part and removes what it names.
#include "uninstall/uninstall.h"

#include "format/bounded_reader.h"
#include "format/exit_codes.h"
#include "format/layout.h"
#include "format/names.h"
#include "format/placement.h"
#include "format/program_end.h"
#include "format/sha256.h"
#include "format/sizes.h"
#include "format/text.h"
#include "format/uninstall_log.h"
#include "format/unicode_texts.h"
#include "platform/platform.h"
#include "platform/wide/wide.h"
#include "format/program_texts.h"
#include "uninstall/language.h"

namespace {

char* WorkBufferA;
char* WorkBufferB;
// /S on the command line: no confirmation, no box.
bool Silent;
// The installed Uninstall.exe, whose log this is: this program's own path in the copy stage,
// and in the removal stage the path the copy stage gives on the copy's command line. Then the
// folder it sits in, which is the one folder the removal acts in, and a path being compared
// with it; each NameBufferSize bytes. Every name this program holds is UTF-8: the log's items
// in their Unicode forms (the log's Unicode block) or their Windows-1252 fields converted.
char* OriginalPath;
char* OwnFolder;
char* ComparedPath;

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

// Folders looked up at the start of the removal, NameBufferSize bytes each, empty when the
// system does not know one: links may lie only below the first LinkFolders (the group folder
// only in a Programs folder, the last two of them); none is removed when the empty folders
// above the install folder go, and neither is the Windows folder behind them.
constexpr uint8_t FolderIds[] = {
    CSIDL_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_STARTUP, CSIDL_COMMON_DESKTOPDIRECTORY,
    CSIDL_COMMON_STARTMENU, CSIDL_COMMON_STARTUP, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS,
    CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA,
    CSIDL_PROFILE, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON};
constexpr int LinkFolders = 8, FirstProgramsFolder = 6, FolderCount = sizeof FolderIds + 1;
// The all-users ones among the link folders, one bit each: a per-user install's links are never
// there.
constexpr unsigned CommonLinkFolders = 1u << 3 | 1u << 4 | 1u << 5 | 1u << 7;
char* Folders;
char* FolderSlot(int i) { return Folders + i * NameBufferSize; }

// The texts of the items in use, each NameBufferSize bytes: the product's name, the group
// folder, the item being removed and its value's name.
char* ProductText;
char* GroupText;
char* ItemText;
char* ValueText;

// The log's Unicode block (empty when it has none), which ReadPlacement finds.
ByteReader UnicodeBlock;

// An item's text in UTF-8: its Unicode form where the block has one that belongs to the field,
// the field itself when it is ASCII (both lie in the log, which lives as long as the removal),
// else the Windows-1252 field converted into `to` (NameBufferSize bytes). Null when that does
// not fit: the item is then not removed.
const char* ItemTextOf(const char* field, uint8_t item, uint32_t ordinal, char* to) {
    UnicodeTextCursor cursor(UnicodeBlock, item);
    const char* unicode = cursor.Find(ordinal);
    if (unicode && MatchesStandIn(unicode, field)) return unicode;
    bool ascii = true;
    for (const char* p = field; *p; ++p)
        if (uint8_t(*p) >= 0x80) ascii = false;
    if (ascii) return field;
    return Cp1252ToUtf8(field, to, NameBufferSize) ? to : nullptr;
}

// Entries that exist and were not removed: how many, and the first one.
unsigned MissedCount;
const char* FirstMissed;

// wsprintfA writes up to 1024 characters, so every %s of the boxes' texts carries a precision
// that keeps the whole text inside a work buffer (the list's rooms, uninstall/language.h): a long
// product name is cut, never written past the end. Each name goes in cut at a character's end
// first (PlaceholderText, into ShownName and ShownPath).
char* ShownName;
char* ShownPath;


// Tells the first program the outcome (again, if already told) and ends with its code.
[[noreturn]] void End(Outcome outcome) {
    SetEvent(OutcomeEvent(outcome));
    ExitProcess(OutcomeCodes[outcome]);
}

// The run's last box (none in a silent run), then the end.
[[noreturn]] void Finish(const char* text, const char* caption, UINT type, Outcome outcome) {
    if (!Silent) MessageBoxU(nullptr, text, caption, type);
    End(outcome);
}

[[noreturn]] void Fail(uint16_t id) {
    Finish(RemovalTextUtf8(id), RemovalTextUtf8(TextUninstallErrorCaption), MB_ICONERROR | MB_OK, NotAllRemoved);
}

[[noreturn]] void ShowNoLog() { Fail(TextUninstallLogDamaged); }

// A box's text whose one placeholder is the product's name, into a work buffer.
void FormatWithName(char* to, uint16_t id, const char* productName) {
    const char* format = RemovalTextUtf8(id);
    wsprintfA(to, format, PlaceholderText(ShownName, format, 0, productName));
}

// Fail once the log's memory is given back: the texts of the install's language lie in it, so
// the box's texts are copied into the work buffers first.
[[noreturn]] void FailFreeing(HANDLE logHeap, uint16_t id) {
    CopyText(WorkBufferA, WorkBufferSize, RemovalTextUtf8(TextUninstallErrorCaption));
    CopyText(WorkBufferB, WorkBufferSize, RemovalTextUtf8(id));
    HeapDestroy(logHeap);
    Finish(WorkBufferB, WorkBufferA, MB_ICONERROR | MB_OK, NotAllRemoved);
}

// The log behind the program file at `path`, read whole into a heap of its own (*heap, which
// the caller gives back): the program's own headers say where it ends and the log begins. False
// for a file that does not open (it has no size, INVALID_FILE_SIZE), one too large for memory,
// one whose headers are damaged or one that ends with its program.
bool ReadLogBehindProgram(const char* path, HANDLE* heap, const uint8_t** log, size_t* length) {
    HFILE file = OpenFileU(path);
    DWORD fileSize = GetFileSize(reinterpret_cast<HANDLE>(INT_PTR(file)), nullptr);
    uint8_t* fileBlock = nullptr;
    *heap = nullptr;
    if (fileSize != INVALID_FILE_SIZE && fileSize != 0) {
        *heap = HeapCreate(0, 0, 0);
        if (*heap) fileBlock = static_cast<uint8_t*>(HeapAlloc(*heap, HEAP_ZERO_MEMORY, fileSize));
        if (fileBlock && _hread(file, fileBlock, LONG(fileSize)) != LONG(fileSize)) fileBlock = nullptr;
    }
    _lclose(file);
    size_t programEnd = 0;
    if (!fileBlock || !FindProgramEnd(fileBlock, fileSize, &programEnd) || programEnd == fileSize) return false;
    *log = fileBlock + programEnd;
    *length = fileSize - programEnd;
    return true;
}

void ReadPlacement(const uint8_t* log, size_t length);

// No temporary copy could be made: the box speaks the install's language, which this program's
// own log gives (English when it cannot be read). The log's memory lasts until the end.
[[noreturn]] void FailWithoutCopy() {
    HANDLE heap;
    const uint8_t* log;
    size_t length;
    if (ReadLogBehindProgram(OriginalPath, &heap, &log, &length)) ReadPlacement(log, length);
    Fail(TextUninstallNoCopy);
}

[[noreturn]] void CopyStage() {
    char* tempCopyPath = WorkBufferA;
    TempFolderU(tempCopyPath, NameBufferSize);
    // A copy that still runs (another product's removal) cannot be replaced: the next free
    // name is taken, up to Uninst~9.exe.
    char* digit = tempCopyPath + AppendText(tempCopyPath, WorkBufferSize, "Uninst~1.exe") - 5;
    while (!CopyFileU(OriginalPath, tempCopyPath, FALSE))
        if (++*digit > '9') FailWithoutCopy();
    OutcomeEventName[sizeof OutcomeEventName - 3] = *digit;

    // Made before the copy starts, so that none of its signals is missed.
    HANDLE outcomes[OutcomeCount];
    for (int i = 0; i < OutcomeCount; ++i) outcomes[i] = OutcomeEvent(i);

    // The NT family deletes the copy at the next restart when asked by MoveFileExA; Windows
    // 95/98 (where that call fails) delete what [Rename] of wininit.ini sends to NUL.
    if (!MoveFileExU(tempCopyPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        WindowsFolderU(WorkBufferB, NameBufferSize);
        AppendText(WorkBufferB, WorkBufferSize, "\\wininit.ini");
        WriteProfileStringU("Rename", "NUL", tempCopyPath, WorkBufferB);
    }
    // The copy is told this program's path: the folder it sits in is the one the removal may
    // act in. Both paths go whole: a line cut short would tell another path. This program
    // returns when the copy has done the removal, with its outcome.
    const char* const command[] = {"\"", tempCopyPath, "\"", Silent ? " /S" : "", " \"", OriginalPath, "\" U"};
    size_t wanted = 0, length = 0;
    WorkBufferB[0] = 0;
    for (const char* piece : command) {
        wanted += TextLength(piece);
        length = AppendText(WorkBufferB, WorkBufferSize, piece);
    }
    if (length != wanted) FailWithoutCopy();
    DWORD outcome = WAIT_FAILED;
    if (StartProgramU(WorkBufferB))
        outcome = WaitForMultipleObjects(OutcomeCount, outcomes, FALSE, INFINITE);
    End(Outcome(outcome & 3));
}

// A file's folders, deepest first: each goes only if the file was the last thing in it. The
// entry is never empty and never ends in a backslash.
void RemoveParentFolders(const char* entry) {
    for (size_t i = TextLength(entry) - 1; i-- > 1;) {
        if (entry[i] != '\\' || i >= WorkBufferSize) continue;
        CopyText(WorkBufferA, i + 1, entry);
        RemoveFolderU(WorkBufferA);
    }
}

// Where the install put the removal entry and its keys, as the log's placement block says
// (today's placement without one: HKLM, the default view).
InstallPlacement Placement;

REGSAM ViewFlag(uint8_t view) { return view == View64 ? KEY_WOW64_64KEY : 0; }

// RegDeleteKeyEx, which only the systems that have a 64-bit view have: looked up, in the form the
// system takes names in.
using DeleteKeyExWide = LONG(WINAPI*)(HKEY root, LPCWSTR path, REGSAM view, DWORD reserved);
using DeleteKeyExNarrow = LONG(WINAPI*)(HKEY root, LPCSTR path, REGSAM view, DWORD reserved);

LONG DeleteKey(HKEY root, const char* path, uint8_t view) {
    if (view == ViewDefault) return RegDeleteKeyU(root, path);
    SystemText name(path);
    if (!name.ok) return ERROR_NO_UNICODE_TRANSLATION;
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    FARPROC found = GetProcAddress(advapi, name.wide ? "RegDeleteKeyExW" : "RegDeleteKeyExA");
    if (!found) return ERROR_CALL_NOT_IMPLEMENTED;
    if (name.wide)
        return reinterpret_cast<DeleteKeyExWide>(reinterpret_cast<void*>(found))(root, name.wide, KEY_WOW64_64KEY, 0);
    return reinterpret_cast<DeleteKeyExNarrow>(reinterpret_cast<void*>(found))(root, name.narrow, KEY_WOW64_64KEY, 0);
}

// The log's placement block, read by a walk of its own: the registry entries come before it.
void ReadPlacement(const uint8_t* log, size_t length) {
    UninstallLogReader reader(log, length);
    for (LogItem item; reader.Next(&item);) {
    }
    ByteReader block;
    Placement = InstallPlacement();
    if (FindExtension(reader.Extensions(), LogPlacement, &block)) ReadInstallPlacement(block, &Placement);
    UnicodeBlock = ByteReader();
    if (FindExtension(reader.Extensions(), LogUnicode, &block)) UnicodeBlock = block;
    ReadRemovalLanguage(reader.Extensions());
}

HKEY RemovalRoot() { return Placement.scope == ScopeUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// A per-user install writes under HKCU only, and its removal entry is the user's own to
// change: its log removes nothing outside HKCU, whoever runs the removal.
bool InScope(const LogItem& entry) {
    return Placement.scope != ScopeUser || entry.rootKey == uint32_t(uintptr_t(HKEY_CURRENT_USER));
}

// One registry entry (the log's `ordinal`th): its value goes, and the key too when the install
// run created it, in the view the install wrote it in.
void RemoveRegistryEntry(const LogItem& entry, size_t ordinal) {
    if (!InScope(entry)) return;
    const char* keyPath = ItemTextOf(entry.text, LogUnicodeKeyPath, uint32_t(ordinal), ItemText);
    const char* valueName =
        entry.form == ValueNamed ? ItemTextOf(entry.valueName, LogUnicodeValueName, uint32_t(ordinal), ValueText) : nullptr;
    if (!keyPath || (entry.form == ValueNamed && !valueName)) return;
    HKEY root = reinterpret_cast<HKEY>(uintptr_t(entry.rootKey));
    uint8_t view = Placement.ViewOf(ordinal);
    HKEY key;
    bool opened = RegOpenKeyU(root, keyPath, KEY_ALL_ACCESS | ViewFlag(view), &key) == ERROR_SUCCESS;
    if (opened && entry.form != ValueKeyOnly) RegDeleteValueU(key, valueName);
    // Deleted while our handle is still open: the registry drops it once the handle closes.
    if (entry.disposition == KeyCreated) DeleteKey(root, keyPath, view);
    if (opened) RegCloseKey(key);
}

// A key is not deleted while it has subkeys, and a created key is logged before the keys
// created below it: go over the created keys again until a round deletes none.
void DeleteCreatedKeysAgain(const uint8_t* log, size_t length) {
    for (bool deleted = !MissedCount; deleted;) {
        deleted = false;
        UninstallLogReader reader(log, length);
        size_t ordinal = 0;
        for (LogItem item; reader.Next(&item);) {
            if (item.kind != LogRegistry) continue;
            const char* keyPath = item.disposition == KeyCreated && InScope(item)
                                      ? ItemTextOf(item.text, LogUnicodeKeyPath, uint32_t(ordinal), ItemText)
                                      : nullptr;
            if (keyPath && DeleteKey(reinterpret_cast<HKEY>(uintptr_t(item.rootKey)), keyPath,
                                     Placement.ViewOf(ordinal)) == ERROR_SUCCESS)
                deleted = true;
            ++ordinal;
        }
    }
}

// Looks up the folders that bound the removal (see FolderIds).
void ReadFolders() {
    for (int i = 0; i < FolderCount - 1; ++i) {
        LPITEMIDLIST list;
        if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, FolderIds[i], &list)) && list)
            PathFromIdListU(list, FolderSlot(i), NameBufferSize);
    }
    WindowsFolderU(FolderSlot(FolderCount - 1), NameBufferSize);
}

// A link lies below a link folder, by a path that stays there, and has a .lnk name; the group
// folder is a folder below a Programs folder (one level or more). Folders compare without
// regard to case.
bool MayRemove(const char* path, bool group) {
    if (!group) {
        size_t length = TextLength(path);
        if (length < 4 || lstrcmpiA(path + length - 4, ".lnk") != 0) return false;
    }
    for (int i = group ? FirstProgramsFolder : 0; i < LinkFolders; ++i) {
        if (Placement.scope == ScopeUser && (CommonLinkFolders >> i & 1)) continue;
        const char* folder = FolderSlot(i);
        size_t length = TextLength(folder);
        CopyText(WorkBufferA, length + 1, path);
        // The path holds the folder's length when the two compare equal.
        const char* rest = path + length + 1;
        if (length && CompareNamesU(WorkBufferA, folder) == 0 && rest[-1] == '\\' &&
            (group ? IsGroupPath(rest) : PathStaysInside(rest)))
            return true;
    }
    return false;
}

// The first name missed, kept for the closing text (ItemText is the next item's).
char* MissedText;
const char* KeepName(const char* name) {
    if (MissedCount || name != ItemText) return name;
    CopyText(MissedText, NameBufferSize, name);
    return MissedText;
}

// An entry that is still there after its removal was tried or refused: counted, and the first
// is kept to be named (a file entry relative to the install folder, as the log has it).
void Missed(const char* path) {
    if (FileAttributesU(path) != INVALID_FILE_ATTRIBUTES && !MissedCount++) FirstMissed = path;
}

// The install folder (or the group folder), then each empty folder above it, until one does not
// go or is the drive's root or one of the folders read at the start.
void RemoveFolderAndEmptyParents(const char* first) {
    char* folder = WorkBufferB;
    size_t n = CopyText(folder, NameBufferSize, first);
    if (first[n]) return;  // cut: it would name another folder
    for (; n > 3; folder[n] = 0) {
        for (int i = 0; i < FolderCount; ++i)
            if (CompareNamesU(folder, FolderSlot(i)) == 0) return;
        if (!RemoveFolderU(folder)) return;
        while (--n && folder[n] != '\\') {
        }
    }
}

// `path` in the form Windows compares paths in (without regard to case, CompareNamesU): `/`
// read as `\`, full (GetFullPathName: the current folder's drive or folder in front of a
// relative path, `.` and `..` resolved), long (GetLongPathName, where the system has it and the
// path exists: 8.3 parts become the names they stand for) and without a trailing backslash but
// for a drive's root. Into `out`, NameBufferSize bytes of UTF-8; false for an empty path or one
// too long.
bool ComparablePath(const char* path, char* out) {
    char* slashes = WorkBufferA;
    if (CopyText(slashes, NameBufferSize, path) != TextLength(path)) return false;
    for (char* p = slashes; *p; ++p)
        if (*p == '/') *p = '\\';
    if (!FullPathU(slashes, out, NameBufferSize)) return false;
    if (LongPathU(out, slashes, NameBufferSize)) CopyText(out, NameBufferSize, slashes);
    size_t length = TextLength(out);
    if (length > 3 && out[length - 1] == '\\') out[length - 1] = 0;
    return true;
}

// The installed Uninstall.exe's path and its folder, each in the form paths are compared in;
// both empty (so that no folder compares equal) when the path cannot be made so.
void ReadOwnFolder() {
    if (!ComparablePath(OriginalPath, ComparedPath)) ComparedPath[0] = 0;
    size_t slash = 0;
    for (size_t i = CopyText(OriginalPath, NameBufferSize, ComparedPath); i-- > 0;)
        if (OriginalPath[i] == '\\') {
            slash = i;
            break;
        }
    // The root keeps its backslash: "C:\".
    CopyText(OwnFolder, slash == 2 ? 4 : slash + 1, OriginalPath);
}

// The product's removal entry's key into WorkBufferA; false for an empty or over-long name,
// which would make it the key above every product's.
bool RemovalKeyOf(const char* productName) {
    size_t keyLength = CopyText(WorkBufferA, WorkBufferSize, RemovalKeyPrefix);
    return productName[0] && AppendText(WorkBufferA, WorkBufferSize, productName) == keyLength + TextLength(productName);
}

// Whether the log is the one Setup wrote, as its product's removal entry tells (only those who
// may install may write the entry; whoever may write the install folder may change the log):
// the entry's UninstallString names the installed Uninstall.exe, and its LogDigest is the log's
// SHA-256. An entry without LogDigest, written before there was one, is trusted as it always was.
bool LogWrittenBySetup(const char* productName, const uint8_t* log, size_t length) {
    HKEY key;
    if (!RemovalKeyOf(productName) ||
        RegOpenKeyU(RemovalRoot(), WorkBufferA, KEY_READ | ViewFlag(Placement.entryView), &key) != ERROR_SUCCESS)
        return false;
    char* command = WorkBufferB;
    RegQueryTextU(key, "UninstallString", command, NameBufferSize);
    uint8_t stored[Sha256Size];
    DWORD storedSize = sizeof stored;
    LONG digestRead = RegQueryBytesU(key, LogDigestValueName, stored, &storedSize);
    RegCloseKey(key);

    // "<folder>\Uninstall.exe", in quotation marks or not.
    char* path = command + (command[0] == '"');
    for (char* p = path; *p; ++p)
        if (*p == '"') *p = 0;
    if (!ComparablePath(path, ComparedPath) || CompareNamesU(ComparedPath, OriginalPath) != 0) return false;
    if (digestRead == ERROR_FILE_NOT_FOUND) return true;
    if (digestRead != ERROR_SUCCESS || storedSize != Sha256Size) return false;
    uint8_t digest[Sha256Size];
    Sha256(log, length, digest);
    for (size_t i = 0; i < Sha256Size; ++i)
        if (digest[i] != stored[i]) return false;
    return true;
}

[[noreturn]] void RemovalStage() {
    MissedCount = 0;  // a fresh count for each run (the host tests run the program again)
    const uint8_t* logBlock = nullptr;
    size_t logLength = 0;
    HANDLE fileHeap = nullptr;
    if (!ReadLogBehindProgram(WorkBufferB, &fileHeap, &logBlock, &logLength)) ShowNoLog();

    // The walk gives whole items only: a cut or damaged log ends at the item that breaks, and
    // what lies before it is removed as usual.
    UninstallLogReader log(logBlock, logLength);
    LogItem item;
    // The placement and the Unicode block behind the items, first: the items' names need it. A
    // Unicode block that is not whole cannot tell which names are the items': the log is damaged.
    ReadPlacement(logBlock, logLength);
    if (!UnicodeBlockWhole(UnicodeBlock)) ShowNoLog();
    if (!log.Next(&item)) ShowNoLog();
    const char* productName = ItemTextOf(item.text, LogUnicodeProductName, 0, ProductText);
    if (!productName || !log.Next(&item)) ShowNoLog();
    // The folder the installed Uninstall.exe sits in is the only one the log may name: any
    // other would let a changed log delete files anywhere.
    ReadOwnFolder();
    const char* loggedFolder = ItemTextOf(item.text, LogUnicodeInstallFolder, 0, ItemText);
    if (!loggedFolder || !ComparablePath(loggedFolder, ComparedPath) || CompareNamesU(ComparedPath, OwnFolder) != 0)
        Fail(TextUninstallForeignLog);
    const char* installFolder = OwnFolder;
    // A changed log is not trusted beyond the install folder's files.
    const bool trusted = LogWrittenBySetup(productName, logBlock, logLength);

    FormatWithName(WorkBufferA, TextUninstallCaption, productName);
    FormatWithName(WorkBufferB, TextUninstallQuestion, productName);
    if (!Silent && MessageBoxU(nullptr, WorkBufferB, WorkBufferA, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
        End(Declined);
    }
    ReadFolders();

    // The file entries are relative to the install folder, and only paths that stay inside it
    // are deleted: the log may have been changed by someone who could not delete the files
    // himself. When the folder cannot be made current (renamed, deleted), the entries would
    // name files in whatever folder is current: leave them.
    bool inInstallFolder = SetCurrentFolderU(installFolder);
    bool more = log.Next(&item);
    // Each name's rules are checked on its Windows-1252 field, which its Unicode form agrees
    // with; a name kept for the closing text lives in a buffer of its own.
    uint32_t ordinal = 0;
    for (; more && item.kind == LogFile; more = log.Next(&item), ++ordinal) {
        if (!inInstallFolder) continue;
        const char* name = ItemTextOf(item.text, LogUnicodeFile, ordinal, ItemText);
        if (!name || !PathStaysInside(item.text)) {
            Missed(name ? KeepName(name) : item.text);
            continue;
        }
        if (!DeleteFileU(name)) Missed(KeepName(name));
        RemoveParentFolders(name);
    }
    if (!trusted) FailFreeing(fileHeap, TextUninstallChangedLog);
    const char* groupFolder = "";
    if (more && item.kind == LogGroupFolder) {
        groupFolder = item.text[0] ? ItemTextOf(item.text, LogUnicodeGroupFolder, 0, GroupText) : "";
        if (!groupFolder) groupFolder = "";
        more = log.Next(&item);
    }
    ordinal = 0;
    for (; more && item.kind == LogLink; more = log.Next(&item), ++ordinal) {
        const char* link = ItemTextOf(item.text, LogUnicodeLink, ordinal, ItemText);
        if (!link || !MayRemove(link, false) || !DeleteFileU(link)) Missed(link ? KeepName(link) : item.text);
    }
    // The group folder, then each level of a nested group above it that is left empty: the
    // Programs folder it lies in is one of the folders the removal never takes.
    if (groupFolder[0]) {
        if (MayRemove(groupFolder, true))
            RemoveFolderAndEmptyParents(groupFolder);
        else
            Missed(groupFolder);
    }

    // What remains can be removed by a later run: the registry entries, Uninstall.exe and the
    // removal entry (which may hold logged values of its own) stay for it.
    for (ordinal = 0; more && !MissedCount; more = log.Next(&item)) RemoveRegistryEntry(item, ordinal++);
    DeleteCreatedKeysAgain(logBlock, logLength);

    if (!MissedCount && RemovalKeyOf(productName)) DeleteKey(RemovalRoot(), WorkBufferA, Placement.entryView);

    // A log that stops early leaves the rest installed: that is not a success.
    bool complete = log.Result() == LogComplete && !MissedCount;
    SetEvent(OutcomeEvent(complete ? Removed : NotAllRemoved));
    // The first program ends once told; until then its Uninstall.exe cannot be deleted. Each
    // try comes after a pause long enough for it to have ended: Wine even reports a deletion
    // of a program that is still ending as done, and then keeps the file.
    if (!MissedCount && inInstallFolder) {
        for (int tries = 0; tries < 15; ++tries) {
            Sleep(2000);
            if (DeleteFileU(UninstallerFileName)) break;
        }
    }
    // A folder that is current is in use and cannot be removed.
    TempFolderU(WorkBufferA, NameBufferSize);
    SetCurrentFolderU(WorkBufferA);
    RemoveFolderAndEmptyParents(installFolder);

    if (!complete && !MissedCount) FailFreeing(fileHeap, TextUninstallLogDamaged);
    // The last box's texts in the work buffers, before the log's memory (which holds the texts
    // of the install's language) is given back.
    UINT icon = MB_ICONINFORMATION;
    CopyText(WorkBufferA, WorkBufferSize, RemovalTextUtf8(TextUninstallDoneCaption));
    FormatWithName(WorkBufferB, TextUninstallDone, productName);
    if (MissedCount) {
        icon = MB_ICONEXCLAMATION;
        FormatWithName(WorkBufferA, TextUninstallCaption, productName);
        const char* notAll = RemovalTextUtf8(TextUninstallNotAll);
        wsprintfA(WorkBufferB, notAll, MissedCount, PlaceholderText(ShownName, notAll, 1, productName),
                  PlaceholderText(ShownPath, notAll, 2, FirstMissed));
    }
    HeapDestroy(fileHeap);
    Finish(WorkBufferB, WorkBufferA, icon, complete ? Removed : NotAllRemoved);
}

}  // namespace

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The words behind the program's own name (quoted or bare): /S, in either case, as a word of its
// own; a word in quotation marks, the installed Uninstall.exe's path that the copy stage gives
// the copy (into OriginalPath; one too long for it leaves it empty); U as the last word, the
// line's last character, picks the removal stage, the result.
bool ReadCommandLine(const char* p) {
    Silent = false;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p) ++p;
    }
    while (*p && !Blank(*p)) ++p;
    bool removal = false;
    while (*p) {
        if (Blank(*p)) {
            ++p;
            continue;
        }
        const char* word = p;
        if (*p == '"') {
            while (*++p && *p != '"') {
            }
            size_t length = size_t(p - word) - 1;
            CopyText(OriginalPath, length < NameBufferSize ? length + 1 : 1, word + 1);
            if (*p) ++p;
            removal = false;
            continue;
        }
        while (*p && !Blank(*p)) ++p;
        size_t length = size_t(p - word);
        if (length == 2 && word[0] == '/' && (word[1] | 0x20) == 's') Silent = true;
        removal = length == 1 && word[0] == 'U' && !*p;
    }
    return removal;
}

}  // namespace

void RunUninstall() {
    HANDLE heap = HeapCreate(0, 0, 0);
    // The two work buffers, then the folders, the installed Uninstall.exe's path, its folder,
    // the path compared with them and the texts in use.
    char* block = heap ? static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY,
                                                      2 * WorkBufferSize + (FolderCount + 10) * NameBufferSize))
                       : nullptr;
    if (!block) End(NotAllRemoved);
    WorkBufferA = block;
    WorkBufferB = block + WorkBufferSize;
    Folders = block + 2 * WorkBufferSize;
    OriginalPath = Folders + FolderCount * NameBufferSize;
    OwnFolder = OriginalPath + NameBufferSize;
    ComparedPath = OwnFolder + NameBufferSize;
    ProductText = ComparedPath + NameBufferSize;
    GroupText = ProductText + NameBufferSize;
    ItemText = GroupText + NameBufferSize;
    ValueText = ItemText + NameBufferSize;
    MissedText = ValueText + NameBufferSize;
    ShownName = MissedText + NameBufferSize;
    ShownPath = ShownName + NameBufferSize;

    ModuleFileU(WorkBufferB, NameBufferSize);
    int ownLength = int(TextLength(WorkBufferB));
    CopyText(OriginalPath, NameBufferSize, WorkBufferB);
    // Without memory for the command line the stage cannot be told: nothing is done.
    const char* commandLine = CommandLineU();
    if (!commandLine) End(NotAllRemoved);
    if (ReadCommandLine(commandLine)) {
        // The copy's digit, from its own name (in the block, whatever the name's length).
        OutcomeEventName[sizeof OutcomeEventName - 3] = WorkBufferB[ownLength - 5];
        RemovalStage();
    }
    // The copy stage copies this program itself, whatever its command line holds.
    CopyText(OriginalPath, NameBufferSize, WorkBufferB);
    CopyStage();
}

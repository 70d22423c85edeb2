// The install run (setup/install/install.h).
#include "setup/install/install.h"

#include "format/execution_level.h"
#include "format/layout.h"
#include "format/names.h"
#include "format/program_end.h"
#include "format/text.h"
#include "format/unicode_texts.h"
#include "format/unpack.h"
#include "resources/resource_ids.h"
#include "format/shortcut_details.h"
#include "format/value_types.h"
#include "setup/install/link_details.h"
#include "setup/install/removal_entry.h"
#include "setup/language/language.h"
#include "setup/install/shortcut.h"
#include "setup/install/substitute.h"
#include "setup/install/typed_value.h"
#include "setup/install/upgrade.h"
#include "platform/wide/wide.h"
#include "setup/run_log.h"
#include "setup/unicode/run_texts.h"
#include "setup/unicode/system_forms.h"

namespace {

// The run's own state, set back at its start.

enum class GroupFolder : uint8_t {
    None,  // no program group folder in use
    Made,  // GroupFolderText holds the group folder's path and a backslash
};

GroupFolder GroupFolderState;
// Word-aligned only: the compiler would align it to 32 bytes, padding the data section. UTF-8,
// as every name the run holds.
alignas(4) char GroupFolderText[NameBufferSize];
// The message boxes' caption: the database's WindowTitle.
const char* Caption;
// Where the run installs: the links' folders, the registry view, the removal entry's root.
RunPlacement Placement;
const char* ProductName;

void NoteFailedFile(const char* path) {
    LogLine("file left out (cannot write it): ", path);
    ++ThisRun.failedFiles;
}

// A shortcut or group without its folder, with a path that does not fit, or one that would
// leave the install folder (or the Programs folder).
void LogLeftOut(const char* text) {
    LogLine("shortcut left out (no folder, or a bad path): ", text);
    ++ThisRun.leftOutLinks;
}

// Bounded text work on the name buffers (NameBufferSize bytes of UTF-8), fit or fail: false
// when the result would not fit (the buffer then holds a cut text). The run leaves out the one
// item that needed the text; one too long for the system fails at its call.
bool AppendPiece(char* buffer, const char* text, size_t count) {
    size_t used = TextLength(buffer);
    if (count >= NameBufferSize - used) return false;
    for (size_t i = 0; i < count; ++i) buffer[used + i] = text[i];
    buffer[used + count] = 0;
    return Utf16Length(buffer) < PathBufferSize;
}
bool Append(char* buffer, const char* text) {
    size_t want = TextLength(buffer) + TextLength(text);
    return AppendName(buffer, text) == want;
}
bool Copy(char* buffer, const char* text) { return CopyName(buffer, text) == TextLength(text); }

// The thread's windows stay disabled while the box shows, so the wizard takes no click. A
// silent run shows nothing and answers Cancel; the run log has the text in both.
int Tell(const char* text, UINT buttons = MB_OK) {
    LogLine("error: ", text);
    return ThisRun.silent ? IDCANCEL : MessageBoxU(nullptr, text, Caption, buttons | MB_ICONERROR | MB_TASKMODAL);
}

// The run's text of `id`, its one %s replaced by `value` (a path or name of any length).
int TellWith(uint16_t id, const char* value, UINT buttons = MB_OK) {
    const char* format = RunTextUtf8(id);
    size_t at = 0;
    while (format[at] && !(format[at] == '%' && format[at + 1] == 's')) ++at;
    const char* after = format[at] ? format + at + 2 : format + at;
    TextPiece pieces[3] = {{format, at}, {value, TextLength(value)}, {after, TextLength(after)}};
    char buffer[PathBufferSize];
    BuiltText text = JoinText(buffer, pieces, 3);
    int answer = text.text ? Tell(text.text, buttons) : IDCANCEL;
    FreeBuiltText(text);
    return answer;
}

// A file that could not be created or written whole, most often because a running program
// holds it open: the user may close that program and try again, or leave the file out.
bool RetryFile(const char* path) {
    return TellWith(TextRetryFile, path, MB_RETRYCANCEL) == IDRETRY;
}

// Creates the folder named by the text before each backslash of path, from index `from` on,
// left to right. Failures (the folder or the drive exists) are passed over.
void MakeFolders(const char* path, size_t from) {
    for (size_t i = from; path[i]; ++i) {
        if (path[i] != '\\') continue;
        ThisRun.scratchText[0] = 0;
        if (!AppendPiece(ThisRun.scratchText, path, i)) return;  // longer prefixes will not fit either
        CreateFolderU(ThisRun.scratchText);
    }
}

// ---- Stage 2: files. false when the list runs past the image's end.
bool InstallFiles(ByteReader& db, UninstallLogWriter& log, ByteReader unicode) {
    // An empty list (no file at all) is its end byte alone: no file can have an empty path.
    if (db.Peek() == 0) {
        db.Byte();
        return db.Ok();
    }
    FileRecord file;
    UnicodeTextCursor paths(unicode, UnicodeFilePath);
    uint32_t ordinal = 0;
    do {
        if (!ReadFileRecord(db, &file)) return false;
        RecordText name(file.path, paths.Find(ordinal++));
        const char* path = name.text ? name.text : file.path;
        if (ThisRun.installProgress) ThisRun.installProgress(path, uint32_t(file.data - db.base), uint32_t(db.size));
        // A path with a drive, a leading backslash or a ".." would write outside the install
        // folder: the database is damaged, and the record is left out. The rule is checked on
        // the Windows-1252 field, which the Unicode form agrees with.
        bool logged = false, whole = false;
        while (!whole && name.text && PathStaysInside(file.path)) {
            HFILE handle = CreateFileU(path);
            if (handle == HFILE_ERROR) {
                MakeFolders(path, 0);
                handle = CreateFileU(path);
            }
            if (handle != HFILE_ERROR) {
                // Created: the uninstaller removes it, even if it is not written whole.
                if (!logged) RunLogTexts.Append(log, LogUnicodeFile, path);
                logged = true;
                whole = _hwrite(handle, reinterpret_cast<LPCCH>(file.data), long(file.size)) == long(file.size);
                _lclose(handle);
            }
            if (!whole && !RetryFile(path)) break;
        }
        if (whole)
            LogLine("file: ", path);
        else
            NoteFailedFile(path);
    } while (MoreFileRecords(db));
    return db.Ok();
}

// ---- Stage 3: shortcuts

// The special folder's path and a backslash in ThisRun.scratchText; false when the system has none.
bool SpecialFolder(int csidl) {
    LPITEMIDLIST list = nullptr;
    ThisRun.scratchText[0] = 0;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list)) || !list) return false;
    if (!PathFromIdListU(list, ThisRun.scratchText, NameBufferSize) || !ThisRun.scratchText[0]) return false;
    return Append(ThisRun.scratchText, "\\");
}

int FolderOf(uint8_t kind) {
    switch (kind) {
    case ShortcutDesktop: return LinkFolderFor(Placement, CSIDL_DESKTOPDIRECTORY);
    case ShortcutStartMenu: return LinkFolderFor(Placement, CSIDL_STARTMENU);
    case ShortcutStartup: return LinkFolderFor(Placement, CSIDL_STARTUP);
    default: return LinkFolderFor(Placement, CSIDL_PROGRAMS);
    }
}

// Only as the first shortcut record: the log has room for one group folder, as the first
// string of the section. Any other group record is stepped over without making a folder; it
// still ends the use of an earlier group folder, so the P links after it go to the Programs
// folder rather than into a group they were not listed under.
// The group's name in UTF-8; its Windows-1252 field is checked.
void MakeGroupFolder(UninstallLogWriter& log, const char* field, const char* name, bool firstRecord) {
    GroupFolderState = GroupFolder::None;
    bool usable = firstRecord && name && IsGroupPath(field) && log.CanFillGroupFolder() &&
                  SpecialFolder(FolderOf(ShortcutPrograms));
    // The group's levels begin behind the Programs folder and its backslash.
    size_t programs = TextLength(ThisRun.scratchText);
    if (!usable || !Append(ThisRun.scratchText, name)) {
        LogLeftOut(name ? name : field);
        return;
    }
    MakeGroupLevels(ThisRun.scratchText, programs);
    LogLine("program group: ", ThisRun.scratchText);
    RunLogTexts.FillGroupFolder(log, ThisRun.scratchText);
    if (Copy(GroupFolderText, ThisRun.scratchText) && Append(GroupFolderText, "\\"))
        GroupFolderState = GroupFolder::Made;
}

// Appends the link's file name to ThisRun.scratchText: the target's name after its last backslash,
// its last dot and what follows replaced by .lnk (or .lnk appended when it has no dot).
bool AddLinkName(const char* target) {
    const char* name = target;
    for (const char* p = target; *p; ++p)
        if (*p == '\\') name = p + 1;
    const char* dot = nullptr;
    for (const char* p = name; *p; ++p)
        if (*p == '.') dot = p;
    size_t stem = dot ? size_t(dot - name) : TextLength(name);
    return AppendPiece(ThisRun.scratchText, name, stem) && Append(ThisRun.scratchText, ".lnk");
}

bool InstallShortcuts(ByteReader& db, UninstallLogWriter& log, ByteReader extensions) {
    ShortcutRecord record;
    ShortcutDetailsCursor details(ExtensionBlock(extensions, DatabaseShortcutDetails));
    UnicodeTextCursor texts(DatabaseUnicodeBlock(extensions), UnicodeShortcutText);
    // On the stack: the data section has no room for it.
    char linkTarget[NameBufferSize];
    uint32_t ordinal = 0;
    while (ReadShortcutRecord(db, &record)) {
        bool firstRecord = ordinal == 0;
        RecordText text(record.text, texts.Find(ordinal));
        const ShortcutDetails* extra = details.Find(ordinal++);
        if (record.kind == ShortcutGroup) {
            MakeGroupFolder(log, record.text, text.text, firstRecord);
            continue;
        }
        bool folder = record.kind == ShortcutPrograms && GroupFolderState == GroupFolder::Made
                          ? Copy(ThisRun.scratchText, GroupFolderText)
                          : SpecialFolder(FolderOf(record.kind));
        // Without its folder, or with a path that does not fit, the link is left out (and
        // not logged): it would otherwise land somewhere the user never sees. A target that
        // leaves the install folder marks a damaged database: left out too.
        bool named = text.text && (extra ? ShortcutDetailsUsable(*extra) &&
                                               AppendDetailsLinkName(ThisRun.scratchText, *extra)
                                         : AddLinkName(text.text));
        if (!folder || !PathStaysInside(record.text) || !named || !InstalledPath(linkTarget, text.text)) {
            LogLeftOut(text.text ? text.text : record.text);
            continue;
        }
        CreateShortcut(linkTarget, ThisRun.scratchText, extra);
        LogLine("shortcut: ", ThisRun.scratchText);
        RunLogTexts.Append(log, LogUnicodeLink, ThisRun.scratchText);
    }
    return db.Ok();
}

// ---- Stage 4: registry values

// The run log's line for one registry record: its key, then the value's name.
void LogRegistry(const RegistryRecord& record, const char* keyPath, bool keyHad, ValueForm form, const char* name) {
    LogText(!keyHad                                              ? "registry left out (no key): "
            : record.form != ValueKeyOnly && form == ValueKeyOnly ? "registry left out (no memory): "
                                                                  : "registry: ");
    LogText(RootKeyNames[record.rootKey - RootKeyFirst].shortName);
    LogLine("\\", keyPath);
    if (keyHad && form != ValueKeyOnly) LogLine("  value: ", form == ValueNamed ? name : "(default)");
}

// A key that did not open: created one level at a time from the root, so that the uninstaller
// can remove each level the run made (deepest first) and keeps each one that was there. Each
// level made on the way is logged as a created key of its own; the record's own key is not
// (its entry follows). Null when the key could not be had.
HKEY CreateKeyLevels(UninstallLogWriter& log, const RegistryRecord& record, const char* keyPath) {
    HKEY root = reinterpret_cast<HKEY>(ULONG_PTR(record.rootKey));
    char buffer[PathBufferSize];
    TextPiece whole = {keyPath, TextLength(keyPath)};
    BuiltText copy = JoinText(buffer, &whole, 1);
    char* path = const_cast<char*>(copy.text);  // buffer, or the block JoinText took for it
    HKEY key = nullptr;
    for (size_t i = 0; path; ++i) {
        char c = path[i];
        // Each level's path ends at a backslash; an empty name (a doubled backslash) is none.
        if (c && (c != '\\' || i == 0 || path[i - 1] == '\\')) continue;
        path[i] = 0;
        HKEY level;
        DWORD made;
        if (RegCreateKeyU(root, path, KEY_ALL_ACCESS | ViewFlag(Placement), &level, &made) == ERROR_SUCCESS) {
            if (!c) {
                key = level;
                break;
            }
            if (made == REG_CREATED_NEW_KEY)
                RunLogTexts.AppendRegistryEntry(log, KeyCreated, record.rootKey, path, ValueKeyOnly, nullptr);
            RegCloseKey(level);
        }
        if (!c) break;
        path[i] = c;
    }
    FreeBuiltText(copy);
    return key;
}

bool InstallRegistry(ByteReader& db, UninstallLogWriter& log, const char* destination, ByteReader extensions) {
    RegistryRecord record;
    TypedValueCursor types(ExtensionBlock(extensions, DatabaseValueTypes));
    ByteReader unicode = DatabaseUnicodeBlock(extensions);
    UnicodeTextCursor keyPaths(unicode, UnicodeKeyPath), valueNames(unicode, UnicodeValueName),
        valueData(unicode, UnicodeValueData);
    uint32_t ordinal = 0;
    while (ReadRegistryRecord(db, &record)) {
        RecordText keyPath(record.keyPath, keyPaths.Find(ordinal)), valueName(record.valueName, valueNames.Find(ordinal)),
            dataText(record.valueData, valueData.Find(ordinal));
        const TypedValue* typed = types.Find(ordinal++);
        // A text whose UTF-8 form could not be had (no memory): the record is left out.
        if (!keyPath.text || !valueName.text || !dataText.text) {
            ++ThisRun.leftOutValues;
            continue;
        }
        record.rootKey = RecordRoot(Placement, ProductName, record.rootKey, keyPath.text);
        HKEY root = reinterpret_cast<HKEY>(ULONG_PTR(record.rootKey));
        HKEY key = nullptr;
        uint8_t disposition = KeyOpened;
        if (RegOpenKeyU(root, keyPath.text, KEY_ALL_ACCESS | ViewFlag(Placement), &key) != ERROR_SUCCESS) {
            disposition = KeyCreated;
            key = CreateKeyLevels(log, record, keyPath.text);
        }
        // Name and data in two buffers, since the one write needs both.
        ValueForm form = ValueKeyOnly;
        BuiltText name, data;
        TypedData value;
        if (record.form != ValueKeyOnly) {
            form = record.form;
            if (form == ValueNamed) name = SubstituteSetupPath(valueName.text, destination, ThisRun.scratchText);
            data = SubstituteSetupPath(dataText.text, destination, GroupFolderText);
            if (data.text) value = ValueData(typed, data.text, destination);
            // A long text whose memory could not be had: no value is written, and the entry
            // says so.
            if ((form == ValueNamed && !name.text) || !value.bytes) form = ValueKeyOnly;
        }
        RunLogTexts.AppendRegistryEntry(log, disposition, record.rootKey, keyPath.text, form, name.text);
        LogRegistry(record, keyPath.text, key != nullptr, form, name.text);
        if (!key || form != record.form) ++ThisRun.leftOutValues;
        // Never a value into, or a close of, a key that was not had.
        if (key) {
            if (form != ValueKeyOnly)
                RegSetValueU(key, form == ValueNamed ? name.text : nullptr, value.type, value.bytes, value.size);
            RegCloseKey(key);
        }
        FreeBuiltText(name);
        FreeBuiltText(data);
        FreeTypedData(value);
    }
    return db.Ok();
}

// ---- Stage 6: Uninstall.exe, the uninstaller image (resource FILE 1) and then the log

// The uninstaller the program carries (resource FILE 1), packed as a payload is: the image's
// size (u32), then the stream. A missing resource, or one too short for the size, has an empty
// stream and an image of no bytes, which never unpacks whole.
struct PackedUninstaller {
    const uint8_t* stream = nullptr;
    size_t streamSize = 0;
    uint32_t imageSize = 0;
};

PackedUninstaller FindPackedUninstaller() {
    PackedUninstaller uninstaller;
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(self, MAKEINTRESOURCEA(UninstallerFileId), "FILE");
    if (!resource) return uninstaller;
    ByteReader packed(LockResource(LoadResource(self, resource)), SizeofResource(self, resource));
    if (!packed.base) return uninstaller;
    uninstaller.imageSize = packed.U32();
    uninstaller.stream = packed.Here();
    uninstaller.streamSize = packed.Left();
    return uninstaller;
}

void WriteUninstaller(const UninstallLogWriter& log, const PackedUninstaller& uninstaller) {
    uint32_t imageSize = uninstaller.imageSize;
    // The image is written whole or not at all: the stream must unpack to the size it
    // declares, and the image's own headers must end there (the uninstaller finds its log
    // where they end).
    HANDLE heap = HeapCreate(0, 0, 0);
    uint8_t* image = imageSize && heap ? static_cast<uint8_t*>(HeapAlloc(heap, 0, imageSize)) : nullptr;
    size_t produced = 0, programEnd = 0;
    bool whole = image && UnpackStream(uninstaller.stream, uninstaller.streamSize, image, imageSize, &produced) &&
                 produced == imageSize && FindProgramEnd(image, imageSize, &programEnd) &&
                 programEnd == imageSize;
    // The uninstaller asks for the rights of the scope the run installed in.
    if (whole) SetExecutionLevel(image, imageSize, ExecutionLevelForScope(Placement.scope));
    HFILE handle = whole ? _lcreat(UninstallerFileName, 0) : HFILE_ERROR;
    long imageWritten = 0, logWritten = 0;
    if (handle != HFILE_ERROR) {
        imageWritten = _hwrite(handle, reinterpret_cast<LPCCH>(image), long(imageSize));
        logWritten = _hwrite(handle, reinterpret_cast<LPCCH>(log.start), long(log.length));
        _lclose(handle);
    }
    if (heap) HeapDestroy(heap);
    // A log that lost items (no memory to grow it) leaves an uninstaller that cannot remove
    // everything: that counts as a file not written whole.
    if (!whole || imageWritten != long(imageSize) || logWritten != long(log.length) || log.failed) {
        ++ThisRun.failedFiles;
        Tell(RunTextUtf8(TextNoUninstaller));
    } else {
        LogLine("file: ", UninstallerFileName);
    }
}

}  // namespace

// ---- Stage 0: room on the destination's drive, before anything is written

// Clusters in KB, for the text: at most 0xFFFFFFFF (4 TiB less a KB).
unsigned long KbOfClusters(uint64_t clusters, uint32_t cluster) {
    uint64_t kb = clusters * cluster / 1024;
    return kb > 0xFFFFFFFFu ? 0xFFFFFFFFul : static_cast<unsigned long>(kb);
}

// Whether the drive of `destination` (which begins with its root, "C:\", as the destination
// page and /D= require) has the clusters that the files and Uninstall.exe with a log of its
// first capacity take. A drive that cannot tell its free space is not refused.
bool RoomOnDrive(ByteReader records, const char* destination, uint32_t uninstallerSize) {
    char root[4] = {destination[0], ':', '\\', 0};
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return true;
    // A drive that reports no cluster size (or one past 32 bits) cannot tell either.
    const uint64_t clusterSize = uint64_t(sectorsPerCluster) * bytesPerSector;
    if (clusterSize == 0 || clusterSize > 0xFFFFFFFFu) return true;
    const uint32_t cluster = uint32_t(clusterSize);
    // Counted in 64 bits: no sum of 32-bit sizes and counts here comes near their end. Every
    // division is one of 32 bits, which the processor makes itself (a 64-bit one would bring
    // the compiler's helper routine into the program).
    // Uninstall.exe with its log: the clusters its bytes fill, and one more. Its two parts'
    // whole clusters, then the one that their rests fill together (rest + logRest >= cluster,
    // compared without the sum).
    const uint32_t rest = uninstallerSize % cluster, logRest = LogCapacity % cluster;
    uint64_t needed = uint64_t(uninstallerSize / cluster) + LogCapacity / cluster + 1;
    if (rest >= cluster - logRest) ++needed;
    // Each file takes whole clusters, so this is a walk of its own. A path is never empty, so
    // a zero byte where a record would begin ends the list; a list that runs past the image
    // ends the count, and the run itself tells it.
    for (FileRecord file; records.Peek() != 0 && ReadFileRecord(records, &file);)
        needed += file.size / cluster + (file.size % cluster != 0 ? 1 : 0);
    if (needed <= freeClusters) return true;
    wsprintfA(ThisRun.scratchText, RunTextUtf8(TextNoRoom), root,
              KbOfClusters(needed, cluster), KbOfClusters(freeClusters, cluster));
    Tell(ThisRun.scratchText);
    return false;
}

InstallOutcome RunInstall(SetupDatabase& database, const char* destination) {
    GroupFolderState = GroupFolder::None;
    GroupFolderText[0] = 0;
    ThisRun.failedFiles = ThisRun.leftOutLinks = ThisRun.leftOutValues = 0;
    ThisRun.shortfall = nullptr;
    Caption = RunProductTextOr(ProductTextTitle, database.windowTitle);
    if (!Caption) Caption = RunTextUtf8(TextDefaultCaption);
    Placement = database.placement;
    ProductName = database.productName;
    ByteReader& records = database.records;
    UninstallLogWriter& log = database.log;

    const PackedUninstaller uninstaller = FindPackedUninstaller();
    if (!RoomOnDrive(records, destination, uninstaller.imageSize)) return InstallOutcome::NoRoom;
    // Windows 95/98/ME: a name without a form in the system's code page would be written under
    // question marks, or not at all. Nothing is written then.
    if (FindTextWithoutSystemForm(database, destination, GroupFolderText)) {
        TellWith(TextNoSystemForm, GroupFolderText);
        GroupFolderText[0] = 0;
        return InstallOutcome::TextRefused;
    }

    // Stage 1: the install folder, all of the text that the destination page accepts.
    MakeFolders(destination, 1);
    CreateFolderU(destination);
    // Every relative path below resolves inside the install folder; without it, nothing may
    // be written anywhere. Tested before InstallFolder is logged, so that a second try starts
    // from the same log.
    if (!SetCurrentFolderU(destination)) {
        TellWith(TextFolderRefused, destination);
        return InstallOutcome::FolderRefused;
    }
    LogLine("install folder: ", destination);
    RunLogTexts.Append(log, LogUnicodeInstallFolder, destination);

    // Stages 2 to 4. A list that runs past the image's end stops the run there; the log's
    // sections are still ended, so what was done can be removed.
    bool intact = InstallFiles(records, log, DatabaseUnicodeBlock(database.tail.extensions));
    log.EndSection();
    log.ReserveGroupFolder();
    // The records' details behind them, which the loader found intact.
    if (intact) intact = InstallShortcuts(records, log, database.tail.extensions);
    log.EndSection();
    if (intact) intact = InstallRegistry(records, log, destination, database.tail.extensions);

    WriteRemovalEntry(database, destination);
    log.EndSection();
    CarriedViews carried;
    CarryOldLogForward(log, Placement.arch == ArchX64 ? View64 : ViewDefault, &carried);
    AppendLogPlacement(log, Placement, carried);
    RunLogTexts.AppendBlock(log);
    AppendLogLanguage(log);
    WriteUninstaller(log, uninstaller);
    WriteLogDigest(database, log);

    // One text for what is missing: the box now, the finished page in place of FinishText.
    // GroupFolderText is free again: the registry values were its last use.
    if (ThisRun.failedFiles || ThisRun.leftOutLinks || ThisRun.leftOutValues) {
        wsprintfA(GroupFolderText, RunTextUtf8(TextIncomplete), unsigned(ThisRun.failedFiles),
                  unsigned(ThisRun.leftOutLinks), unsigned(ThisRun.leftOutValues));
        ThisRun.shortfall = GroupFolderText;
    }
    if (!intact) ThisRun.shortfall = RunTextUtf8(TextDamagedRun);
    if (!ThisRun.shortfall) return InstallOutcome::Done;
    Tell(ThisRun.shortfall);
    return InstallOutcome::Incomplete;
}

bool RestartWanted(const SetupDatabase& database) { return database.tail.rebootFlag == 1; }

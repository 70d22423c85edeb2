// Installing over an installed copy of the same product (setup/install/upgrade.h).
#include "setup/install/upgrade.h"

#include <string.h>

#include "format/layout.h"
#include "format/names.h"
#include "format/text.h"
#include "setup/run_log.h"

namespace {

// The installed copy's log; null when there is none (or it was carried forward already).
const uint8_t* OldLog;
size_t OldLogLength;
// The installed files' total, for the removal entry.
uint32_t InstalledKb;

// A larger log than any install writes (the log of millions of files): taken as damaged.
constexpr uint32_t OldLogLimit = 256u << 20;

// Windows compares file names and key paths without regard to case.
bool SameText(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

// The installed copy's log behind its program part; whether it walks whole is seen when it is
// carried forward.
void ReadOldLog(HFILE file) {
    uint32_t length = GetFileSize(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)), nullptr) -
                      UninstallerImageSize;
    HANDLE heap = HeapCreate(0, 0, 0);
    // A file of UninstallerImageSize bytes or less (or of no size) wraps past the limit.
    uint8_t* block = length - 1 < OldLogLimit && heap
                         ? static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, length))
                         : nullptr;
    // No log (or none that fits in memory) is carried forward as a damaged one: not at all.
    OldLog = reinterpret_cast<const uint8_t*>("");
    OldLogLength = 0;
    if (!block) return;
    _llseek(file, LONG(UninstallerImageSize), FILE_BEGIN);
    _hread(file, block, long(length));
    OldLog = block;
    OldLogLength = length;
}

}  // namespace

const char* FindInstalledProduct(SetupDatabase& db) {
    // The rest of the image: the files' sizes, then the identity behind the run target. (The
    // tool writes one file or more: a list that begins with its end byte is damaged.)
    ByteReader r = db.records;
    uint32_t bytes = 0;
    FileRecord file;
    do bytes += ReadFileRecord(r, &file) ? file.size : 0;
    while (MoreFileRecords(r));
    InstalledKb = (bytes + 1023) >> 10;  // a product is far below 4 GiB
    ShortcutRecord shortcut;
    while (ReadShortcutRecord(r, &shortcut)) {
    }
    RegistryRecord record;
    while (ReadRegistryRecord(r, &record)) {
    }
    ProductIdentity identity = ReadProductIdentity(r);

    OldLog = nullptr;
    char path[PathBufferSize], version[PathBufferSize];
    // Without a name there is no removal entry of this product to find.
    wsprintfA(path, "%s%.200s", RemovalKeyPrefix, db.productName);
    HKEY key;
    if (!db.productName[0] || RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    ReadTextValue(key, "UninstallString", path);
    ReadTextValue(key, "DisplayVersion", version);
    RegCloseKey(key);

    // "<folder>\Uninstall.exe", in quotation marks or not.
    char* uninstaller = path + (path[0] == '"');
    size_t slash = 0;
    for (size_t i = 0; uninstaller[i]; ++i) {
        if (uninstaller[i] == '"') uninstaller[i] = 0;
        else if (uninstaller[i] == '\\') slash = i;
    }
    HFILE old = slash && SameText(uninstaller + slash + 1, UninstallerFileName) ? _lopen(uninstaller, OF_READ)
                                                                               : HFILE_ERROR;
    if (old == HFILE_ERROR) return nullptr;
    LogLine("installed: ", uninstaller);
    ReadOldLog(old);
    _lclose(old);
    uninstaller[slash] = 0;
    if (!db.destinationOverride) CopyText(db.destination, PathBufferSize, uninstaller);

    if (!identity.refuseDowngrade || !identity.version[0] || CompareVersions(identity.version, version) >= 0)
        return nullptr;
    wsprintfA(ScratchText, "A newer version of %.200s is already installed.", db.productName);
    return ScratchText;
}

namespace {

// The carrying forward walks both logs with a small walk of its own, stricter than the
// uninstaller's (a default-value field must be exactly 0x01 0x00, as every writer makes it), so
// that whatever it carries forward the uninstaller reads the same way.
enum LogPlace : uint8_t { AtProduct, AtFolder, InFiles, AtGroup, InLinks, InRegistry, AtEnd };

struct LogEntry {
    uint8_t place;       // where it was read: a LogPlace
    size_t begin, end;   // its bytes in the log
    const char* text;    // the string, or a registry entry's key path
    const char* value;   // a registry entry's value field as a string: "", "\x01" or the name
    uint32_t root;
    bool created;        // a registry entry of a key that its run created
};

// The next entry; false at the registry-section end (place AtEnd, r.Ok()) or at what no writer
// makes (r failed).
bool NextEntry(ByteReader& r, uint8_t& place, LogEntry* e) {
    for (;;) {
        e->begin = r.pos;
        e->place = place;
        if (place == InRegistry) {
            uint8_t disposition = r.Byte();
            if (!disposition) {
                place = AtEnd;
                return false;
            }
            e->root = r.U32();
            e->text = r.String();
            e->value = r.String();
            e->created = disposition == KeyCreated;
            e->end = r.pos;
            if ((disposition != KeyCreated && disposition != KeyOpened) || !IsRootKeyValue(e->root) ||
                (e->value[0] == DefaultValueMarker && e->value[1]))
                r.Fail();
            return r.Ok();
        }
        e->text = r.String();
        e->end = r.pos;
        e->created = false;
        if (!r.Ok() || place == AtEnd) return false;
        bool list = place == InFiles || place == InLinks;
        if (!list || !e->text[0]) ++place;
        if (list && !e->text[0]) continue;  // a section's end
        return true;
    }
}

// Walks a log: whether it holds `e` (the same file or link, or the same registry key and
// value); with e null, whether it walks whole.
bool Holds(const uint8_t* log, size_t length, const LogEntry* e) {
    ByteReader r(log, length);
    uint8_t place = AtProduct;
    for (LogEntry other; NextEntry(r, place, &other);)
        if (e && other.place == e->place && SameText(other.text, e->text) &&
            (e->place != InRegistry || (other.root == e->root && SameText(other.value, e->value))))
            return true;
    return !e && place == AtEnd && r.Ok();
}

}  // namespace

void CarryOldLogForward(UninstallLogWriter& log) {
    const uint8_t* old = OldLog;
    // Used once: a later run in the same process starts from its own installed copy.
    OldLog = nullptr;
    if (!old || log.failed) return;
    // A damaged old log (cut, or holding what no writer makes) is not carried forward at all.
    if (!Holds(old, OldLogLength, nullptr)) {
        LogLine("installed log damaged: not carried forward");
        return;
    }
    // This run's own items, apart: each old entry is looked for among them only, never among
    // the old entries already carried in, so that the work grows with the old log's length
    // times this run's, and a long old log (a file others may have changed) cannot make the
    // install crawl.
    HANDLE heap = HeapCreate(0, 0, 0);
    uint8_t* own = heap ? static_cast<uint8_t*>(HeapAlloc(heap, 0, log.length)) : nullptr;
    if (!own) {
        LogLine("installed log not carried forward: no memory");
        return;
    }
    memcpy(own, log.start, log.length);
    const size_t ownLength = log.length;
    LogEntry e;

    // Where this run's sections end, so that the old entries go in behind its own: the files,
    // the group folder's terminator, the links, the registry entries.
    size_t at[4];
    const char* folder = "";
    bool noGroup = false;
    ByteReader fresh(log.start, log.length);
    uint8_t place = AtProduct;
    while (NextEntry(fresh, place, &e)) {
        if (e.place <= InFiles) at[0] = e.end;
        if (e.place == AtFolder) folder = e.text;
        if (e.place == AtGroup) at[1] = e.end - 1, noGroup = !e.text[0];
        if (e.place == AtGroup || e.place == InLinks) at[2] = e.end;
    }
    // This run's own log walks whole (it is not failed, and the run ended its sections), so
    // every place was set.
    at[3] = log.length - 1;

    bool moved = false;
    ByteReader r(old, OldLogLength);
    place = AtProduct;
    while (NextEntry(r, place, &e)) {
        // Installed elsewhere this time: the old files, relative to the old folder, would name
        // files in this one. They stay out (and stay installed).
        if (e.place == AtFolder) moved = !SameText(e.text, folder);
        if (e.place < InFiles || (e.place == InFiles && moved)) continue;
        // The old group folder only when this run made none (its text goes in front of this
        // run's terminator); a key that the old run created stays created, so its entry stays
        // even when this run opened the key again.
        bool group = e.place == AtGroup;
        if (group ? !noGroup : !e.created && Holds(own, ownLength, &e)) continue;
        size_t section = e.place - InFiles, count = e.end - e.begin - group;
        if (!log.Insert(at[section], old + e.begin, count)) break;
        for (size_t s = section; s < 4; ++s) at[s] += count;
    }
    HeapDestroy(heap);
}

void WriteEntryNumbers(HKEY key) {
    const DWORD values[3] = {InstalledKb, 1, 1};
    const char* name = "EstimatedSize\0NoModify\0NoRepair";
    for (int i = 0; i < 3; ++i, name += TextLength(name) + 1)
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i]), sizeof(DWORD));
}

void ResetUpgradeState() {
    OldLog = nullptr;
    InstalledKb = 0;
}

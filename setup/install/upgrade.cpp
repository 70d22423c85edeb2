// Installing over an installed copy of the same product (setup/install/upgrade.h).
#include "setup/install/upgrade.h"

#include "setup/language/language.h"

#include "platform/wide/wide.h"

#include <string.h>

#include "format/extensions.h"
#include "format/layout.h"
#include "format/names.h"
#include "format/program_texts.h"
#include "format/program_end.h"
#include "format/sha256.h"
#include "format/text.h"
#include "format/unicode_texts.h"
#include "setup/run_log.h"
#include "setup/unicode/run_texts.h"

namespace {

// A larger Uninstall.exe than any install writes (a log of millions of files): taken as
// damaged.
constexpr uint32_t InstalledFileLimit = 256u << 20;

// Windows compares file names and key paths without regard to case.
bool SameText(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

// The installed Uninstall.exe's log, behind the program as the program's own headers give its
// end; whether the log walks whole is seen when it is carried forward.
void ReadInstalledLog(HFILE file) {
    DWORD size = GetFileSize(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)), nullptr);
    HANDLE heap = HeapCreate(0, 0, 0);
    // An unopened file has no size (INVALID_FILE_SIZE), which is past the limit too.
    uint8_t* block = size != 0 && size <= InstalledFileLimit && heap
                         ? static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, size))
                         : nullptr;
    // No log (or none that fits in memory) is carried forward as a damaged one: not at all.
    ThisRun.installedLog = reinterpret_cast<const uint8_t*>("");
    ThisRun.installedLogLength = 0;
    size_t programEnd;
    if (!block || _hread(file, block, long(size)) != long(size) || !FindProgramEnd(block, size, &programEnd))
        return;
    ThisRun.installedLog = block + programEnd;
    ThisRun.installedLogLength = size - programEnd;
}

// Whether the installed log just read is the one whose digest the removal entry holds
// (`storedSize` bytes of it; anything but a whole digest matches nothing).
bool LogMatches(const uint8_t* stored, DWORD storedSize) {
    if (storedSize != Sha256Size) return false;
    uint8_t digest[Sha256Size];
    Sha256(ThisRun.installedLog, ThisRun.installedLogLength, digest);
    for (size_t i = 0; i < Sha256Size; ++i)
        if (digest[i] != stored[i]) return false;
    return true;
}

}  // namespace

const char* FindInstalledProduct(SetupDatabase& db) {
    ThisRun.installedLog = nullptr;
    char path[NameBufferSize], version[NameBufferSize];
    // Without a name there is no removal entry of this product to find.
    CopyName(path, RemovalKeyPrefix);
    AppendName(path, db.productName);
    HKEY key;
    if (!db.productName[0] ||
        RegOpenKeyU(RemovalRoot(db.placement), path, KEY_READ | ViewFlag(db.placement), &key) != ERROR_SUCCESS)
        return nullptr;
    RegQueryTextU(key, "UninstallString", path, NameBufferSize);
    RegQueryTextU(key, "DisplayVersion", version, NameBufferSize);
    // The digest of the log the install run wrote; none in an entry written before there was one.
    uint8_t stored[Sha256Size];
    DWORD storedSize = sizeof stored;
    LONG digestRead = RegQueryValueExA(key, LogDigestValueName, nullptr, nullptr, stored, &storedSize);
    RegCloseKey(key);

    // "<folder>\Uninstall.exe", in quotation marks or not.
    char* uninstaller = path + (path[0] == '"');
    size_t slash = 0;
    for (size_t i = 0; uninstaller[i]; ++i) {
        if (uninstaller[i] == '"') uninstaller[i] = 0;
        else if (uninstaller[i] == '\\') slash = i;
    }
    HFILE old = slash && SameText(uninstaller + slash + 1, UninstallerFileName) ? OpenFileU(uninstaller)
                                                                               : HFILE_ERROR;
    if (old == HFILE_ERROR) return nullptr;
    LogLine("installed: ", uninstaller);
    ReadInstalledLog(old);
    _lclose(old);
    // A log changed after its install run wrote it (by anyone who may write the install folder)
    // is not carried forward: its registry entries would reach the new Uninstall.exe.
    if (ThisRun.installedLogLength && digestRead != ERROR_FILE_NOT_FOUND &&
        !LogMatches(stored, digestRead == ERROR_SUCCESS ? storedSize : 0)) {
        LogLine("installed log changed since it was written: not carried forward");
        ThisRun.installedLog = nullptr;
    }
    uninstaller[slash] = 0;
    if (!db.destinationOverride) CopyName(db.destination, uninstaller);

    const DatabaseTail& tail = db.tail;
    if (!tail.refuseDowngrade || !tail.productVersion[0] || CompareVersions(tail.productVersion, version) >= 0)
        return nullptr;
    const char* refusal = RunTextUtf8(TextNewerInstalled);
    char name[NameBufferSize];
    wsprintfA(ThisRun.scratchText, refusal,
              PlaceholderText(name, refusal, 0, RunProductTextOr(ProductTextName, db.productName)));
    return ThisRun.scratchText;
}

namespace {

// Whether two items are the same file or link, or the same registry key and value.
bool SameItem(const LogItem& a, const LogItem& b) {
    return a.kind == b.kind && SameText(a.text, b.text) &&
           (a.kind != LogRegistry ||
            (a.rootKey == b.rootKey && a.form == b.form && SameText(a.valueName, b.valueName)));
}

// Windows compares names without regard to case: a hash over the letters folded to upper case
// (bytes past ASCII left out, so that names lstrcmpiA takes as equal always hash alike).
uint32_t HashText(uint32_t hash, const char* text) {
    for (; *text; ++text) {
        uint8_t c = uint8_t(*text);
        if (c >= 0x80) continue;
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

uint32_t HashItem(const LogItem& item) {
    uint32_t hash = (2166136261u ^ item.kind) * 16777619u;
    hash = HashText(hash, item.text);
    if (item.kind == LogRegistry) hash = HashText((hash ^ item.rootKey ^ uint32_t(item.form) << 8) * 16777619u, item.valueName);
    return hash;
}

// The Unicode forms of a log's items, in the walk's order: an item's text (and a registry entry's
// value name) becomes its Unicode form where the log's block has one that belongs to its field,
// so that two items compare by their names, not by their stand-ins. One cursor a kind: a walk
// costs one pass over the block.
struct UnicodeForms {
    explicit UnicodeForms(ByteReader block)
        : folder(block, LogUnicodeInstallFolder), files(block, LogUnicodeFile), group(block, LogUnicodeGroupFolder),
          links(block, LogUnicodeLink), keys(block, LogUnicodeKeyPath), names(block, LogUnicodeValueName) {}

    // Puts the forms in; *text and *value are the forms found (null: none).
    void Apply(LogItem& item, const char** text, const char** value) {
        *text = *value = nullptr;
        switch (item.kind) {
        case LogInstallFolder: *text = Form(folder, 0, item.text); break;
        case LogFile: *text = Form(files, fileCount++, item.text); break;
        case LogGroupFolder: *text = Form(group, 0, item.text); break;
        case LogLink: *text = Form(links, linkCount++, item.text); break;
        case LogRegistry:
            *text = Form(keys, entryCount, item.text);
            if (item.form == ValueNamed) *value = Form(names, entryCount, item.valueName);
            ++entryCount;
            break;
        default: break;
        }
        if (*text) item.text = *text;
        if (*value) item.valueName = *value;
    }
    void Apply(LogItem& item) {
        const char *text, *value;
        Apply(item, &text, &value);
    }

private:
    static const char* Form(UnicodeTextCursor& cursor, uint32_t ordinal, const char* field) {
        const char* form = cursor.Find(ordinal);
        return form && MatchesStandIn(form, field) ? form : nullptr;
    }
    UnicodeTextCursor folder, files, group, links, keys, names;
    uint32_t fileCount = 0, linkCount = 0, entryCount = 0;
};

// The log's Unicode block; empty when it has none (or the walk did not reach it).
ByteReader LogUnicodeBlock(const uint8_t* log, size_t length) {
    UninstallLogReader reader(log, length, LogReading::Strict);
    for (LogItem item; reader.Next(&item);) {
    }
    ByteReader block;
    return FindExtension(reader.Extensions(), LogUnicode, &block) ? block : ByteReader();
}

// This run's own files, links and registry entries, found by their hash: each old item is
// looked up in time that does not grow with the logs' lengths. The logs are walked strictly, as
// the carrying forward takes them (a default-value field exactly 0x01 0x00, as every writer
// makes it), so that whatever it carries forward the uninstaller reads the same way.
struct OwnItems {
    LogItem* items = nullptr;
    uint32_t* slots = nullptr;  // an item's index + 1; 0: free
    size_t mask = 0;

    bool Make(HANDLE heap, const uint8_t* log, size_t length, ByteReader unicode) {
        // Each item takes at least two bytes of the log.
        size_t most = length / 2 + 1, size = 1;
        while (size < 2 * most) size <<= 1;
        items = static_cast<LogItem*>(HeapAlloc(heap, 0, most * sizeof(LogItem)));
        slots = static_cast<uint32_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, size * sizeof(uint32_t)));
        if (!items || !slots) return false;
        mask = size - 1;
        size_t count = 0;
        UninstallLogReader reader(log, length, LogReading::Strict);
        UnicodeForms forms(unicode);
        for (LogItem item; reader.Next(&item);) {
            forms.Apply(item);
            if (item.kind != LogFile && item.kind != LogLink && item.kind != LogRegistry) continue;
            items[count] = item;
            size_t slot = HashItem(item) & mask;
            while (slots[slot]) slot = (slot + 1) & mask;
            slots[slot] = uint32_t(++count);
        }
        return true;
    }

    bool Holds(const LogItem& e) const {
        for (size_t slot = HashItem(e) & mask; slots[slot]; slot = (slot + 1) & mask)
            if (SameItem(items[slots[slot] - 1], e)) return true;
        return false;
    }
};

// Whether a log walks whole, strictly; *placement then holds what its placement block says
// (today's placement when it has none or a damaged one).
bool WalksWhole(const uint8_t* log, size_t length, InstallPlacement* placement) {
    UninstallLogReader reader(log, length, LogReading::Strict);
    for (LogItem item; reader.Next(&item);) {
    }
    ByteReader block;
    if (FindExtension(reader.Extensions(), LogPlacement, &block)) ReadInstallPlacement(block, placement);
    return reader.Result() == LogComplete;
}

// A block for the views of `count` carried entries, from the heap of its own that
// AppendLogPlacement gives back (none is needed for none).
bool TakeViews(CarriedViews* carried, size_t count) {
    if (count == 0) return true;
    carried->heap = HeapCreate(0, 0, 0);
    carried->views = carried->heap ? static_cast<uint8_t*>(HeapAlloc(carried->heap, 0, count)) : nullptr;
    if (!carried->views) return false;
    carried->capacity = count;
    return true;
}

}  // namespace

void CarryOldLogForward(UninstallLogWriter& log, uint8_t ownView, CarriedViews* carried) {
    const uint8_t* old = ThisRun.installedLog;
    const size_t oldLength = ThisRun.installedLogLength;
    // Used once: a later run in the same process starts from its own installed copy.
    ThisRun.installedLog = nullptr;
    if (!old || log.failed) return;
    // A damaged old log (cut, or holding what no writer makes) is not carried forward at all.
    InstallPlacement oldPlacement;
    const ByteReader oldUnicode = LogUnicodeBlock(old, oldLength);
    if (!WalksWhole(old, oldLength, &oldPlacement) || !UnicodeBlockWhole(oldUnicode)) {
        LogLine("installed log damaged: not carried forward");
        return;
    }
    // This run's own items, apart: each old entry is looked for among them only, never among
    // the old entries already carried in, so that a long old log (a file others may have
    // changed) cannot make the install crawl.
    HANDLE heap = HeapCreate(0, 0, 0);
    uint8_t* own = heap ? static_cast<uint8_t*>(HeapAlloc(heap, 0, log.length)) : nullptr;
    if (own) memcpy(own, log.start, log.length);
    const size_t ownLength = log.length;
    OwnItems index;
    // This run's Unicode forms, which its log gets behind the sections once they are complete.
    const ByteReader ownUnicode = heap ? RunLogTexts.Sorted(heap) : ByteReader();
    if (!own || !index.Make(heap, own, ownLength, ownUnicode)) {
        LogLine("installed log not carried forward: no memory");
        if (heap) HeapDestroy(heap);
        return;
    }

    // Where this run's sections end, so that the old entries go in behind its own: the files,
    // the group folder's terminator, the links, the registry entries. This run's own log walks
    // whole (it is not failed, and the run ended its sections), so every place is set.
    size_t at[4];
    const char* folder = "";
    bool noGroup = false;
    UninstallLogReader fresh(own, ownLength, LogReading::Strict);
    UnicodeForms ownForms(ownUnicode);
    for (LogItem item; fresh.Next(&item);) {
        ownForms.Apply(item);
        if (item.kind <= LogFile) at[0] = item.end;
        if (item.kind == LogInstallFolder) folder = item.text;
        if (item.kind == LogGroupFolder) {
            at[1] = item.end - 1;
            noGroup = !item.text[0];
        }
        if (item.kind == LogGroupFolder || item.kind == LogLink) at[2] = item.end;
    }
    at[3] = ownLength - 1;

    // Two walks of the installed log: the bytes that go in, then the new log written afresh,
    // each section this run's items and behind them the old ones, in one pass: time and moves
    // linear in the two logs.
    size_t carriedBytes = 0, carriedEntries = 0;
    for (int pass = 0; pass < 2; ++pass) {
        size_t copied = 0;  // of this run's log
        size_t entry = 0;   // the installed log's registry entries so far
        bool moved = false;
        UninstallLogReader installed(old, oldLength, LogReading::Strict);
        UnicodeForms oldForms(oldUnicode);
        for (LogItem item; installed.Next(&item);) {
            const char *textForm, *valueForm;
            oldForms.Apply(item, &textForm, &valueForm);
            // An entry of the other registry view names another key than this run's of that path.
            uint8_t view = item.kind == LogRegistry ? oldPlacement.ViewOf(entry++) : ownView;
            // Installed elsewhere this time: the old files, relative to the old folder, would
            // name files in this one. They stay out (and stay installed).
            if (item.kind == LogInstallFolder) moved = !SameText(item.text, folder);
            if (item.kind < LogFile || (item.kind == LogFile && moved)) continue;
            // The old group folder only when this run made none (its text goes in front of this
            // run's terminator); a key that the old run created stays created, so its entry
            // stays even when this run opened the key again.
            bool group = item.kind == LogGroupFolder;
            bool created = item.kind == LogRegistry && item.disposition == KeyCreated;
            if (group ? !noGroup : !created && view == ownView && index.Holds(item)) continue;
            size_t count = item.end - item.begin - (group ? 1 : 0);
            if (pass == 0) {
                carriedBytes += count;
                if (item.kind == LogRegistry) ++carriedEntries;
                continue;
            }
            if (item.kind == LogRegistry && carried && carried->count < carried->capacity)
                carried->views[carried->count++] = view;
            // The carried item keeps its Unicode form, under its ordinal in the new log.
            if (item.kind == LogFile) RunLogTexts.Note(LogUnicodeFile, textForm);
            if (item.kind == LogGroupFolder) RunLogTexts.NoteGroupFolder(textForm);
            if (item.kind == LogLink) RunLogTexts.Note(LogUnicodeLink, textForm);
            if (item.kind == LogRegistry) RunLogTexts.NoteRegistry(textForm, valueForm);
            size_t section = at[item.kind - LogFile];
            log.Insert(log.length, own + copied, section - copied);
            copied = section;
            log.Insert(log.length, old + item.begin, count);
        }
        if (pass == 0) {
            // Room for both, taken at once; without it the log stays this run's alone.
            if (!log.Reserve(carriedBytes) || (carried && !TakeViews(carried, carriedEntries))) {
                LogLine("installed log not carried forward: no memory");
                break;
            }
            log.length = 0;
            continue;
        }
        log.Insert(log.length, own + copied, ownLength - copied);
    }
    HeapDestroy(heap);
}

// The loader thread's work (setup/database/loader.h).
#include "setup/database/loader.h"

#include "format/image_check.h"
#include "format/layout.h"
#include "format/shortcut_details.h"
#include "format/value_types.h"
#include "format/systems.h"
#include "format/text.h"
#include "format/unicode_texts.h"
#include "format/unpack.h"
#include "platform/wide/wide.h"
#include "setup/unicode/run_texts.h"
#include "setup/language/language.h"

static_assert(sizeof(OSVERSIONINFOA) == 148, "the version query is asked with a size of 148");
static_assert(VER_PLATFORM_WIN32_NT == PlatformWin32Nt, "the flag table knows the NT family by this id");

namespace {

// Where the payload begins; the packaging tool may set a larger offset (format/sizes.h).
const volatile PayloadOffsetRecord PayloadAt(PayloadOffset);

const char CurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";

// A zero-filled block from a private heap of its own; null when either cannot be had.
void* NewBlock(HANDLE* heap, uint32_t bytes) {
    *heap = HeapCreate(0, 0, 0);
    return *heap ? HeapAlloc(*heap, HEAP_ZERO_MEMORY, bytes) : nullptr;
}

// The uninstall log outgrows its first block only for very large installs; it doubles. Its
// heap is the log's growContext.
bool GrowLog(UninstallLogWriter& log, size_t needed) {
    if (needed <= log.capacity) return true;
    size_t grown = log.capacity <= ~size_t(0) / 2 ? log.capacity * 2 : needed;
    if (grown < needed) grown = needed;
    void* block = HeapReAlloc(static_cast<HANDLE>(log.growContext), HEAP_ZERO_MEMORY, log.start, grown);
    if (!block) return false;
    log.start = static_cast<uint8_t*>(block);
    log.capacity = grown;
    return true;
}

// The program-files or common-files folder in UTF-8 into folder (NameBufferSize bytes). An
// unreadable key or value leaves it empty.
// `view` picks the registry view: the 64-bit one gives a 64-bit product its folders.
void ReadFolderValue(const char* valueName, char* folder, REGSAM view) {
    HKEY key;
    // Read access only: a user who is not an administrator may read the key, not write it.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CurrentVersionKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return;
    RegQueryTextU(key, valueName, folder, NameBufferSize);
    RegCloseKey(key);
}

// The default destination: a base folder chosen by DestinationSpec's code byte, a backslash and
// the rest; any other code byte gives the rest alone. An empty DestinationSpec has no code byte
// and gives an empty folder. `rest` is the text behind the code byte in UTF-8. A result too
// long for folder (NameBufferSize bytes) is cut at its end. The program-files base is the
// placement's own program folder: the user's for a per-user install, the 64-bit one for a
// 64-bit product.
void SetDefaultDestination(const char* destination, const char* rest, const RunPlacement& placement, char* folder) {
    folder[0] = 0;
    if (destination[0] == 0) return;
    switch (uint8_t(destination[0])) {
    case DestinationProgramFiles:
        if (placement.scope == ScopeUser)
            UserProgramsFolder(folder);
        else
            ReadFolderValue("ProgramFilesDir", folder, ViewFlag(placement));
        break;
    case DestinationCommonFiles:
        ReadFolderValue("CommonFilesDir", folder, ViewFlag(placement));
        break;
    case DestinationWindows:
        WindowsFolderU(folder, NameBufferSize);  // empty when it did not fit: nothing there
        break;
    default:
        CopyName(folder, rest);
        return;
    }
    AppendName(folder, "\\");
    AppendName(folder, rest);
}

// Whether the blocks that the records' details are in read whole, each entry naming a record
// there is; a database without them has none to be damaged.
bool RecordDetailsIntact(ByteReader extensions, uint32_t shortcuts, uint32_t values) {
    return ShortcutDetailsIntact(ExtensionBlock(extensions, DatabaseShortcutDetails), shortcuts) &&
           ValueTypesIntact(ExtensionBlock(extensions, DatabaseValueTypes), values);
}

LoadStatus Load(SetupDatabase& db) {
    char* ownPath = ThisRun.scratchText;
    HFILE file = ModuleFileU(ownPath, NameBufferSize) ? OpenFileU(ownPath) : HFILE_ERROR;

    uint32_t payloadOffset = PayloadAt.offset;
    // An unopened file reads as size -1, which also fails here.
    DWORD fileSize = GetFileSize(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)), nullptr);
    if (fileSize == INVALID_FILE_SIZE || fileSize <= payloadOffset || fileSize - payloadOffset < 4) {
        if (file != HFILE_ERROR) _lclose(file);
        return LoadDatabaseDamaged;
    }
    uint32_t payloadLength = fileSize - payloadOffset;

    HANDLE packedHeap;
    uint8_t* packed = static_cast<uint8_t*>(NewBlock(&packedHeap, payloadLength));
    if (!packed) {
        _lclose(file);
        return LoadOutOfMemory;
    }
    _llseek(file, LONG(payloadOffset), FILE_BEGIN);
    _hread(file, packed, long(payloadLength));
    _lclose(file);

    ByteReader payload(packed, payloadLength);
    db.size = payload.U32();

    HANDLE imageHeap;
    db.image = static_cast<uint8_t*>(NewBlock(&imageHeap, db.size));
    if (!db.image) return LoadOutOfMemory;
    // A stream that decodes but into another image than the tool packed (a flipped byte can do
    // that) is damaged as well: the check behind the stream says so.
    size_t streamLength;
    if (!UnpackStream(payload.Here(), payload.Left(), db.image, db.size, nullptr, &streamLength) ||
        CheckImage(payload.Here() + streamLength, payload.Left() - streamLength, db.image, db.size) ==
            ImageCheck::Differs)
        return LoadDatabaseDamaged;
    HeapDestroy(packedHeap);

    HANDLE logHeap;
    uint8_t* logBlock = static_cast<uint8_t*>(NewBlock(&logHeap, LogCapacity));
    if (!logBlock) return LoadOutOfMemory;
    UninstallLogWriter& log = db.log;
    log = UninstallLogWriter();
    log.start = logBlock;
    log.capacity = LogCapacity;
    log.grow = GrowLog;
    log.growContext = logHeap;

    OSVERSIONINFOA& version = db.osVersion;
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(&version);

    // The flags are the image's first bytes: an image too short to hold them is damaged.
    ByteReader image(db.image, db.size);
    const uint8_t* flags = image.Bytes(OsSupportFlagCount);
    if (!flags) return LoadDatabaseDamaged;
    if (!OsSupported(flags, version.dwMajorVersion, version.dwMinorVersion, version.dwPlatformId))
        return LoadUnsupportedOs;

    DatabaseHeader header;
    image = ByteReader(db.image, db.size);
    if (!ReadDatabaseHeader(image, &header)) return LoadDatabaseDamaged;
    db.destinationSpec = header.destinationSpec;
    db.licencePresent = header.licenceText[0] != 0;
    db.records = image;

    // The rest of the image, walked once: the file list's facts, then past the other two lists
    // to the tail. A list that runs past the image's end leaves the tail empty; the install run
    // meets the same end and tells it.
    uint32_t shortcuts = 0, values = 0;
    if (ReadFileList(image, &db.fileList)) {
        ShortcutRecord shortcut;
        while (ReadShortcutRecord(image, &shortcut)) ++shortcuts;
        RegistryRecord record;
        while (ReadRegistryRecord(image, &record)) ++values;
        if (image.Ok()) ReadDatabaseTail(image, &db.tail);
    }
    if (!RecordDetailsIntact(db.tail.extensions, shortcuts, values)) return LoadDatabaseDamaged;
    if (!LanguagesIntact(db.tail.extensions)) return LoadDatabaseDamaged;
    switch (ReadRunPlacement(db.tail.extensions, db.scopeRequest, &db.placement)) {
    case PlacementCheck::Damaged: return LoadDatabaseDamaged;
    case PlacementCheck::Needs64Bit: return LoadNeeds64Bit;
    case PlacementCheck::Fits: break;
    }
    // The header's texts in UTF-8, from the Unicode block where it has them. A block that is
    // not whole is damage: which of its texts belong where cannot be told.
    ByteReader unicode = DatabaseUnicodeBlock(db.tail.extensions);
    if (!UnicodeBlockWhole(unicode)) return LoadDatabaseDamaged;
    HANDLE textHeap = HeapCreate(0, 0, 0);
    if (!textHeap) return LoadOutOfMemory;
    UnicodeTextCursor headerTexts[4] = {{unicode, UnicodeWindowTitle},
                                        {unicode, UnicodeProductName},
                                        {unicode, UnicodeWelcomeText},
                                        {unicode, UnicodeLicenceText}};
    db.windowTitle = HeaderTextUtf8(textHeap, header.windowTitle, headerTexts[0].Find(0));
    db.productName = HeaderTextUtf8(textHeap, header.productName, headerTexts[1].Find(0));
    db.welcomeText = HeaderTextUtf8(textHeap, header.welcomeText, headerTexts[2].Find(0));
    db.licenceText = HeaderTextUtf8(textHeap, header.licenceText, headerTexts[3].Find(0));
    UnicodeTextCursor destinationText(unicode, UnicodeDestinationPath);
    db.destinationRest = header.destinationSpec[0]
                             ? HeaderTextUtf8(textHeap, header.destinationSpec + 1, destinationText.Find(0))
                             : "";
    UnicodeTextCursor finishText(unicode, UnicodeFinishText), runTarget(unicode, UnicodeRunTarget);
    db.tail.finishText = HeaderTextUtf8(textHeap, db.tail.finishText, finishText.Find(0));
    db.tail.runTarget = HeaderTextUtf8(textHeap, db.tail.runTarget, runTarget.Find(0));
    if (!db.windowTitle || !db.productName || !db.welcomeText || !db.licenceText || !db.destinationRest ||
        !db.tail.finishText || !db.tail.runTarget)
        return LoadOutOfMemory;
    RunLogTexts.Reset();
    if (!RunLogTexts.Append(log, LogUnicodeProductName, db.productName)) return LoadOutOfMemory;

    if (db.destinationOverride)
        CopyName(db.destination, db.destinationOverride);
    else
        DefaultDestination(db, db.destination);
    return LoadOk;
}

}  // namespace

void LoadDatabase(SetupDatabase* database) { PublishLoadStatus(Load(*database)); }

void DefaultDestination(const SetupDatabase& database, char* folder) {
    SetDefaultDestination(database.destinationSpec, database.destinationRest, database.placement, folder);
}

// LoadDatabase: reads the payload from the program's own file, decodes it, makes the uninstall
// log's buffer, tests the running system against the support flags, locates the header and
// works out the default destination folder. Its only signal is LoadStatus, published last.
#include "setup/database/loader.h"

#include "format/text.h"
#include "format/layout.h"
#include "format/unpack.h"
#include "setup/state.h"

static_assert(sizeof(OSVERSIONINFOA) == 148, "the version query is asked with a size of 148");
static_assert(VER_PLATFORM_WIN32_NT == PlatformWin32Nt, "the flag table knows the NT family by this id");

namespace {

const char CurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";

HANDLE LogHeap;

// A zero-filled block from a private heap of its own; null when either cannot be had.
void* NewBlock(HANDLE* heap, uint32_t bytes) {
    *heap = HeapCreate(0, 0, 0);
    return *heap ? HeapAlloc(*heap, HEAP_ZERO_MEMORY, bytes) : nullptr;
}

// The uninstall log outgrows its first block only for very large installs; it doubles.
bool GrowLog(UninstallLogWriter& log, size_t needed) {
    if (needed <= log.capacity) return true;
    size_t grown = log.capacity <= ~size_t(0) / 2 ? log.capacity * 2 : needed;
    if (grown < needed) grown = needed;
    void* block = HeapReAlloc(LogHeap, HEAP_ZERO_MEMORY, log.start, grown);
    if (!block) return false;
    log.start = static_cast<uint8_t*>(block);
    log.capacity = grown;
    return true;
}

// The program-files or common-files folder into DestinationPath. An unreadable key or value
// leaves it empty; the query's buffer holds no defined text on failure, and a stored value
// need not carry its terminator, so both are settled here.
void ReadFolderValue(const char* valueName) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CurrentVersionKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    DWORD size = PathBufferSize;
    if (RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<LPBYTE>(DestinationPath),
                         &size) == ERROR_SUCCESS)
        DestinationPath[size < PathBufferSize ? size : PathBufferSize - 1] = 0;
    else
        DestinationPath[0] = 0;
    RegCloseKey(key);
}

// The default destination: a base folder chosen by DestinationSpec's code byte, a backslash and
// the rest; any other code byte gives the rest alone. An empty DestinationSpec has no code byte
// and gives an empty folder. A result too long for DestinationPath is cut at its end.
void SetDefaultDestination(const char* destination) {
    DestinationPath[0] = 0;
    if (destination[0] == 0) return;
    const char* rest = destination + 1;
    switch (uint8_t(destination[0])) {
    case DestinationProgramFiles:
        ReadFolderValue("ProgramFilesDir");
        break;
    case DestinationCommonFiles:
        ReadFolderValue("CommonFilesDir");
        break;
    case DestinationWindows: {
        UINT n = GetWindowsDirectoryA(DestinationPath, PathBufferSize);
        if (n == 0 || n >= PathBufferSize) DestinationPath[0] = 0;  // did not fit: nothing there
        break;
    }
    default:
        CopyText(DestinationPath, PathBufferSize, rest);
        return;
    }
    AppendText(DestinationPath, PathBufferSize, "\\");
    AppendText(DestinationPath, PathBufferSize, rest);
}

uint8_t Load() {
    GetModuleFileNameA(nullptr, ScratchText, PathBufferSize);
    ScratchText[PathBufferSize - 1] = 0;  // a cut path comes back without its terminator
    HFILE file = _lopen(ScratchText, OF_READ);

    // An unopened file reads as size -1, which also fails here.
    DWORD fileSize = GetFileSize(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)), nullptr);
    if (fileSize == INVALID_FILE_SIZE || fileSize <= PayloadOffset || fileSize - PayloadOffset < 4) {
        if (file != HFILE_ERROR) _lclose(file);
        return LoadDatabaseDamaged;
    }
    uint32_t payloadLength = fileSize - PayloadOffset;

    HANDLE packedHeap;
    uint8_t* packed = static_cast<uint8_t*>(NewBlock(&packedHeap, payloadLength));
    if (!packed) {
        _lclose(file);
        return LoadOutOfMemory;
    }
    _llseek(file, PayloadOffset, FILE_BEGIN);
    _hread(file, packed, long(payloadLength));
    _lclose(file);

    ByteReader payload(packed, payloadLength);
    UnpackedSize = payload.U32();

    HANDLE imageHeap;
    SetupDatabase = static_cast<uint8_t*>(NewBlock(&imageHeap, UnpackedSize));
    if (!SetupDatabase) return LoadOutOfMemory;
    if (!UnpackStream(payload.Here(), payload.Left(), SetupDatabase, UnpackedSize))
        return LoadDatabaseDamaged;
    HeapDestroy(packedHeap);

    uint8_t* logBlock = static_cast<uint8_t*>(NewBlock(&LogHeap, LogCapacity));
    if (!logBlock) return LoadOutOfMemory;
    UninstallLog = UninstallLogWriter();
    UninstallLog.start = logBlock;
    UninstallLog.capacity = LogCapacity;
    UninstallLog.grow = GrowLog;

    OsVersionInfo.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(&OsVersionInfo);

    // The flags are the image's first bytes: an image too short to hold them is damaged.
    ByteReader image(SetupDatabase, UnpackedSize);
    const uint8_t* flags = image.Bytes(OsSupportFlagCount);
    if (!flags) return LoadDatabaseDamaged;
    if (!OsSupported(flags, OsVersionInfo.dwMajorVersion, OsVersionInfo.dwMinorVersion,
                     OsVersionInfo.dwPlatformId))
        return LoadUnsupportedOs;

    DatabaseHeader header;
    image = ByteReader(SetupDatabase, UnpackedSize);
    if (!ReadDatabaseHeader(image, &header)) return LoadDatabaseDamaged;
    WindowTitle = header.windowTitle;
    ProductName = header.productName;
    if (!UninstallLog.AppendString(ProductName)) return LoadOutOfMemory;
    WelcomeText = header.welcomeText;
    LicenceText = header.licenceText;
    if (LicenceText[0] != 0) LicencePresent = 1;
    DatabaseCursor = image;

    SetDefaultDestination(header.destinationSpec);
    return LoadOk;
}

}  // namespace

void LoadDatabase() { PublishLoadStatus(Load()); }

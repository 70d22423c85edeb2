// install_probe.exe IMAGE: runs the install run against the real Windows API, for the
// end-to-end tests. IMAGE is a decoded setup database (the image, not the packed payload); the
// probe sets up what the loader would (header strings, the log with ProductName, the default
// destination of a full-path DestinationSpec) and puts that destination into a hidden edit
// standing for the wizard's DestinationEdit. Exit code: 0 the run went through, 2 it stayed on
// the ready page (install folder unusable), 3 the image could not be read.
#include "format/sizes.h"
#include "format/layout.h"
#include "setup/state.h"

// The wizard's part; the probe has no wizard.
void ShowFinishedPage() {}

namespace {

HANDLE LogHeap;

bool GrowLog(UninstallLogWriter& log, size_t needed) {
    size_t size = log.capacity * 2 < needed ? needed : log.capacity * 2;
    void* block = HeapReAlloc(LogHeap, HEAP_ZERO_MEMORY, log.start, size);
    if (!block) return false;
    log.start = static_cast<uint8_t*>(block);
    log.capacity = size;
    return true;
}

// The first argument: the command line after the program's own (maybe quoted) name.
const char* Argument() {
    const char* p = GetCommandLineA();
    if (*p == '"') {
        for (++p; *p && *p != '"'; ++p) {}
        if (*p) ++p;
    } else {
        while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    return p;
}

}  // namespace

extern "C" void __stdcall ProgramEntry() {
    HFILE file = _lopen(Argument(), OF_READ);
    DWORD size = GetFileSize(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)), nullptr);
    if (file == HFILE_ERROR || size == INVALID_FILE_SIZE || size == 0) ExitProcess(3);
    HANDLE heap = HeapCreate(0, 0, 0);
    uint8_t* image = static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, size));
    if (!image) ExitProcess(3);
    _hread(file, image, long(size));
    _lclose(file);

    SetupDatabase = image;
    UnpackedSize = size;
    ByteReader reader(image, size);
    DatabaseHeader header;
    if (!ReadDatabaseHeader(reader, &header) || header.destinationSpec[0] == 0) ExitProcess(3);
    WindowTitle = header.windowTitle;
    ProductName = header.productName;
    WelcomeText = header.welcomeText;
    LicenceText = header.licenceText;
    DatabaseCursor = reader;

    LogHeap = HeapCreate(0, 0, 0);
    UninstallLog.start = static_cast<uint8_t*>(HeapAlloc(LogHeap, HEAP_ZERO_MEMORY, LogCapacity));
    if (!UninstallLog.start) ExitProcess(3);
    UninstallLog.capacity = LogCapacity;
    UninstallLog.grow = GrowLog;
    UninstallLog.AppendString(ProductName);

    lstrcpynA(DestinationPath, header.destinationSpec + 1, int(PathBufferSize));
    DestinationEdit = CreateWindowExA(0, "EDIT", DestinationPath, WS_POPUP, 0, 0, 10, 10, nullptr,
                                      nullptr, GetModuleHandleA(nullptr), nullptr);
    ExitProcess(RunInstall() ? 0 : 2);
}

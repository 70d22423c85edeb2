// install_probe.exe IMAGE: runs the install run against the real Windows API, for the
// end-to-end tests. IMAGE is a decoded setup database (the image, not the packed payload); the
// probe fills the SetupDatabase as the loader would (header strings, the log with
// ProductName, the default destination of a full-path DestinationSpec) and hands the run that
// destination as the wizard hands it the destination edit's text. Exit code: 0 the run went
// through, 2 it stayed on the ready page (install folder unusable), 3 the image could not be
// read.
#include "format/layout.h"
#include "format/sizes.h"
#include "setup/install/install.h"

namespace {

SetupDatabase Database;

bool GrowLog(UninstallLogWriter& log, size_t needed) {
    size_t size = log.capacity * 2 < needed ? needed : log.capacity * 2;
    void* block = HeapReAlloc(static_cast<HANDLE>(log.growContext), HEAP_ZERO_MEMORY, log.start, size);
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

    SetupDatabase& db = Database;
    db.image = image;
    db.size = size;
    ByteReader reader(image, size);
    DatabaseHeader header;
    if (!ReadDatabaseHeader(reader, &header) || header.destinationSpec[0] == 0) ExitProcess(3);
    db.windowTitle = header.windowTitle;
    db.productName = header.productName;
    db.welcomeText = header.welcomeText;
    db.licenceText = header.licenceText;
    db.records = reader;

    UninstallLogWriter& log = db.log;
    HANDLE logHeap = HeapCreate(0, 0, 0);
    log.start = static_cast<uint8_t*>(HeapAlloc(logHeap, HEAP_ZERO_MEMORY, LogCapacity));
    if (!log.start) ExitProcess(3);
    log.capacity = LogCapacity;
    log.grow = GrowLog;
    log.growContext = logHeap;
    log.AppendString(db.productName);

    lstrcpynA(db.destination, header.destinationSpec + 1, int(PathBufferSize));
    ExitProcess(RunInstall(db, db.destination) == InstallOutcome::Done ? 0 : 2);
}

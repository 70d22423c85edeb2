// Installing over an installed copy whose uninstall log is arbitrary bytes (a file that users
// other than the administrator may have changed): setup.exe finds the copy over the simulated
// machine, reads its log and carries it forward into a fixed log of this run. Every walk ends,
// nothing is read or written outside a buffer, and afterwards this run's log still walks whole
// and still begins with its product name and install folder; its placement block, when the
// run writes one, gives a view to every registry entry.
//
// Input: one byte of choices (bit 0: this run makes no program group; bit 1: this run installs
// into another folder than the installed copy's; bit 2: this run is a 64-bit product's; bit 3:
// a per-user one's), then the installed log.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/extensions.h"
#include "format/layout_writer.h"
#include "format/placement.h"
#include "format/names.h"
#include "format/sizes.h"
#include "format/uninstall_log.h"
#include "platform/sim/sim.h"
#include "setup/install/upgrade.h"
#include "setup/state.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/log_builder.h"

namespace {

constexpr uint32_t Hkcu = 0x80000001u, Hklm = 0x80000002u;

// The database of the run: the fixtures' one-file Demo; what it logs is written below by hand.
const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> image = WriteDatabaseImage(SmallDemoContent());
    return image;
}

bool Grow(UninstallLogWriter& log, size_t needed) {
    auto* storage = static_cast<std::vector<uint8_t>*>(log.growContext);
    storage->resize(needed * 2, 0);
    log.start = storage->data();
    log.capacity = storage->size();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The simulated machine's files, gone again when the program ends.
    static const struct Root {
        std::string path = "/tmp/tarvex-upgrade-fuzz-" + std::to_string(getpid());
        ~Root() { std::filesystem::remove_all(path); }
    } root;
    uint8_t choices = size ? data[0] : 0;
    const uint8_t* installedLog = size ? data + 1 : data;
    size_t installedLength = size ? size - 1 : 0;

    sim::Reset(root.path);
    ResetSetupRun();
    sim::MakeFolder("C:\\Demo");
    sim::WriteFile("C:\\Demo\\Uninstall.exe",
                   UninstallerFile(std::vector<uint8_t>(installedLog, installedLog + installedLength)));
    sim::RegSet(HKEY_LOCAL_MACHINE, std::string(RemovalKeyPrefix) + "Demo", "UninstallString",
                "\"C:\\Demo\\Uninstall.exe\"");

    SetupDatabase db;
    const std::vector<uint8_t>& image = Image();
    ByteReader r(image.data(), image.size());
    DatabaseHeader header;
    if (!ReadDatabaseHeader(r, &header)) abort();
    db.records = r;
    db.productName = header.productName;
    if (choices & 2) db.destinationOverride = "C:\\Other";
    if (FindInstalledProduct(db)) abort();  // this database refuses nothing
    const char* folder = choices & 2 ? "C:\\Other" : "C:\\Demo";
    if (!(choices & 2) && strcmp(db.destination, "C:\\Demo") != 0) abort();  // its folder

    // This run's log: two files, a group (or none), two links, registry entries of each form.
    std::vector<uint8_t> storage(64, 0);
    UninstallLogWriter& log = db.log;
    log.start = storage.data();
    log.capacity = storage.size();
    log.grow = Grow;
    log.growContext = &storage;
    log.AppendString("Demo");
    log.AppendString(folder);
    log.AppendString("demo.exe");
    log.AppendString("doc\\b.txt");
    log.EndSection();
    log.ReserveGroupFolder();
    if (!(choices & 1)) log.FillGroupFolder("C:\\Programs\\Demo");
    log.AppendString("C:\\Desk\\a.lnk");
    log.AppendString("C:\\Programs\\Demo\\a.lnk");
    log.EndSection();
    log.AppendRegistryEntry(KeyCreated, Hkcu, "Software\\Demo", ValueNamed, "Path");
    log.AppendRegistryEntry(KeyOpened, Hklm, "Software\\Classes\\.dem", ValueDefault, "");
    log.AppendRegistryEntry(KeyCreated, Hkcu, "Software\\Demo\\Empty", ValueKeyOnly, "");
    log.EndSection();
    size_t ownLength = log.length;

    RunPlacement placement;
    placement.arch = choices & 4 ? ArchX64 : ArchX86;
    placement.scope = choices & 8 ? ScopeUser : ScopeUnset;
    CarriedViews carried;
    CarryOldLogForward(log, choices & 4 ? View64 : ViewDefault, &carried);
    if (carried.count > carried.capacity) abort();
    AppendLogPlacement(log, placement, carried);

    if (log.failed || log.length < ownLength) abort();
    std::vector<uint8_t> result(log.start, log.start + log.length);  // exactly its length
    UninstallLogReader reader(result.data(), result.size());
    LogItem item;
    if (!reader.Next(&item) || item.kind != LogProductName || strcmp(item.text, "Demo") != 0) abort();
    if (!reader.Next(&item) || item.kind != LogInstallFolder || strcmp(item.text, folder) != 0) abort();
    size_t entries = 0;
    while (reader.Next(&item))
        if (item.kind == LogRegistry) ++entries;
    if (reader.Result() != LogComplete || !ExtensionAreaWhole(reader.Extensions())) abort();
    ByteReader block;
    bool hasBlock = FindExtension(reader.Extensions(), LogPlacement, &block);
    if (hasBlock != (reader.Consumed() != result.size())) abort();  // the block is the area
    if (placement.arch != ArchX86 || placement.scope != ScopeUnset) {
        InstallPlacement logged;
        if (!hasBlock || !ReadInstallPlacement(block, &logged) || logged.viewCount != entries) abort();
        if (logged.scope != placement.scope) abort();
    }
    return 0;
}

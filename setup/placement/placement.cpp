// The run's placement (setup/placement/placement.h).
#include "setup/placement/placement.h"

#include "format/unicode_texts.h"
#include "platform/wide/wide.h"

#include "format/extensions.h"
#include "format/names.h"
#include "format/registry.h"
#include "format/sizes.h"
#include "format/text.h"

namespace {

using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE process, PBOOL wow64);
using IsUserAnAdminFunction = BOOL(WINAPI*)();

// A function of a loaded system library, or null where the system has none of that name.
FARPROC SystemFunction(const char* library, const char* name) {
    HMODULE module = GetModuleHandleA(library);
    // GetModuleHandleA takes no reference on the library, so there is nothing to release after the
    // lookup.
    return module ? GetProcAddress(module, name) : nullptr;
}

// The special folder's path in UTF-8 into folder (NameBufferSize bytes); false when the system
// has none.
bool ShellFolder(int csidl, char* folder) {
    LPITEMIDLIST list = nullptr;
    // Emptied first, so that a lookup which fails leaves "" for UserProgramsFolder to hand on; an
    // empty path also counts as a failure below.
    folder[0] = 0;
    return SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl, &list)) && list &&
           PathFromIdListU(list, folder, NameBufferSize) && folder[0];
}

}  // namespace

bool UserIsAdministrator() {
    FARPROC found = SystemFunction("shell32.dll", "IsUserAnAdmin");
    if (!found) return true;
    return reinterpret_cast<IsUserAnAdminFunction>(reinterpret_cast<void*>(found))() != FALSE;
}

bool RunsOn64BitWindows() {
    FARPROC found = SystemFunction("kernel32.dll", "IsWow64Process");
    BOOL wow64 = FALSE;
    if (!found) return false;
    auto isWow64 = reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void*>(found));
    // The system sets wow64 only for a 32-bit process on 64-bit Windows, and a call that fails
    // counts as 32-bit Windows.
    return isWow64(GetCurrentProcess(), &wow64) && wow64;
}

PlacementCheck ReadRunPlacement(ByteReader extensions, uint8_t requested, RunPlacement* placement) {
    *placement = RunPlacement();
    ByteReader block;
    // Without the block the placement keeps its defaults, ArchX86 and ScopeUnset, which
    // AppendLogPlacement later recognises as needing no log block.
    if (!FindExtension(extensions, DatabasePlacement, &block)) return PlacementCheck::Fits;
    ProductPlacement product;
    if (!ReadProductPlacement(block, &product)) return PlacementCheck::Damaged;
    placement->arch = product.arch;
    placement->offered = product.scope;
    placement->scope = product.scope;
    // Only ScopeEither looks at the request. Any value besides the two scopes, such as ScopeUnset,
    // falls through to the administrator test, so the scope never stays at ScopeEither.
    if (product.scope == ScopeEither) {
        if (requested == ScopeMachine || requested == ScopeUser)
            placement->scope = requested;
        else
            placement->scope = UserIsAdministrator() ? ScopeMachine : ScopeUser;
    }
    placement->loadedScope = placement->scope;
    // Tested last, so the placement is already filled in when Needs64Bit is returned.
    if (product.arch == ArchX64 && !RunsOn64BitWindows()) return PlacementCheck::Needs64Bit;
    return PlacementCheck::Fits;
}

REGSAM ViewFlag(const RunPlacement& placement) { return placement.arch == ArchX64 ? KEY_WOW64_64KEY : 0; }

HKEY RemovalRoot(const RunPlacement& placement) {
    return placement.scope == ScopeUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Only a per-user run moves records, and only those under HKLM whose path is the removal key or
// lies below it.
uint32_t RecordRoot(const RunPlacement& placement, const char* productName, uint32_t rootKey, const char* keyPath) {
    if (placement.scope != ScopeUser || rootKey != RootKeyLocalMachine) return rootKey;
    // keyPath begins with the removal key's path (which always fits: the product name is
    // bounded), and ends there or goes on below it.
    char entry[NameBufferSize], head[NameBufferSize];
    CopyText(entry, NameBufferSize, RemovalKeyPrefix);
    size_t length = AppendText(entry, NameBufferSize, productName);
    // The character behind the product's name must end the key or start a subkey: for a product
    // "Foo", a key ending in "Foo" or going on as "Foo\Sub" passes, while "Foobar" keeps its root.
    // The length test comes first, so that keyPath[length] is never read past the terminator.
    if (TextLength(keyPath) < length || (keyPath[length] != 0 && keyPath[length] != '\\')) return rootKey;
    // The size of length + 1 cuts keyPath to the part that is compared with the entry.
    CopyText(head, length + 1, keyPath);
    return CompareNamesU(head, entry) == 0 ? uint32_t(uintptr_t(HKEY_CURRENT_USER)) : rootKey;
}

int LinkFolderFor(const RunPlacement& placement, int userFolder) {
    // ScopeUnset keeps the user's folder here, although RemovalRoot sends it to HKLM.
    if (placement.scope != ScopeMachine) return userFolder;
    switch (userFolder) {
    case CSIDL_DESKTOPDIRECTORY: return CSIDL_COMMON_DESKTOPDIRECTORY;
    case CSIDL_STARTMENU: return CSIDL_COMMON_STARTMENU;
    case CSIDL_STARTUP: return CSIDL_COMMON_STARTUP;
    // Every folder not named above, CSIDL_PROGRAMS included, becomes the common Programs folder.
    default: return CSIDL_COMMON_PROGRAMS;
    }
}

void UserProgramsFolder(char* folder) {
    static const char programs[] = "\\Programs";
    if (!ShellFolder(CSIDL_LOCAL_APPDATA, folder)) return;
    // The length the whole path must reach: "\Programs" adds 9 bytes, so a folder of 30 gives 39.
    // Another result means the name did not fit, and the path is emptied rather than left cut
    // short.
    size_t want = TextLength(folder) + sizeof programs - 1;
    if (AppendName(folder, programs) != want) folder[0] = 0;
}

void AppendLogPlacement(UninstallLogWriter& log, const RunPlacement& placement, const CarriedViews& carried) {
    bool carriedWide = false;
    for (size_t i = 0; i < carried.count; ++i)
        if (carried.views[i] != ViewDefault) carriedWide = true;
    // Today's placement, with nothing carried that says otherwise, needs no block: the log
    // stays as it was.
    if (placement.arch == ArchX86 && placement.scope == ScopeUnset && !carriedWide) {
        // This function owns the carried heap, so the early return destroys it too.
        if (carried.heap) HeapDestroy(carried.heap);
        return;
    }
    size_t entries = 0;
    UninstallLogReader reader(log.start, log.length);
    for (LogItem item; reader.Next(&item);)
        if (item.kind == LogRegistry) ++entries;
    // The carried entries are the registry section's last ones.
    size_t own = entries >= carried.count ? entries - carried.count : 0;
    const uint8_t ownView = placement.arch == ArchX64 ? View64 : ViewDefault;
    HANDLE heap = HeapCreate(0, 0, 0);
    uint8_t* block = heap ? static_cast<uint8_t*>(HeapAlloc(heap, 0, InstallPlacementHeadSize + entries)) : nullptr;
    if (block) {
        block[0] = placement.scope;
        block[1] = ownView;
        // One byte for each registry entry, in the log's order, behind the scope and the removal
        // entry's view.
        for (size_t i = 0; i < entries; ++i)
            block[InstallPlacementHeadSize + i] = i < own ? ownView : carried.views[i - own];
        log.AppendExtension(LogPlacement, block, InstallPlacementHeadSize + entries);
    } else {
        log.failed = true;  // a log without its views would remove the keys from the wrong view
    }
    // Destroying the heap frees the block with it, so this has to come after AppendExtension has
    // read it.
    if (heap) HeapDestroy(heap);
    if (carried.heap) HeapDestroy(carried.heap);
}

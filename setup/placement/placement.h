// Where this run installs: the product's architecture and the scope the run installs in, from
// the database's placement block (format/placement.h), the command line's /ALLUSERS and
// /CURRENTUSER and, for a product that lets the user choose, the wizard's destination page.
// Without the block every answer here is today's: the default registry view, the removal
// entry under HKLM, the links in the user's own folders.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/placement.h"
#include "format/uninstall_log.h"
#include "platform/platform.h"

struct RunPlacement {
    uint8_t arch = ArchX86;
    uint8_t offered = ScopeUnset;  // the database's scope; ScopeEither lets the user choose
    uint8_t scope = ScopeUnset;    // this run's: ScopeUnset, ScopeMachine or ScopeUser
    // The scope the loader chose, whose removal entry the installed copy was looked for in; while
    // the wizard's choice is the other one, that copy's log waits here (it belongs to an install
    // of that scope only).
    uint8_t loadedScope = ScopeUnset;
    const uint8_t* setAsideLog = nullptr;
    size_t setAsideLength = 0;
};

enum class PlacementCheck : uint8_t {
    Fits,
    Damaged,     // the block is there but says nothing this program knows
    Needs64Bit,  // a 64-bit product on 32-bit Windows
};

// Reads the block from the database's extension area into *placement. `requested` is the
// command line's scope (ScopeUnset without a switch), which only a product offering either
// scope takes; without it such a product installs for all users when the user is an
// administrator, else for the user alone.
PlacementCheck ReadRunPlacement(ByteReader extensions, uint8_t requested, RunPlacement* placement);

// Whether setup.exe runs under WOW64, on 64-bit Windows (IsWow64Process, looked up: Windows 95
// and NT 4.0 lack it, and they are 32-bit).
bool RunsOn64BitWindows();

// Whether the user may install for all users: an administrator (IsUserAnAdmin, looked up;
// the systems without it, Windows 95 and NT 4.0, know no such limit).
bool UserIsAdministrator();

// The access flag that picks the run's registry view: KEY_WOW64_64KEY for a 64-bit product.
REGSAM ViewFlag(const RunPlacement& placement);
// The root of the removal entry: HKCU for a per-user install, else HKLM.
HKEY RemovalRoot(const RunPlacement& placement);
// The root a registry record is written under: a record of the product's removal entry (under
// HKLM in the database of a product that offers either scope) follows the entry to HKCU when the
// run installs for one user; every other record keeps its root.
uint32_t RecordRoot(const RunPlacement& placement, const char* productName, uint32_t rootKey, const char* keyPath);

// The shell folder a link of the kind's folder goes to: the all-users one for a machine install.
int LinkFolderFor(const RunPlacement& placement, int userFolder);

// The user's own program folder, which `base = "program-files"` names for a per-user install:
// the shell's local application data folder and "Programs" (where Windows puts the per-user
// program files), into folder (PathBufferSize bytes); empty when the system has none.
void UserProgramsFolder(char* folder);

// Appends the log's placement block (once the log's sections are complete and carried forward):
// the scope, the removal entry's view, and each registry entry's view; `carried` gives those of
// the entries carried from the installed log (see CarriedViews), the others are this run's.
struct CarriedViews;
void AppendLogPlacement(UninstallLogWriter& log, const RunPlacement& placement, const CarriedViews& carried);

// The views of the installed log's registry entries that the carrying forward put behind this
// run's, in their order; filled by CarryOldLogForward (setup/install/upgrade.h).
struct CarriedViews {
    uint8_t* views = nullptr;  // a block of `capacity` bytes, or null when none was needed
    size_t capacity = 0;
    size_t count = 0;
    HANDLE heap = nullptr;  // the block's, destroyed by AppendLogPlacement
};

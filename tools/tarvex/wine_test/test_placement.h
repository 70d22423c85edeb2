// Where `tarvex test` installs a product and where its checks look for what the install made,
// from the setup file's placement block (format/placement.h: the product's architecture and
// scope) and the command line's --arch and --scope: the machine (32-bit or 64-bit Windows),
// the scope the install runs in and the switch that picks it, the removal entry's root, the
// link folders, the registry view of the product's keys and the default install folder.
// Pure: nothing here touches Wine.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "format/bounded_reader.h"
#include "format/placement.h"
#include "tools/tarvex/wine_test/reg_file.h"

struct TestPlacement {
    bool win64 = false;           // a 64-bit machine
    bool view64 = false;          // the product's keys in the 64-bit view: a 64-bit product
    uint8_t scope = ScopeUnset;   // the install's: ScopeUnset (no scope named), ScopeMachine or ScopeUser
    bool offersEither = false;    // the product lets the installing user choose the scope
    std::string scopeSwitch;      // "/ALLUSERS" or "/CURRENTUSER" when the command line picked
                                  // one of either scope, else ""
};

enum class PlacementChoice {
    Chosen,   // *placement says where
    Refused,  // the command line asks for what the product does not allow (a usage error)
    Damaged,  // the block does not read: setup.exe refuses to run the product
};

// The placement of a run. `arch` is "", "x86" or "x64" and `scope` "", "machine" or "user", as
// the command line gives them ("" when not given: the product's own). A 64-bit product needs a
// 64-bit machine; a 32-bit one runs on either. A product of either scope takes --scope (without
// it, setup.exe installs for all users, as Wine's user is an administrator); any other product
// takes only its own scope. On Refused, *problem is the usage message.
PlacementChoice ChooseTestPlacement(ByteReader extensions, const std::string& arch, const std::string& scope,
                                    TestPlacement* placement, std::string* problem);

// The words for the report: "machine", "user", or "default" (the product names no scope).
const char* ScopeWords(const TestPlacement& placement);

// Where the prefix's files keep a key that the product writes under `root` (HKEY_CLASSES_ROOT,
// HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, as RecordRoot gives it): the places to look, in
// order. A 64-bit product's keys are in the 64-bit view only; a 32-bit product's on a 64-bit
// machine in the 32-bit view (under Wow6432Node) or, for the keys Wine shares between the
// views, in the one place. Empty for a root the files do not hold apart.
std::vector<std::string> KeyPlaces(uint32_t root, const std::string& path, const TestPlacement& placement);

// The root a registry record is written under: a record of the product's removal entry (its
// key or below) follows the entry to HKEY_CURRENT_USER for a per-user install, as setup.exe
// moves it; every other record keeps its root.
uint32_t RecordRoot(const TestPlacement& placement, const std::string& product, uint32_t root,
                    const std::string& path);

// The removal entry's root: HKEY_CURRENT_USER for a per-user install, else HKEY_LOCAL_MACHINE.
uint32_t RemovalRoot(const TestPlacement& placement);

// Whether the links go to the all-users folders (a machine install) rather than the user's.
bool AllUsersLinks(const TestPlacement& placement);

// The install folder setup.exe makes of the database's destination (its code byte, then the
// rest) when it is given none: the base folder as the prefix's registry names it (the
// placement's own Program Files, the user's %LOCALAPPDATA%\Programs for a per-user install,
// Common Files, the Windows folder), a backslash and the rest; "" when the hive does not
// name the base folder.
std::string DefaultFolder(const std::string& destinationSpec, const TestPlacement& placement, const RegHive& hive);

// Where the test installs and looks (test_placement.h).
#include "tools/tarvex/wine_test/test_placement.h"

#include "format/extensions.h"
#include "format/layout.h"
#include "format/names.h"
#include "format/registry.h"

namespace {

// Works out one TestPlacement from the product's placement block and the command line, then
// answers from it where registry keys, links and the install folder are to be found.
// ChooseTestPlacement fills the struct and has to run first; the other functions only read it. A
// record's root goes through RecordRoot before KeyPlaces spells out the full key paths, and
// DefaultFolder looks up its base folder in the hive, in part through KeyPlaces. No state is kept
// between calls.
constexpr uint32_t RootClasses = 0x80000000u;      // HKEY_CLASSES_ROOT
constexpr uint32_t RootCurrentUser = 0x80000001u;  // HKEY_CURRENT_USER
constexpr char Hklm[] = "HKEY_LOCAL_MACHINE\\";
constexpr char Hkcu[] = "HKEY_CURRENT_USER\\";
constexpr char SoftwarePrefix[] = "Software\\";
// sizeof counts the terminating zero, so this is 10 - 1 = 9, the length that KeyPlaces cuts off a
// path.
constexpr size_t SoftwarePrefixLength = sizeof SoftwarePrefix - 1;

// Registry key names ignore case, so both sides are folded before they are compared.
bool StartsWithFolded(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && FoldName(text.substr(0, prefix.size())) == FoldName(prefix);
}

// Whether the keys of a 32-bit product are redirected: on a 64-bit machine only.
bool Redirected(const TestPlacement& p) { return p.win64 && !p.view64; }

const char* ProductScopeWords(uint8_t scope) {
    switch (scope) {
    case ScopeMachine: return "installs for all users only (scope = \"machine\")";
    case ScopeUser: return "installs for one user only (scope = \"user\")";
    default:
        return "names no install scope: it installs as setup files always did, files and removal entry for the "
               "machine, links for the installing user";
    }
}

// The first place with a non-empty text wins. A value that is empty or not a text is passed over,
// so it does not hide a usable one in a later place.
std::string TextOf(const RegHive& hive, const std::vector<std::string>& places, const char* name) {
    for (const std::string& place : places) {
        const RegValue* v = hive.FindValue(place, name);
        if (v && v->isText && !v->text.empty()) return v->text;
    }
    return "";
}

}  // namespace

PlacementChoice ChooseTestPlacement(ByteReader extensions, const std::string& arch, const std::string& scope,
                                    TestPlacement* placement, std::string* problem) {
    *placement = TestPlacement();
    ProductPlacement product;
    ByteReader block;
    // A product without the block is no error: product keeps its default values. Only a block that
    // is there and does not read gives Damaged, and then *problem is left untouched.
    if (FindExtension(extensions, DatabasePlacement, &block) && !ReadProductPlacement(block, &product))
        return PlacementChoice::Damaged;
    if (product.arch == ArchX64 && arch == "x86") {
        *problem = "--arch x86: the product is 64-bit (arch = \"x64\") and installs on 64-bit Windows only; "
                   "leave --arch out or give --arch x64";
        return PlacementChoice::Refused;
    }
    placement->view64 = product.arch == ArchX64;
    // A 64-bit product makes the machine 64-bit by itself. A 32-bit one gets a 64-bit machine only
    // from --arch x64; without --arch it runs on a 32-bit one.
    placement->win64 = placement->view64 || arch == "x64";
    placement->offersEither = product.scope == ScopeEither;
    uint8_t asked = ScopeUnset;
    if (scope == "machine") asked = ScopeMachine;
    if (scope == "user") asked = ScopeUser;
    if (product.scope == ScopeEither) {
        // Without a switch setup.exe chooses all users for an administrator, which Wine's user is.
        placement->scope = asked == ScopeUnset ? uint8_t(ScopeMachine) : asked;
        // The switch is set only when the command line picked the scope. With the default, scope
        // is ScopeMachine but scopeSwitch stays empty, so setup.exe makes its own choice.
        if (asked != ScopeUnset) placement->scopeSwitch = asked == ScopeUser ? "/CURRENTUSER" : "/ALLUSERS";
        return PlacementChoice::Chosen;
    }
    // A product that names no scope is refused for either --scope value too, as neither equals
    // ScopeUnset.
    if (asked != ScopeUnset && asked != product.scope) {
        *problem = "--scope " + scope + ": the product " + ProductScopeWords(product.scope) +
                   "; only a product of scope = \"either\" lets the test choose, so leave --scope out";
        return PlacementChoice::Refused;
    }
    placement->scope = product.scope;
    return PlacementChoice::Chosen;
}

const char* ScopeWords(const TestPlacement& placement) {
    switch (placement.scope) {
    case ScopeMachine: return "machine";
    case ScopeUser: return "user";
    default: return "default";
    }
}

std::vector<std::string> KeyPlaces(uint32_t root, const std::string& path, const TestPlacement& placement) {
    const std::string hklm = Hklm, hkcu = Hkcu;
    std::vector<std::string> places;
    switch (root) {
    case RootClasses:  // the machine's classes, then the user's
        // The redirected place goes first because TextOf takes the first hit. HKEY_CLASSES_ROOT is
        // a merged view, so one path can have up to three places here.
        if (Redirected(placement)) places.push_back(hklm + "Software\\Classes\\Wow6432Node\\" + path);
        places.push_back(hklm + "Software\\Classes\\" + path);
        places.push_back(hkcu + "Software\\Classes\\" + path);
        break;
    case RootCurrentUser:
        places.push_back(hkcu + path);
        break;
    case RootKeyLocalMachine:
        // For a 32-bit product on a 64-bit machine, Software\Acme gives Software\Wow6432Node\Acme
        // and then Software\Acme, both under HKEY_LOCAL_MACHINE. A path outside Software has the
        // plain place only.
        if (Redirected(placement) && StartsWithFolded(path, SoftwarePrefix))
            places.push_back(hklm + "Software\\Wow6432Node\\" + path.substr(SoftwarePrefixLength));
        places.push_back(hklm + path);
        break;
    default: break;
    }
    return places;
}

uint32_t RecordRoot(const TestPlacement& placement, const std::string& product, uint32_t root,
                    const std::string& path) {
    if (placement.scope != ScopeUser || root != RootKeyLocalMachine) return root;
    const std::string entry = std::string(RemovalKeyPrefix) + product;
    // The match has to end at a key boundary: for product Foo, the keys Foo and Foo\Sub belong to
    // the entry and Foo2 does not. The length is compared first, so the index stays inside path.
    bool inEntry = StartsWithFolded(path, entry) && (path.size() == entry.size() || path[entry.size()] == '\\');
    return inEntry ? RootCurrentUser : root;
}

uint32_t RemovalRoot(const TestPlacement& placement) {
    return placement.scope == ScopeUser ? RootCurrentUser : RootKeyLocalMachine;
}

// False for a product that names no scope, although RemovalRoot puts its entry under
// HKEY_LOCAL_MACHINE: such an install is split between machine and user.
bool AllUsersLinks(const TestPlacement& placement) { return placement.scope == ScopeMachine; }

std::string DefaultFolder(const std::string& destinationSpec, const TestPlacement& placement, const RegHive& hive) {
    if (destinationSpec.empty()) return "";
    const std::string rest = destinationSpec.substr(1);
    const std::vector<std::string> currentVersion =
        KeyPlaces(RootKeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", placement);
    std::string base;
    // The code byte is read as unsigned, since char may be signed and a high byte would then turn
    // negative and miss its case.
    switch (uint8_t(destinationSpec[0])) {
    case DestinationProgramFiles:
        if (placement.scope == ScopeUser) {
            base = TextOf(hive, {std::string(Hkcu) + "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"},
                          "Local AppData");
            if (!base.empty()) base += "\\Programs";
        } else {
            // KeyPlaces lists the Wow6432Node key first for a 32-bit product on a 64-bit machine,
            // so this finds the 32-bit Program Files folder there.
            base = TextOf(hive, currentVersion, "ProgramFilesDir");
        }
        break;
    case DestinationCommonFiles: base = TextOf(hive, currentVersion, "CommonFilesDir"); break;
    case DestinationWindows:
        base = TextOf(hive, {std::string(Hklm) + "Software\\Microsoft\\Windows NT\\CurrentVersion"}, "SystemRoot");
        break;
    // Any other code byte names no base folder: the byte is dropped and the rest is the whole
    // answer.
    default: return rest;
    }
    // Without a base the result is empty rather than a path starting with a backslash, so the
    // caller can tell that the folder is unknown.
    return base.empty() ? "" : base + "\\" + rest;
}

// inspect's placement lines (placement_report.h).
#include "tools/tarvex/commands/placement_report.h"

#include <string>

#include "format/extensions.h"
#include "format/placement.h"
#include "format/registry.h"
#include "tools/tarvex/pe/pe_resources.h"

namespace {

// None and Damaged stay apart because the reports leave out a missing block but say so when one
// cannot be read.
enum class BlockState { None, Read, Damaged };

// Looks the block up and parses it anew on each call. The placement may be used only when the
// result is Read; the callers test the state before they touch a field.
BlockState ReadPlacement(const SetupFileDatabase& db, ProductPlacement* placement) {
    ByteReader block;
    if (!FindExtension(db.view.tail.extensions, DatabasePlacement, &block)) return BlockState::None;
    return ReadProductPlacement(block, placement) ? BlockState::Read : BlockState::Damaged;
}

// Gives nullptr for a scope other than the three named ones. The callers must test for that: the
// text then says "none" and the JSON holds null.
const char* ScopeName(uint8_t scope) {
    switch (scope) {
    case ScopeMachine: return "machine";
    case ScopeUser: return "user";
    case ScopeEither: return "either";
    default: return nullptr;
    }
}

// The default case goes with the nullptr of ScopeName: a block that names none of the three scopes
// still gets a meaning, the mixed one of machine files and per-user links.
const char* ScopeMeaning(uint8_t scope) {
    switch (scope) {
    case ScopeMachine: return "for all users: the all-users links, the removal entry under HKLM";
    case ScopeUser: return "for the installing user: the user's folders and links, the removal entry under HKCU";
    case ScopeEither: return "the user chooses (/ALLUSERS, /CURRENTUSER, or the destination page)";
    default: return "files and removal entry for the machine, links for the installing user";
    }
}

// The requestedExecutionLevel of the program's RT_MANIFEST 1; "" when it has none.
std::string ExecutionLevelOf(const std::vector<uint8_t>& file) {
    // A program whose resources cannot be read counts as one without a manifest, so the callers
    // print no elevation and raise no error.
    Expected<ResourceTable> table = ReadProgramResources(file);
    if (!table) return "";
    const Resource* manifest = table->Find(ResourceName::Id(ResourceTypeManifest), ResourceName::Id(1));
    if (!manifest) return "";
    const std::string text(manifest->data.begin(), manifest->data.end());
    // This is a plain text search and not an XML parse: it finds the level only when it is the
    // element's first attribute, stands one space behind the name and is in double quotes. Other
    // spellings give "".
    const std::string attribute = "requestedExecutionLevel level=\"";
    size_t at = text.find(attribute);
    if (at == std::string::npos) return "";
    // Steps over the opening quote, so that the next quote found is the closing one. For
    // level="asInvoker" the text between them is the 9 characters asInvoker.
    at += attribute.size();
    size_t end = text.find('"', at);
    return end == std::string::npos ? "" : text.substr(at, end - at);
}

}  // namespace

// A database without the block (an older one, or a manifest without arch and scope) shows no
// placement lines, and a program without an application manifest no elevation.
void PrintPlacementText(const SetupFileDatabase& db, std::ostream& out) {
    ProductPlacement placement;
    BlockState state = ReadPlacement(db, &placement);
    if (state == BlockState::Damaged) out << "Placement:       damaged (setup.exe refuses to run)\n";
    if (state == BlockState::Read) {
        out << "Architecture:    "
            << (placement.arch == ArchX64 ? "x64 (64-bit Windows only: the 64-bit Program Files and registry view)"
                                          : "x86")
            << "\n";
        // The name may be nullptr, which must not reach the stream, hence the test in the next
        // line.
        const char* name = ScopeName(placement.scope);
        out << "Scope:           " << (name ? name : "none") << " (" << ScopeMeaning(placement.scope) << ")\n";
    }
    std::string level = ExecutionLevelOf(db.file);
    if (!level.empty()) out << "Elevation:       " << level << " (the setup program's application manifest)\n";
}

// Follows the same states as the text. A missing block adds neither "arch" nor "scope", and a
// damaged one adds only "placement", so a reader can tell the two apart.
void PrintPlacementJson(const SetupFileDatabase& db, Json& json) {
    ProductPlacement placement;
    BlockState state = ReadPlacement(db, &placement);
    if (state == BlockState::Damaged) json["placement"] = "damaged";
    if (state == BlockState::Read) {
        json["arch"] = placement.arch == ArchX64 ? "x64" : "x86";
        const char* name = ScopeName(placement.scope);
        // The key is set even without a named scope: null means that the block is there but names
        // none, while a missing key means that no block was read.
        json["scope"] = name ? Json(name) : Json();
    }
    std::string level = ExecutionLevelOf(db.file);
    if (!level.empty()) json["execution_level"] = level;
}

// Only a block that reads well and says ScopeUser leads away from the machine root. A missing or
// damaged block, ScopeEither and an unnamed scope all give RootKeyLocalMachine.
uint32_t RemovalRoot(const SetupFileDatabase& db) {
    ProductPlacement placement;
    bool user = ReadPlacement(db, &placement) == BlockState::Read && placement.scope == ScopeUser;
    return user ? uint32_t(RootKeyFirst + 1) : RootKeyLocalMachine;
}

// False for a missing or damaged block too, so a caller cannot tell these from a fixed scope by
// this answer.
bool OffersEitherScope(const SetupFileDatabase& db) {
    ProductPlacement placement;
    return ReadPlacement(db, &placement) == BlockState::Read && placement.scope == ScopeEither;
}

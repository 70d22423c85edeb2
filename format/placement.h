// Where a product goes on today's Windows: its architecture (a 64-bit product's files in the
// 64-bit Program Files, its keys in the 64-bit registry view) and its install scope (for the
// whole machine, for one user, or either as the user chooses). The setup database carries the
// product's choice as its placement block, the uninstall log what the install run did as its
// own; both are extension blocks (format/extensions.h). A database or log without the block
// keeps today's placement: 32-bit, files and removal entry machine-wide, links per user.
// Freestanding: no library call.
//
// Database block: Arch u8, Scope u8 (both as below; ScopeUnset keeps today's scope for a
//                 64-bit product; a block of another length is damaged).
// Log block:      Scope u8 (the scope the run installed in), EntryView u8 (the removal entry's
//                 registry view), then one View u8 per registry entry of the log, in the log's
//                 order; an entry behind the last one given was written in the default view.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"

enum ProductArch : uint8_t {
    ArchX86 = 0,  // the default: installs as on 32-bit Windows (WOW64 redirects it)
    ArchX64 = 1,  // only on 64-bit Windows: 64-bit Program Files and registry view
};

enum InstallScope : uint8_t {
    ScopeUnset = 0,    // today's placement (no block): files and removal entry machine-wide
    ScopeMachine = 1,  // all users: the all-users link folders, the removal entry under HKLM
    ScopeUser = 2,     // one user: the user's own folders, the removal entry under HKCU
    ScopeEither = 3,   // database only: the user chooses machine or user at install time
};

enum RegistryView : uint8_t {
    ViewDefault = 0,  // the view the 32-bit programs see (the 32-bit one under WOW64)
    View64 = 1,       // the 64-bit view (KEY_WOW64_64KEY)
};

struct ProductPlacement {
    uint8_t arch = ArchX86;
    uint8_t scope = ScopeUnset;
};

constexpr size_t ProductPlacementSize = 2;

// The database's block (exactly its bytes); false for a block of another size or with an
// arch or scope that has no meaning (the product is then damaged: nothing may be guessed).
bool ReadProductPlacement(ByteReader block, ProductPlacement* placement);

// What the install run did, as its log's block tells it.
struct InstallPlacement {
    uint8_t scope = ScopeUnset;    // ScopeUnset, ScopeMachine or ScopeUser
    uint8_t entryView = ViewDefault;
    const uint8_t* views = nullptr;  // one per registry entry, in the log's order
    size_t viewCount = 0;

    // The view of the registry entry with this ordinal (0 for the log's first entry).
    uint8_t ViewOf(size_t ordinal) const { return ordinal < viewCount ? views[ordinal] : uint8_t(ViewDefault); }
};

constexpr size_t InstallPlacementHeadSize = 2;

// The log's block (exactly its bytes); false for one shorter than its head or with a scope
// or view that has no meaning, which leaves *placement as it was (today's placement).
bool ReadInstallPlacement(ByteReader block, InstallPlacement* placement);

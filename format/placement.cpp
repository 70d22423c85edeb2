// The placement blocks (format/placement.h).
#include "format/placement.h"

namespace {

bool IsView(uint8_t view) { return view == ViewDefault || view == View64; }

}  // namespace

// Both bytes are checked before either is stored, so a refused block leaves *placement unchanged.
bool ReadProductPlacement(ByteReader block, ProductPlacement* placement) {
    if (block.Left() != ProductPlacementSize) return false;
    uint8_t arch = block.Byte();
    uint8_t scope = block.Byte();
    if (arch > ArchX64 || scope > ScopeEither) return false;
    placement->arch = arch;
    placement->scope = scope;
    return true;
}

bool ReadInstallPlacement(ByteReader block, InstallPlacement* placement) {
    if (block.Left() < InstallPlacementHeadSize) return false;
    uint8_t scope = block.Byte();
    uint8_t entryView = block.Byte();
    // ScopeEither is refused here: a log tells the scope that was used, not a choice.
    if (scope > ScopeUser || !IsView(entryView)) return false;
    // The rest of the block, possibly nothing. Block 01 00 00 01 gives two views: ViewOf(1) is
    // View64, ViewOf(2) falls back to ViewDefault.
    size_t count = block.Left();
    const uint8_t* views = block.Bytes(count);
    for (size_t i = 0; i < count; ++i)
        if (!IsView(views[i])) return false;
    placement->scope = scope;
    placement->entryView = entryView;
    placement->views = views;
    placement->viewCount = count;
    return true;
}

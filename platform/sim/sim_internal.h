// Shared between the parts of the simulated machine; not for tests.
#pragma once
#include <string>

namespace sim {
// Each part keeps its own state and clears it here; sim::Reset calls all of them.
void ResetShellState();
void ResetUiState();
}  // namespace sim

#include "platform/sim/windows.h"
namespace sim {
// The path of an item list that the simulated folder browser returned; false for any other
// list, or one without a file-system path.
bool BrowsedPath(LPCITEMIDLIST list, std::string* path);
}  // namespace sim

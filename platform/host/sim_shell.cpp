// Shell folders, the folder browser and the shell's link object of the simulated machine.
#include "platform/host/sim.h"
#include "platform/host/sim_internal.h"

namespace sim {
void ResetShellState() {}
}  // namespace sim

// Windows, dialogs, timers and the message loop of the simulated machine.
#include "platform/host/sim.h"
#include "platform/host/sim_internal.h"

namespace sim {
void ResetUiState() {}
}  // namespace sim

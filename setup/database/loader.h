// The loader: LoadDatabase (declared with the shared state in setup/state.h) runs once on the
// loader thread and ends by publishing LoadStatus. The version test it makes is the supported-
// systems table's (format/systems.h).
#pragma once
#include "format/systems.h"

// The one switch between the real Windows API and the simulated machine of the host build.
// Program code includes this header and calls the Windows operations by their own names.
#pragma once
#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#else
#include "sim/windows.h"
#endif

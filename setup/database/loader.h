// The loader: LoadDatabase (declared with the shared state in setup/state.h) runs once on the
// loader thread and ends by publishing LoadStatus. The version test is given here too, so
// that its table can be read and tested on its own.
#pragma once
#include <stdint.h>

// The OsSupportFlags byte that stands for the reported version, or -1 for a version that only
// byte 0 can allow. Byte 4 stands for no version.
int OsSupportFlagFor(uint32_t major, uint32_t minor, uint32_t platform);

// Whether the flags allow that version: byte 0, or the byte for the version, holds 1.
bool OsSupported(const uint8_t* flags, uint32_t major, uint32_t minor, uint32_t platform);

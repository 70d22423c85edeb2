// Which flag byte stands for which Windows version (see systems.h).
#include "format/systems.h"

int OsSupportFlagFor(uint32_t major, uint32_t minor, uint32_t platform) {
    bool nt = platform == PlatformWin32Nt;
    switch (major) {
    // Any minor version of 6 shares byte 1, whatever the platform.
    case 6:
        return 1;
    case 5:
        return minor == 2 ? 2 : minor == 1 ? 3 : minor == 0 ? 6 : -1;
    case 4:
        // Within version 4 the platform is tested first, since NT 4.0 and 95 share minor 0.
        if (nt) return 5;
        return minor == 90 ? 7 : minor == 10 ? 8 : minor == 0 || minor == 3 ? 9 : -1;
    case 3:
        return nt && minor == 51 ? 3 : -1;
    default:
        return -1;
    }
}

bool OsSupported(const uint8_t* flags, uint32_t major, uint32_t minor, uint32_t platform) {
    if (flags[AnySystemFlag] == 1) return true;
    // The -1 must be ruled out before it is used as an index.
    int at = OsSupportFlagFor(major, minor, platform);
    return at >= 0 && flags[at] == 1;
}

// The supported-systems flags: the ten OsSupportFlags bytes that open the setup database, one
// per Windows version (byte 0: any version). The loader tests the running system against them,
// the tool's manifest reader sets them by name and `inspect` names them again, all from the
// one table here. Freestanding.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr size_t OsSupportFlagCount = 10;

// The flag byte that allows every system.
constexpr uint8_t AnySystemFlag = 0;

// The names a manifest gives systems by, each with its flag byte. Two names share byte 3 (XP and
// NT 3.51), and byte 4 stands for no version.
struct SystemName {
    const char* name;
    uint8_t flag;
};
inline constexpr SystemName SystemNames[] = {
    {"any", 0}, {"vista", 1}, {"2003", 2}, {"xp", 3}, {"nt351", 3},
    {"nt4", 5}, {"2000", 6},  {"me", 7},   {"98", 8}, {"95", 9},
};

// GetVersionEx's platform id of the NT family (VER_PLATFORM_WIN32_NT).
constexpr uint32_t PlatformWin32Nt = 2;

// The OsSupportFlags byte that stands for the reported version, or -1 for a version that only
// byte 0 can allow.
int OsSupportFlagFor(uint32_t major, uint32_t minor, uint32_t platform);

// Whether the flags allow that version: byte 0, or the byte for the version, holds 1.
bool OsSupported(const uint8_t* flags, uint32_t major, uint32_t minor, uint32_t platform);

// Sizes fixed by the file formats and shared by setup.exe, Uninstall.exe and tarvex.
#pragma once
#include <stddef.h>
#include <stdint.h>

// File offset of the PackedPayload in a setup file: the setup program is padded to exactly
// this many bytes at build time and the packaging tool appends the payload right behind it.
// 110 sectors of 512 bytes: the program with its wizard and install run came to 53,760 bytes
// (most of it the splash bitmap and the uninstaller it carries), so 2.5 KB are left to grow.
constexpr uint32_t PayloadOffset = 56320;

// Size of Uninstall.exe's program part; the uninstall log starts right behind it.
constexpr uint32_t UninstallerImageSize = 6656;

// Initial size of the buffer the uninstall log is built in (it grows when needed).
constexpr uint32_t LogCapacity = 524288;

// Every path and formatted text buffer: 259 characters and a terminator.
constexpr size_t PathBufferSize = 260;

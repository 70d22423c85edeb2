// Sizes fixed by the file formats and shared by setup.exe, Uninstall.exe and tarvex.
#pragma once
#include <stddef.h>
#include <stdint.h>

// File offset of the PackedPayload in a setup file: the setup program is padded to exactly
// this many bytes at build time and the packaging tool appends the payload right behind it.
// 110 sectors of 512 bytes, most of them taken by the splash bitmap and the uninstaller the
// program carries; the build prints how many bytes of program there are and fails when they
// do not fit.
constexpr uint32_t PayloadOffset = 56320;

// The setup program's record of where its payload begins: a mark, then the file offset. The
// program is built with PayloadOffset in it; the packaging tool finds the record by its mark
// (in the program's first PayloadOffset bytes) and sets a larger offset when the resources it
// writes for a vendor's brand no longer fit before PayloadOffset.
constexpr char PayloadOffsetMark[12] = "TarvexPayAt";
struct PayloadOffsetRecord {
    char mark[sizeof(PayloadOffsetMark)];
    uint32_t offset;
};

// Size of Uninstall.exe's program part; the uninstall log starts right behind it.
constexpr uint32_t UninstallerImageSize = 6656;

// Initial size of the buffer the uninstall log is built in (it grows when needed).
constexpr uint32_t LogCapacity = 524288;

// Every path and formatted text buffer: 259 characters and a terminator.
constexpr size_t PathBufferSize = 260;

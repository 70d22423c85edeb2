// Sizes fixed by the file formats and shared by setup.exe, Uninstall.exe and tarvex.
#pragma once
#include <stddef.h>
#include <stdint.h>

// File offset of the PackedPayload in a setup file: the setup program is padded to exactly
// this many bytes at build time and the packaging tool appends the payload right behind it.
// 184 sectors of 512 bytes, most of them taken by the splash bitmap and the uninstaller the
// program carries; the build prints how many bytes of program there are and the free bytes of
// each section, and fails when they do not fit. A program that needs more room raises it by
// whole sectors: readers take the offset from the program's PayloadOffsetRecord.
constexpr uint32_t PayloadOffset = 94208;

// Where the payload begins in a setup file whose program has no PayloadOffsetRecord, one built
// before the record existed: such programs were padded to this many bytes.
constexpr uint32_t PayloadOffsetWithoutRecord = 56320;

// The setup program's record of where its payload begins: a mark, then the file offset. The
// program is built with PayloadOffset in it; the packaging tool finds the record by its mark
// (in the program's sections before its resources) and sets a larger offset when the resources it
// writes for a vendor's brand no longer fit before PayloadOffset.
constexpr char PayloadOffsetMark[12] = "TarvexPayAt";
struct PayloadOffsetRecord {
    char mark[sizeof(PayloadOffsetMark)];
    uint32_t offset;

    // The mark and the offset: setup.exe's loader builds its record with PayloadOffset.
    constexpr explicit PayloadOffsetRecord(uint32_t at) : mark(), offset(at) {
        for (size_t i = 0; i < sizeof mark; ++i) mark[i] = PayloadOffsetMark[i];
    }
};
static_assert(sizeof(PayloadOffsetRecord) == 16, "the tool finds and sets the record as 16 bytes");

// The size of Uninstall.exe as this build makes it, for the tests that look at the built
// program; the build reports the program's size and says so when it differs. No reader relies
// on it: each finds where the program ends, and its log begins, from the program's own
// headers (format/program_end.h), so that the uninstaller may grow in whole 512-byte sectors.
// The uninstallers made before it were 6656 bytes long.
constexpr uint32_t UninstallerImageSize = 22528;

// Initial size of the buffer the uninstall log is built in (it grows when needed).
constexpr uint32_t LogCapacity = 524288;

// Every path and formatted text buffer: 259 characters and a terminator.
constexpr size_t PathBufferSize = 260;

// A buffer for a name of up to PathBufferSize - 1 UTF-16 units in UTF-8 (the programs' form):
// at most three bytes a unit (a pair of units is four bytes), and the terminator.
constexpr size_t NameBufferSize = 3 * (PathBufferSize - 1) + 1;

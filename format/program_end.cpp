// The end of a program in its file (see program_end.h). The fields are read at their offsets
// in the PE format (the DOS header, the signature and file header at e_lfanew, the section
// table behind the optional header), each only after the room for it has been checked.
#include "format/program_end.h"

namespace {

constexpr size_t DosHeaderSize = 0x40;
constexpr uint16_t DosSignature = 0x5A4D;     // "MZ"
constexpr size_t NewHeaderOffsetAt = 0x3C;    // e_lfanew: where the PE signature is
constexpr uint32_t PeSignature = 0x00004550;  // "PE\0\0"
// From the signature on: the file header's NumberOfSections and SizeOfOptionalHeader, and the
// optional header behind the signature and the file header.
constexpr size_t SectionCountAt = 4 + 2;
constexpr size_t OptionalHeaderSizeAt = 4 + 16;
constexpr size_t OptionalHeaderAt = 4 + 20;
// One section header: SizeOfRawData, then PointerToRawData.
constexpr size_t SectionHeaderSize = 40;
constexpr size_t RawSizeAt = 16;
constexpr size_t RawPointerAt = 20;

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

}  // namespace

bool FindProgramEnd(const uint8_t* file, size_t size, size_t* end) {
    if (size < DosHeaderSize || Le16(file) != DosSignature) return false;
    // Each part is compared with the room left behind it, so that no sum can wrap.
    size_t pe = Le32(file + NewHeaderOffsetAt);
    if (pe > size || size - pe < OptionalHeaderAt || Le32(file + pe) != PeSignature) return false;
    size_t count = Le16(file + pe + SectionCountAt);
    size_t optionalSize = Le16(file + pe + OptionalHeaderSizeAt);
    if (count == 0 || size - pe - OptionalHeaderAt < optionalSize) return false;
    size_t table = pe + OptionalHeaderAt + optionalSize;
    if ((size - table) / SectionHeaderSize < count) return false;
    size_t headersEnd = table + count * SectionHeaderSize;

    size_t last = 0;
    for (size_t at = table; at < headersEnd; at += SectionHeaderSize) {
        size_t rawSize = Le32(file + at + RawSizeAt);
        size_t rawPointer = Le32(file + at + RawPointerAt);
        // A section of zero-filled memory only has no bytes in the file.
        if (rawSize == 0) continue;
        if (rawPointer < headersEnd || rawPointer > size || size - rawPointer < rawSize) return false;
        if (rawPointer + rawSize > last) last = rawPointer + rawSize;
    }
    if (last == 0) return false;
    *end = last;
    return true;
}

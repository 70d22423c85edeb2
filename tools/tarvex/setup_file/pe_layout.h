// A 32-bit Windows program's headers as the tool reads them: where its sections lie in the file
// and in memory, which of them holds the resources. The setup program's linker script puts
// the resource section last, in the file and in memory, so that the tool can rewrite it
// (pe/pe_resources.h) and find the payload offset record in the sections before it (payload.h).
#pragma once
#include <stdint.h>

#include <vector>

#include "tools/tarvex/common/error.h"

// The fields of the headers at their offsets: the MS-DOS header, then (at the offset it names)
// the PE signature and the COFF file header, the PE32 optional header with its data
// directories, and the section table behind it.
namespace pe_field {
constexpr uint32_t DosHeaderSize = 64;
constexpr uint32_t DosPeHeaderOffset = 60;  // e_lfanew: the file offset of the PE signature
constexpr uint32_t PeSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t CoffNumberOfSections = 4 + 2;  // from the signature
constexpr uint32_t CoffSizeOfOptionalHeader = 4 + 16;
constexpr uint32_t OptionalHeaderStart = 4 + 20;  // behind the signature and the file header
constexpr uint32_t OptMagic = 0;
constexpr uint16_t OptMagicPe32 = 0x10b;
constexpr uint32_t OptSizeOfInitializedData = 8;
constexpr uint32_t OptSectionAlignment = 32;
constexpr uint32_t OptFileAlignment = 36;
constexpr uint32_t OptSizeOfImage = 56;
constexpr uint32_t OptCheckSum = 64;
constexpr uint32_t OptNumberOfRvaAndSizes = 92;
constexpr uint32_t OptDataDirectories = 96;
constexpr uint32_t DataDirectorySize = 8;  // a directory's RVA, then its size
constexpr uint32_t ResourceDirectoryIndex = 2;
constexpr uint32_t OptResourceDirectoryRva = OptDataDirectories + ResourceDirectoryIndex * DataDirectorySize;
constexpr uint32_t OptResourceDirectorySize = OptResourceDirectoryRva + 4;
constexpr uint32_t SectionHeaderSize = 40;
constexpr uint32_t SectionVirtualSize = 8;
constexpr uint32_t SectionVirtualAddress = 12;
constexpr uint32_t SectionSizeOfRawData = 16;
constexpr uint32_t SectionPointerToRawData = 20;
}  // namespace pe_field

// The parts of a program that the resource writer and the record search read and change.
struct PeLayout {
    uint32_t peHeader = 0;        // file offset of "PE\0\0"
    uint32_t optionalHeader = 0;  // file offset of the optional header
    uint32_t sectionTable = 0;    // file offset of the first section header
    uint16_t sectionCount = 0;
    uint32_t sectionAlignment = 0, fileAlignment = 0;
    uint32_t imageEnd = 0;        // file offset just behind the last section's data
    uint32_t resourceSection = 0; // file offset of the resource section's header
    uint32_t resourceRva = 0, resourceFileOffset = 0, resourceRawSize = 0, resourceVirtualSize = 0;
};

// The layout of a 32-bit program (PE32, "MZ" and "PE\0\0" signatures); an error for anything
// else (BadSetupProgram), and for a program whose resource section (the one the resource
// directory names) is not its last.
Expected<PeLayout> ReadPeLayout(const std::vector<uint8_t>& file);

// A program's headers (see pe_layout.h).
#include "tools/tarvex/setup_file/pe_layout.h"

#include <algorithm>
#include <string>

#include "tools/tarvex/common/le_bytes.h"

using namespace pe_field;

namespace {

// Gives each refusal below the one kind BadSetupProgram, so callers can tell the causes apart only
// by the text.
ToolError Bad(const std::string& why) { return {ErrorKind::BadSetupProgram, why}; }

}  // namespace

Expected<PeLayout> ReadPeLayout(const std::vector<uint8_t>& f) {
    PeLayout pe;
    // The size test must come first: it covers both signature bytes and the four-byte field at
    // offset 60 read next.
    if (f.size() < DosHeaderSize || f[0] != 'M' || f[1] != 'Z') return Bad("the setup program is not a Windows program");
    pe.peHeader = Get32(&f[DosPeHeaderOffset]);
    // Added in 64 bits because the offset comes from the file: 0xFFFFFFF0 + 24 would wrap to 8 in
    // 32 bits and pass.
    if (uint64_t(pe.peHeader) + OptionalHeaderStart > f.size() || Get32(&f[pe.peHeader]) != PeSignature)
        return Bad("the setup program is not a Windows program (no PE header)");
    pe.sectionCount = Get16(&f[pe.peHeader + CoffNumberOfSections]);
    uint32_t optionalSize = Get16(&f[pe.peHeader + CoffSizeOfOptionalHeader]);
    pe.optionalHeader = pe.peHeader + OptionalHeaderStart;
    pe.sectionTable = pe.optionalHeader + optionalSize;
    // The optional header must reach past the resource directory entry, 112 + 8 = 120 bytes. With
    // the section table inside the file too, the fixed offsets read below need no further tests.
    if (optionalSize < OptResourceDirectoryRva + DataDirectorySize ||
        uint64_t(pe.sectionTable) + uint64_t(SectionHeaderSize) * pe.sectionCount > f.size() ||
        Get16(&f[pe.optionalHeader + OptMagic]) != OptMagicPe32)
        return Bad("the setup program is not a 32-bit Windows program");
    const uint8_t* o = &f[pe.optionalHeader];
    pe.sectionAlignment = Get32(o + OptSectionAlignment);
    pe.fileAlignment = Get32(o + OptFileAlignment);
    // The resource directory has index 2, so at least three directories must be declared.
    if (Get32(o + OptNumberOfRvaAndSizes) <= ResourceDirectoryIndex || pe.fileAlignment == 0 || pe.sectionAlignment == 0)
        return Bad("the setup program has no resource directory");
    uint32_t resourceRva = Get32(o + OptResourceDirectoryRva);
    uint32_t lastRva = 0, lastFile = 0;
    bool found = false;
    for (uint16_t i = 0; i < pe.sectionCount; ++i) {
        uint32_t header = pe.sectionTable + SectionHeaderSize * i;
        const uint8_t* s = &f[header];
        uint32_t vsize = Get32(s + SectionVirtualSize), rva = Get32(s + SectionVirtualAddress);
        uint32_t raw = Get32(s + SectionSizeOfRawData), ptr = Get32(s + SectionPointerToRawData);
        // Tested for every section, not just the resource one, because FindPayloadOffsetField
        // searches the others' data without a bounds test of its own.
        if (uint64_t(ptr) + raw > f.size()) return Bad("the setup program is cut short");
        // A maximum, since the headers need not be in file order. ReadSignature uses it to refuse
        // a certificate table that begins inside the program.
        pe.imageEnd = std::max(pe.imageEnd, ptr + raw);
        lastRva = std::max(lastRva, rva);
        lastFile = std::max(lastFile, ptr);
        // The directory must begin exactly at the section's start. An address of 0 means no
        // directory and must not match a section at 0.
        if (rva == resourceRva && resourceRva) {
            found = true;
            pe.resourceSection = header;
            pe.resourceRva = rva;
            pe.resourceFileOffset = ptr;
            pe.resourceRawSize = raw;
            pe.resourceVirtualSize = vsize;
        }
    }
    if (!found) return Bad("the setup program has no resource section");
    // Both orders count: with resources at address 0x5000 and another section at 0x6000, lastRva
    // is 0x6000 and the program is refused.
    if (pe.resourceRva != lastRva || pe.resourceFileOffset != lastFile)
        return Bad("the setup program's resource section is not its last section");
    return pe;
}


// The resource section of a 32-bit Windows program, read and written by the tool itself: the
// vendor's machine has no Windows toolchain, so `tarvex build` rewrites the setup program's
// resources (splash, icons, the wizard's brand text, the version resource) in place.
//
// A program is taken apart into the bytes before its resource section and the resource tree;
// the tree is changed as a table and written back as a new section at the same address, and
// the headers that describe the section (its sizes, SizeOfInitializedData, SizeOfImage, the
// resource data directory, the checksum) are set to match. The resource section must be the
// program's last section, in the file and in memory, as the setup program's linker script puts it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/tarvex/common/error.h"
#include "tools/tarvex/setup_file/pe_layout.h"

// Standard resource types.
constexpr uint16_t ResourceTypeIcon = 3;
constexpr uint16_t ResourceTypeBitmap = 2;
constexpr uint16_t ResourceTypeDialog = 5;
constexpr uint16_t ResourceTypeGroupIcon = 14;
constexpr uint16_t ResourceTypeVersion = 16;
constexpr uint16_t ResourceTypeManifest = 24;
constexpr uint16_t LanguageEnglishUs = 1033;

// A resource type or name: a number, or a string (UTF-16, as the tree stores it; a resource
// compiler upper-cases string names).
struct ResourceName {
    bool isString = false;
    uint16_t id = 0;
    std::u16string text;

    static ResourceName Id(uint16_t id) { return {false, id, {}}; }
    static ResourceName Text(const std::u16string& text) { return {true, 0, text}; }
    bool operator==(const ResourceName& o) const {
        return isString == o.isString && (isString ? text == o.text : id == o.id);
    }
    // The tree's order: string names first (ordinal order of their UTF-16 units), then ids.
    bool operator<(const ResourceName& o) const {
        if (isString != o.isString) return isString;
        return isString ? text < o.text : id < o.id;
    }
};

struct Resource {
    ResourceName type;
    ResourceName name;
    uint16_t language = LanguageEnglishUs;
    uint32_t codePage = 0;
    std::vector<uint8_t> data;
};

// Every resource of a tree, one entry per type/name/language leaf.
struct ResourceTable {
    std::vector<Resource> resources;

    Resource* Find(const ResourceName& type, const ResourceName& name);
    const Resource* Find(const ResourceName& type, const ResourceName& name) const;
    // Puts a resource in, in the place of one with the same type, name and language.
    void Put(Resource resource);
    // Takes out every resource of a type.
    void RemoveType(const ResourceName& type);
};

// Reads a resource tree from a section's bytes; sectionRva is the section's address in memory,
// against which the data entries' addresses are taken. BadSetupProgram when a directory, name
// or data entry runs outside the section, or the tree loops or is deeper than three levels.
Expected<ResourceTable> ReadResourceTree(const uint8_t* section, size_t size, uint32_t sectionRva);

// The section bytes of a tree (not padded to the file alignment), for a section at sectionRva.
// The entries are sorted as Windows looks them up; every data block starts at a multiple of 8.
// BadSetupProgram when the tree would reach past the 32-bit address space.
Expected<std::vector<uint8_t>> WriteResourceTree(const ResourceTable& table, uint32_t sectionRva);

// The tree of a program's resource section.
Expected<ResourceTable> ReadProgramResources(const std::vector<uint8_t>& file);

// The program (its bytes up to imageEnd; anything behind it is left off) with its resource
// section replaced by the table's tree, and its headers and checksum set to match;
// BadSetupProgram when a size or address of the new section does not fit its 32-bit field.
Expected<std::vector<uint8_t>> ReplaceProgramResources(const std::vector<uint8_t>& file, const ResourceTable& table);

// The PE checksum of a program's bytes, as the linker and Windows compute it: 16-bit sums with
// the carry folded in, the checksum field itself left out, plus the length.
uint32_t PeChecksum(const std::vector<uint8_t>& file, uint32_t checksumOffset);

// File offset of the optional header's CheckSum field.
uint32_t ChecksumOffset(const PeLayout& pe);

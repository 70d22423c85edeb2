// The resource section writer (see pe_resources.h).
#include "tools/tarvex/pe/pe_resources.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/tarvex/common/le_bytes.h"

namespace {

// The fields of a 32-bit program's headers that the writer reads and sets, at their offsets:
// the MS-DOS header, then (at the offset it names) the PE signature and the COFF file header,
// the PE32 optional header with its data directories, and the section table behind it.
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

uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

ToolError Bad(const std::string& why) { return {ErrorKind::BadSetupProgram, why}; }

// The records of a resource tree and their fields: a directory (its entry counts, then its
// entries), an entry (a name or id, then a directory or data entry), a data entry.
constexpr uint32_t DirectorySize = 16, EntrySize = 8, DataEntrySize = 16;
constexpr uint32_t DirectoryNamedEntries = 12, DirectoryIdEntries = 14;
constexpr uint32_t EntryName = 0, EntryTarget = 4;
constexpr uint32_t DataRva = 0, DataSize = 4, DataCodePage = 8;
constexpr uint32_t HighBit = 0x80000000u;  // in a name: a string's offset; in a target: a directory's
// A tree with more leaves than this is not a program's.
constexpr size_t MaxLeaves = 65536;

class TreeReader {
public:
    TreeReader(const uint8_t* s, size_t n, uint32_t rva) : s_(s), n_(n), rva_(rva) {}

    bool Directory(uint32_t at, int level, Resource partial, ResourceTable* out) {
        if (!Has(at, DirectorySize) || !seen_.insert(at).second) return false;
        uint32_t count = uint32_t(Get16(s_ + at + DirectoryNamedEntries)) + Get16(s_ + at + DirectoryIdEntries);
        if (!Has(at + DirectorySize, uint64_t(count) * EntrySize)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = s_ + at + DirectorySize + i * EntrySize;
            uint32_t name = Get32(e + EntryName), target = Get32(e + EntryTarget);
            ResourceName rn;
            if (name & HighBit) {
                uint32_t o = name & ~HighBit;
                if (!Has(o, 2)) return false;
                uint32_t len = Get16(s_ + o);
                if (!Has(o + 2, uint64_t(len) * 2)) return false;
                rn.isString = true;
                for (uint32_t k = 0; k < len; ++k) rn.text.push_back(char16_t(Get16(s_ + o + 2 + 2 * k)));
            } else {
                rn.id = uint16_t(name);
            }
            Resource r = partial;
            if (level == 0) r.type = rn;
            else if (level == 1) r.name = rn;
            else r.language = rn.id;
            if (target & HighBit) {
                if (level >= 2) return false;
                if (!Directory(target & ~HighBit, level + 1, r, out)) return false;
            } else {
                if (level != 2 || !Has(target, DataEntrySize)) return false;
                uint32_t dataRva = Get32(s_ + target + DataRva), size = Get32(s_ + target + DataSize);
                r.codePage = Get32(s_ + target + DataCodePage);
                if (dataRva < rva_ || !Has(dataRva - rva_, size)) return false;
                r.data.assign(s_ + (dataRva - rva_), s_ + (dataRva - rva_) + size);
                if (out->resources.size() >= MaxLeaves) return false;
                out->resources.push_back(std::move(r));
            }
        }
        return true;
    }

private:
    bool Has(uint64_t at, uint64_t size) const { return at <= n_ && size <= n_ - at; }
    const uint8_t* s_;
    size_t n_;
    uint32_t rva_;
    std::set<uint32_t> seen_;
};


}  // namespace

Resource* ResourceTable::Find(const ResourceName& type, const ResourceName& name) {
    for (Resource& r : resources)
        if (r.type == type && r.name == name) return &r;
    return nullptr;
}

const Resource* ResourceTable::Find(const ResourceName& type, const ResourceName& name) const {
    return const_cast<ResourceTable*>(this)->Find(type, name);
}

void ResourceTable::Put(Resource resource) {
    for (Resource& r : resources)
        if (r.type == resource.type && r.name == resource.name && r.language == resource.language) {
            r = std::move(resource);
            return;
        }
    resources.push_back(std::move(resource));
}

void ResourceTable::RemoveType(const ResourceName& type) {
    resources.erase(std::remove_if(resources.begin(), resources.end(), [&](const Resource& r) { return r.type == type; }),
                    resources.end());
}

Expected<ResourceTable> ReadResourceTree(const uint8_t* section, size_t size, uint32_t sectionRva) {
    ResourceTable table;
    TreeReader reader(section, size, sectionRva);
    if (!reader.Directory(0, 0, Resource{}, &table))
        return Bad("the setup program's resource section is damaged");
    return table;
}

std::vector<uint8_t> WriteResourceTree(const ResourceTable& table, uint32_t sectionRva) {
    // The tree as nested sorted maps: type -> name -> language -> resource.
    using Languages = std::map<uint16_t, const Resource*>;
    using Names = std::map<ResourceName, Languages>;
    std::map<ResourceName, Names> tree;
    for (const Resource& r : table.resources) tree[r.type][r.name][r.language] = &r;

    // Where each part goes: the directories (each followed by its entries) level by level, then
    // the name strings, then the data entries, then the data.
    auto directoryBytes = [](size_t entries) { return DirectorySize + uint32_t(entries) * EntrySize; };
    uint32_t at = directoryBytes(tree.size());
    std::map<const Names*, uint32_t> nameDirs;
    std::map<const Languages*, uint32_t> languageDirs;
    for (const auto& [type, names] : tree) {
        nameDirs[&names] = at;
        at += directoryBytes(names.size());
    }
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names) {
            languageDirs[&languages] = at;
            at += directoryBytes(languages.size());
        }
    std::map<std::u16string, uint32_t> strings;
    for (const auto& [type, names] : tree) {
        if (type.isString) strings.emplace(type.text, 0);
        for (const auto& [name, languages] : names)
            if (name.isString) strings.emplace(name.text, 0);
    }
    for (auto& [text, offset] : strings) {
        offset = at;
        at += 2 + uint32_t(text.size()) * 2;
    }
    at = AlignUp(at, 4);
    uint32_t dataEntries = at;
    at += uint32_t(table.resources.size()) * DataEntrySize;

    std::vector<uint8_t> out;
    auto directory = [&](size_t named, size_t ids) {
        Put32(out, 0);  // characteristics
        Put32(out, 0);  // time stamp: none, so that the same input gives the same file
        Put32(out, 0);  // version
        Put16(out, uint32_t(named));
        Put16(out, uint32_t(ids));
    };
    auto nameField = [&](const ResourceName& n) { return n.isString ? (strings[n.text] | HighBit) : n.id; };
    auto countNamed = [](const auto& m) {
        size_t k = 0;
        for (const auto& entry : m) k += entry.first.isString;
        return k;
    };

    directory(countNamed(tree), tree.size() - countNamed(tree));
    for (const auto& [type, names] : tree) {
        Put32(out, nameField(type));
        Put32(out, nameDirs[&names] | HighBit);
    }
    for (const auto& [type, names] : tree) {
        directory(countNamed(names), names.size() - countNamed(names));
        for (const auto& [name, languages] : names) {
            Put32(out, nameField(name));
            Put32(out, languageDirs[&languages] | HighBit);
        }
    }
    uint32_t leaf = 0;
    std::vector<const Resource*> order;
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names) {
            directory(0, languages.size());
            for (const auto& [language, resource] : languages) {
                Put32(out, language);
                Put32(out, dataEntries + leaf++ * DataEntrySize);
                order.push_back(resource);
            }
        }
    for (const auto& [text, offset] : strings) {
        Put16(out, uint32_t(text.size()));
        for (char16_t c : text) Put16(out, c);
    }
    out.resize(dataEntries, 0);
    uint32_t data = AlignUp(dataEntries + uint32_t(order.size()) * DataEntrySize, 8);
    for (const Resource* r : order) {
        Put32(out, sectionRva + data);            // DataRva
        Put32(out, uint32_t(r->data.size()));    // DataSize
        Put32(out, r->codePage);                 // DataCodePage
        Put32(out, 0);                           // reserved
        data = AlignUp(data + uint32_t(r->data.size()), 8);
    }
    for (const Resource* r : order) {
        out.resize(AlignUp(uint32_t(out.size()), 8), 0);
        out.insert(out.end(), r->data.begin(), r->data.end());
    }
    return out;
}

Expected<PeLayout> ReadPeLayout(const std::vector<uint8_t>& f) {
    PeLayout pe;
    if (f.size() < DosHeaderSize || f[0] != 'M' || f[1] != 'Z') return Bad("the setup program is not a Windows program");
    pe.peHeader = Get32(&f[DosPeHeaderOffset]);
    if (uint64_t(pe.peHeader) + OptionalHeaderStart > f.size() || Get32(&f[pe.peHeader]) != PeSignature)
        return Bad("the setup program is not a Windows program (no PE header)");
    pe.sectionCount = Get16(&f[pe.peHeader + CoffNumberOfSections]);
    uint32_t optionalSize = Get16(&f[pe.peHeader + CoffSizeOfOptionalHeader]);
    pe.optionalHeader = pe.peHeader + OptionalHeaderStart;
    pe.sectionTable = pe.optionalHeader + optionalSize;
    if (optionalSize < OptResourceDirectoryRva + DataDirectorySize ||
        uint64_t(pe.sectionTable) + uint64_t(SectionHeaderSize) * pe.sectionCount > f.size() ||
        Get16(&f[pe.optionalHeader + OptMagic]) != OptMagicPe32)
        return Bad("the setup program is not a 32-bit Windows program");
    const uint8_t* o = &f[pe.optionalHeader];
    pe.sectionAlignment = Get32(o + OptSectionAlignment);
    pe.fileAlignment = Get32(o + OptFileAlignment);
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
        if (uint64_t(ptr) + raw > f.size()) return Bad("the setup program is cut short");
        pe.imageEnd = std::max(pe.imageEnd, ptr + raw);
        lastRva = std::max(lastRva, rva);
        lastFile = std::max(lastFile, ptr);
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
    if (pe.resourceRva != lastRva || pe.resourceFileOffset != lastFile)
        return Bad("the setup program's resource section is not its last section");
    return pe;
}

Expected<ResourceTable> ReadProgramResources(const std::vector<uint8_t>& file) {
    Expected<PeLayout> pe = ReadPeLayout(file);
    if (!pe) return pe.Error();
    size_t size = std::min(pe->resourceRawSize, pe->resourceVirtualSize ? pe->resourceVirtualSize : pe->resourceRawSize);
    return ReadResourceTree(file.data() + pe->resourceFileOffset, size, pe->resourceRva);
}

uint32_t ChecksumOffset(const PeLayout& pe) { return pe.optionalHeader + OptCheckSum; }

uint32_t PeChecksum(const std::vector<uint8_t>& file, uint32_t checksumOffset) {
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i == checksumOffset || i == checksumOffset + 2) continue;
        uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum) + uint32_t(file.size());
}

Expected<std::vector<uint8_t>> ReplaceProgramResources(const std::vector<uint8_t>& file, const ResourceTable& table) {
    Expected<PeLayout> pe = ReadPeLayout(file);
    if (!pe) return pe.Error();
    std::vector<uint8_t> tree = WriteResourceTree(table, pe->resourceRva);
    uint32_t virtualSize = uint32_t(tree.size());
    uint32_t rawSize = AlignUp(virtualSize, pe->fileAlignment);
    std::vector<uint8_t> out(file.begin(), file.begin() + pe->resourceFileOffset);
    out.insert(out.end(), tree.begin(), tree.end());
    out.resize(size_t(pe->resourceFileOffset) + rawSize, 0);

    uint8_t* s = &out[pe->resourceSection];
    Set32(s + SectionVirtualSize, virtualSize);
    Set32(s + SectionSizeOfRawData, rawSize);
    uint8_t* o = &out[pe->optionalHeader];
    Set32(o + OptSizeOfInitializedData, Get32(o + OptSizeOfInitializedData) - pe->resourceRawSize + rawSize);
    Set32(o + OptSizeOfImage, AlignUp(pe->resourceRva + virtualSize, pe->sectionAlignment));
    Set32(o + OptResourceDirectoryRva, pe->resourceRva);
    Set32(o + OptResourceDirectorySize, virtualSize);
    Set32(&out[ChecksumOffset(*pe)], PeChecksum(out, ChecksumOffset(*pe)));
    return out;
}

// The resource section writer (see pe_resources.h).
#include "tools/tarvex/pe_resources.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/tarvex/le_bytes.h"

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Set32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Rounds v up to a multiple of a, leaving exact multiples alone: AlignUp(13, 8) is 20 / 8 * 8 =
// 16. a must not be 0, so ReadPeLayout refuses a file that gives a zero alignment.
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

ToolError Bad(const std::string& why) { return {ErrorKind::BadSetupProgram, why}; }

// Sizes of the records of a resource tree.
constexpr uint32_t DirectorySize = 16, EntrySize = 8, DataEntrySize = 16;
// In an entry's first field this bit marks the offset of a name string instead of an id; in the
// second, a subdirectory instead of a data entry. The remaining 31 bits are then an offset from
// the section's start.
constexpr uint32_t HighBit = 0x80000000u;
// A tree with more leaves than this is not a program's.
constexpr size_t MaxLeaves = 65536;

// Walks the type, name and language directories of a resource section and appends one Resource for
// each leaf. The section's bytes are borrowed and must outlive the reader. Because seen_ is not
// cleared, one reader serves one tree.
class TreeReader {
public:
    TreeReader(const uint8_t* s, size_t n, uint32_t rva) : s_(s), n_(n), rva_(rva) {}

    // Level 0 fills in the type, level 1 the name and level 2 the language. partial carries what
    // the levels above have set, and each entry works on its own copy. On false, out may already
    // hold some leaves, so the caller must drop it.
    bool Directory(uint32_t at, int level, Resource partial, ResourceTable* out) {
        // An offset met a second time fails the tree, so entries that share a directory or point
        // back to one cannot multiply the work.
        if (!Has(at, DirectorySize) || !seen_.insert(at).second) return false;
        // Named and id entries have separate counts but form one array: 2 named and 3 ids make 5
        // entries, 40 bytes.
        uint32_t count = uint32_t(Get16(s_ + at + 12)) + Get16(s_ + at + 14);
        if (!Has(at + DirectorySize, uint64_t(count) * EntrySize)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = s_ + at + DirectorySize + i * EntrySize;
            uint32_t name = Get32(e), target = Get32(e + 4);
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
                // The language level is the last; refusing a directory below it keeps the
                // recursion three levels deep.
                if (level >= 2) return false;
                if (!Directory(target & ~HighBit, level + 1, r, out)) return false;
            } else {
                if (level != 2 || !Has(target, DataEntrySize)) return false;
                uint32_t dataRva = Get32(s_ + target), size = Get32(s_ + target + 4);
                r.codePage = Get32(s_ + target + 8);
                // Data entries hold addresses (RVAs), not section offsets. The comparison comes
                // first because the subtraction is unsigned and would wrap for data placed before
                // the section.
                if (dataRva < rva_ || !Has(dataRva - rva_, size)) return false;
                r.data.assign(s_ + (dataRva - rva_), s_ + (dataRva - rva_) + size);
                if (out->resources.size() >= MaxLeaves) return false;
                out->resources.push_back(std::move(r));
            }
        }
        return true;
    }

private:
    // Compares size with what is left instead of adding it to at, so no sum can overflow. With n_
    // at 100, offset 96 allows 4 bytes and offset 100 allows none.
    bool Has(uint64_t at, uint64_t size) const { return at <= n_ && size <= n_ - at; }
    const uint8_t* s_;
    size_t n_;
    uint32_t rva_;
    std::set<uint32_t> seen_;
};


}  // namespace

// Gives the first match whatever its language. The pointer goes into resources, so adding or
// removing resources can invalidate it.
Resource* ResourceTable::Find(const ResourceName& type, const ResourceName& name) {
    for (Resource& r : resources)
        if (r.type == type && r.name == name) return &r;
    return nullptr;
}

const Resource* ResourceTable::Find(const ResourceName& type, const ResourceName& name) const {
    return const_cast<ResourceTable*>(this)->Find(type, name);
}

// Replaces only when type, name and language all agree; the same name in another language is added
// beside the first.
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

// Works in two passes: the first gives each part its offset, the second writes the bytes in that
// same order. Both must change together, since nothing compares the offsets with where the bytes
// land. ResourceName's ordering must put strings before ids, as the directory headers count them
// in that order.
std::vector<uint8_t> WriteResourceTree(const ResourceTable& table, uint32_t sectionRva) {
    // The tree as nested sorted maps: type -> name -> language -> resource.
    using Languages = std::map<uint16_t, const Resource*>;
    using Names = std::map<ResourceName, Languages>;
    std::map<ResourceName, Names> tree;
    // The maps point into table rather than copying it. Of two resources with the same type, name
    // and language, the later one is written.
    for (const Resource& r : table.resources) tree[r.type][r.name][r.language] = &r;

    // Where each part goes: the directories (each followed by its entries) level by level, then
    // the name strings, then the data entries, then the data.
    auto directoryBytes = [](size_t entries) { return DirectorySize + uint32_t(entries) * EntrySize; };
    // With two types the root takes 16 + 2 * 8 = 32 bytes, so the first name directory starts at
    // 32.
    uint32_t at = directoryBytes(tree.size());
    // Keyed by the address of the inner map, which std::map keeps in place as long as its node
    // exists.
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
    // A text used by several types or names is stored once, and their entries share its offset.
    std::map<std::u16string, uint32_t> strings;
    for (const auto& [type, names] : tree) {
        if (type.isString) strings.emplace(type.text, 0);
        for (const auto& [name, languages] : names)
            if (name.isString) strings.emplace(name.text, 0);
    }
    for (auto& [text, offset] : strings) {
        offset = at;
        // A 16-bit length, then the characters with no terminator: a four-letter name takes 10
        // bytes.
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
    // Numbers the data entries in the order resources are pushed to order, so entry k describes
    // order[k].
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
    // Fills the gap that aligning the data entries to 4 left behind the strings.
    out.resize(dataEntries, 0);
    // Works out where each resource's data will start; the last loop must round in the same way.
    // With dataEntries at 204 and three resources, 204 + 48 = 252 gives 256; if the first holds 13
    // bytes, it ends at 269 and the second starts at 272.
    uint32_t data = AlignUp(dataEntries + uint32_t(order.size()) * DataEntrySize, 8);
    for (const Resource* r : order) {
        Put32(out, sectionRva + data);
        Put32(out, uint32_t(r->data.size()));
        Put32(out, r->codePage);
        Put32(out, 0);
        data = AlignUp(data + uint32_t(r->data.size()), 8);
    }
    for (const Resource* r : order) {
        out.resize(AlignUp(uint32_t(out.size()), 8), 0);
        out.insert(out.end(), r->data.begin(), r->data.end());
    }
    return out;
}

// Finds the headers and the resource section of a 32-bit program, checking the file's length
// before each part is read. The resource section must come last, both in memory and in the file,
// so that it can change size without moving another section.
Expected<PeLayout> ReadPeLayout(const std::vector<uint8_t>& f) {
    PeLayout pe;
    if (f.size() < 64 || f[0] != 'M' || f[1] != 'Z') return Bad("the setup program is not a Windows program");
    pe.peHeader = Get32(&f[60]);
    // The 24 bytes are the 4-byte signature "PE" with two zeros and the 20-byte file header. The
    // sum is made in 64 bits so that a huge offset cannot wrap.
    if (uint64_t(pe.peHeader) + 24 > f.size() || Get32(&f[pe.peHeader]) != 0x00004550)
        return Bad("the setup program is not a Windows program (no PE header)");
    pe.sectionCount = Get16(&f[pe.peHeader + 6]);
    uint32_t optionalSize = Get16(&f[pe.peHeader + 20]);
    pe.optionalHeader = pe.peHeader + 24;
    pe.sectionTable = pe.optionalHeader + optionalSize;
    // In a 32-bit optional header the data directories start at 96, with 8 bytes each, and the
    // resource directory is the third: at least 120 bytes are needed. The magic 0x10b is tested
    // because the 64-bit header places them elsewhere.
    if (optionalSize < 96 + 8 * 3 || uint64_t(pe.sectionTable) + 40ull * pe.sectionCount > f.size() ||
        Get16(&f[pe.optionalHeader]) != 0x10b)
        return Bad("the setup program is not a 32-bit Windows program");
    const uint8_t* o = &f[pe.optionalHeader];
    pe.sectionAlignment = Get32(o + 32);
    pe.fileAlignment = Get32(o + 36);
    if (Get32(o + 92) < 3 || pe.fileAlignment == 0 || pe.sectionAlignment == 0)
        return Bad("the setup program has no resource directory");
    uint32_t resourceRva = Get32(o + 96 + 16);
    uint32_t lastRva = 0, lastFile = 0;
    bool found = false;
    for (uint16_t i = 0; i < pe.sectionCount; ++i) {
        const uint8_t* s = &f[pe.sectionTable + 40u * i];
        uint32_t vsize = Get32(s + 8), rva = Get32(s + 12), raw = Get32(s + 16), ptr = Get32(s + 20);
        if (uint64_t(ptr) + raw > f.size()) return Bad("the setup program is cut short");
        pe.imageEnd = std::max(pe.imageEnd, ptr + raw);
        lastRva = std::max(lastRva, rva);
        lastFile = std::max(lastFile, ptr);
        // An address of 0 means there is no resource directory, so it must not match a section
        // that also gives 0.
        if (rva == resourceRva && resourceRva) {
            found = true;
            pe.resourceSection = pe.sectionTable + 40u * i;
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
    // The raw size includes padding and the virtual size can exceed what the file holds, so the
    // smaller counts: raw 0x600 and virtual 0x4A4 give 0x4A4. A virtual size of 0 falls back to
    // the raw size.
    size_t size = std::min(pe->resourceRawSize, pe->resourceVirtualSize ? pe->resourceVirtualSize : pe->resourceRawSize);
    return ReadResourceTree(file.data() + pe->resourceFileOffset, size, pe->resourceRva);
}

// Adds the file up as little-endian 16-bit words, leaving out the checksum's own four bytes, then
// adds the file's length. checksumOffset must be even, as i moves in steps of 2. An odd last byte
// counts as a word's low half.
uint32_t PeChecksum(const std::vector<uint8_t>& file, uint32_t checksumOffset) {
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i == checksumOffset || i == checksumOffset + 2) continue;
        uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
        sum += word;
        // Folds the carry back in: 0xFFFF + 3 = 0x10002 becomes 2 + 1 = 3.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum) + uint32_t(file.size());
}

// Copies the program up to its resource section, writes the new tree there and corrects the
// headers. Bytes that followed the old section in the file are not carried over.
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
    Set32(s + 8, virtualSize);
    Set32(s + 16, rawSize);
    uint8_t* o = &out[pe->optionalHeader];
    // Swaps the old raw size for the new one; unsigned arithmetic gives the right total when the
    // section shrinks too.
    Set32(o + 8, Get32(o + 8) - pe->resourceRawSize + rawSize);                       // SizeOfInitializedData
    // The section is last in memory, so its end is the image's end: 0x5000 + 0x1234 = 0x6234,
    // rounded to 0x7000 with an alignment of 0x1000.
    Set32(o + 56, AlignUp(pe->resourceRva + virtualSize, pe->sectionAlignment));      // SizeOfImage
    Set32(o + 96 + 16, pe->resourceRva);                                              // resource directory
    Set32(o + 96 + 20, virtualSize);
    // Must stay the last change, because the checksum covers the header fields set above.
    Set32(&out[ChecksumOffset(*pe)], PeChecksum(out, ChecksumOffset(*pe)));
    return out;
}

// The resource section writer (see pe_resources.h).
#include "tools/tarvex/pe/pe_resources.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/tarvex/common/le_bytes.h"

using namespace pe_field;

namespace {

// Rounds v up to a multiple of a, which must not be 0: 0x1201 with 0x200 gives 0x1400. The sum can
// wrap near the top of 32 bits, so the writers below check their sizes in 64 bits first.
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }
uint64_t AlignUp64(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }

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

// Walks a tree from its root down through type, name and language, and copies each leaf into the
// table. Directory, string and data entry offsets count from the section's start, but a data entry
// gives its data as an address in memory, hence rva_.
class TreeReader {
public:
    TreeReader(const uint8_t* s, size_t n, uint32_t rva) : s_(s), n_(n), rva_(rva) {}

    // Reads the directory at this offset and, by recursion, all below it. partial carries the type
    // and name found on the way down; it is passed by value, so one branch cannot alter another's.
    // On false the table may already hold some leaves.
    bool Directory(uint32_t at, int level, Resource partial, ResourceTable* out) {
        // A directory may be visited once. That ends loops, and also refuses a tree in which two
        // entries share a directory.
        if (!Has(at, DirectorySize) || !seen_.insert(at).second) return false;
        uint32_t count = uint32_t(Get16(s_ + at + DirectoryNamedEntries)) + Get16(s_ + at + DirectoryIdEntries);
        // The entries are checked as one block, in 64 bits, before the first is read.
        if (!Has(at + DirectorySize, uint64_t(count) * EntrySize)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = s_ + at + DirectorySize + i * EntrySize;
            uint32_t name = Get32(e + EntryName), target = Get32(e + EntryTarget);
            ResourceName rn;
            if (name & HighBit) {
                // A string name is a 16-bit length in units and then the units, with no
                // terminator.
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
                // Languages are the last level, so the recursion never goes deeper than three
                // directories.
                if (level >= 2) return false;
                if (!Directory(target & ~HighBit, level + 1, r, out)) return false;
            } else {
                if (level != 2 || !Has(target, DataEntrySize)) return false;
                uint32_t dataRva = Get32(s_ + target + DataRva), size = Get32(s_ + target + DataSize);
                r.codePage = Get32(s_ + target + DataCodePage);
                // The order matters: an address below the section would wrap in the subtraction.
                // With the section at 0x5000, data at 0x50A0 lies at offset 0xA0.
                if (dataRva < rva_ || !Has(dataRva - rva_, size)) return false;
                r.data.assign(s_ + (dataRva - rva_), s_ + (dataRva - rva_) + size);
                if (out->resources.size() >= MaxLeaves) return false;
                out->resources.push_back(std::move(r));
            }
        }
        return true;
    }

private:
    // Written without at + size, which could overflow; the first test keeps n_ - at from wrapping.
    // With n_ = 100, at = 96 and size = 8, only 4 bytes are left and the answer is false.
    bool Has(uint64_t at, uint64_t size) const { return at <= n_ && size <= n_ - at; }
    const uint8_t* s_;
    size_t n_;
    uint32_t rva_;
    // Shared by the whole recursion, so a reader serves for one walk: a second call for the root
    // would return false.
    std::set<uint32_t> seen_;
};


}  // namespace

// Gives the first match in table order, whatever its language, or null. The pointer goes into the
// vector, so it must not be kept across Put or RemoveType.
Resource* ResourceTable::Find(const ResourceName& type, const ResourceName& name) {
    for (Resource& r : resources)
        if (r.type == type && r.name == name) return &r;
    return nullptr;
}

// The other Find changes nothing, so casting away const here only saves writing the search twice.
const Resource* ResourceTable::Find(const ResourceName& type, const ResourceName& name) const {
    return const_cast<ResourceTable*>(this)->Find(type, name);
}

// The language is part of the match: the same type and name in another language is added beside
// the existing resource, not put in its place.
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
    // The root is at offset 0, level 0. On failure the half-filled table is dropped and only the
    // error returned.
    if (!reader.Directory(0, 0, Resource{}, &table))
        return Bad("the setup program's resource section is damaged");
    return table;
}

// Works in two passes: the first gives every directory, string and data entry its offset, the
// second writes them in exactly that order. A change to the order or size of a part must be made
// in both, or the offsets point at the wrong bytes.
Expected<std::vector<uint8_t>> WriteResourceTree(const ResourceTable& table, uint32_t sectionRva) {
    // The tree as nested sorted maps: type -> name -> language -> resource.
    using Languages = std::map<uint16_t, const Resource*>;
    using Names = std::map<ResourceName, Languages>;
    std::map<ResourceName, Names> tree;
    // The tree only points at the table's resources. Of two with the same type, name and language,
    // the later one is written.
    for (const Resource& r : table.resources) tree[r.type][r.name][r.language] = &r;

    // Where each part goes: the directories (each followed by its entries) level by level, then
    // the name strings, then the data entries, then the data. An upper bound of the whole is
    // taken first, in 64 bits (each directory with its entries and names, each leaf with its
    // data entry and padding, and the root): once it ends inside the 32-bit address space, no
    // offset or address below can wrap.
    uint64_t whole = DirectorySize + 16;
    for (const auto& [type, names] : tree) {
        whole += DirectorySize + (EntrySize + 2 * uint64_t(2 + type.text.size())) * (1 + names.size());
        for (const auto& [name, languages] : names)
            whole += DirectorySize + (EntrySize + 2 * uint64_t(2 + name.text.size())) * (1 + languages.size());
    }
    for (const Resource& r : table.resources) whole += EntrySize + DataEntrySize + 8 + uint64_t(r.data.size());
    if (whole > uint64_t(0xFFFFFFFFu) - sectionRva)
        return Bad("the resources come to about " + std::to_string(whole) + " bytes, more than a 32-bit program's " +
                   "section can hold at its address");
    // Three entries make 16 + 3 * 8 = 40 bytes.
    auto directoryBytes = [](size_t entries) { return DirectorySize + uint32_t(entries) * EntrySize; };
    uint32_t at = directoryBytes(tree.size());
    // Directories are known by the address of their map inside the tree, which stays put because
    // the tree is not changed from here on.
    std::map<const Names*, uint32_t> nameDirs;
    std::map<const Languages*, uint32_t> languageDirs;
    // For two types with one name and one language each, the root takes 32 bytes, the name
    // directories start at 32 and 56, the language directories at 80 and 104, and the data entries
    // at 128.
    for (const auto& [type, names] : tree) {
        nameDirs[&names] = at;
        at += directoryBytes(names.size());
    }
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names) {
            languageDirs[&languages] = at;
            at += directoryBytes(languages.size());
        }
    // A text used by several types or names is stored once. The map also fixes the order in which
    // the strings are given offsets and later written.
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
    // A string can end at an even offset that is no multiple of 4, and the data entries need one.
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
    // The format wants a directory's string names ahead of its ids, with a count of each.
    // ResourceName's operator< already sorts the maps that way, so counting is enough.
    auto countNamed = [](const auto& m) {
        size_t k = 0;
        for (const auto& entry : m) k += entry.first.isString;
        return k;
    };

    directory(countNamed(tree), tree.size() - countNamed(tree));
    for (const auto& [type, names] : tree) {
        Put32(out, nameField(type));
        // The high bit marks the target as a directory; the language entries below leave it clear,
        // as theirs is a data entry.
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
                // The leaf's number is also its place in order, so the data entries must be
                // written in the sequence of order.
                Put32(out, dataEntries + leaf++ * DataEntrySize);
                order.push_back(resource);
            }
        }
    for (const auto& [text, offset] : strings) {
        Put16(out, uint32_t(text.size()));
        for (char16_t c : text) Put16(out, c);
    }
    // Fills the gap left by the rounding after the strings, so that the first data entry lands on
    // its offset.
    out.resize(dataEntries, 0);
    // Runs ahead through the offsets the data will get. It must round as the loop that appends the
    // data does, by 8 before each block.
    uint32_t data = AlignUp(dataEntries + uint32_t(order.size()) * DataEntrySize, 8);
    for (const Resource* r : order) {
        // An address in memory, not an offset: with the two leaves above and a section at 0x5000,
        // the first data is at 160 and its address is 0x50A0.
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

Expected<ResourceTable> ReadProgramResources(const std::vector<uint8_t>& file) {
    Expected<PeLayout> pe = ReadPeLayout(file);
    if (!pe) return pe.Error();
    // The raw size is usually rounded up to the file alignment, and a virtual size may go beyond
    // what the file holds, so the smaller is read: raw 0x1200 and virtual 0x1134 give 0x1134. A
    // virtual size of 0 leaves the raw size to decide.
    size_t size = std::min(pe->resourceRawSize, pe->resourceVirtualSize ? pe->resourceVirtualSize : pe->resourceRawSize);
    return ReadResourceTree(file.data() + pe->resourceFileOffset, size, pe->resourceRva);
}

uint32_t ChecksumOffset(const PeLayout& pe) { return pe.optionalHeader + OptCheckSum; }

uint32_t PeChecksum(const std::vector<uint8_t>& file, uint32_t checksumOffset) {
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        // The field is 4 bytes, so two words are left out. This takes checksumOffset to be even,
        // as i is.
        if (i == checksumOffset || i == checksumOffset + 2) continue;
        // In a file of odd length, the last byte counts as a word whose high half is 0.
        uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
        sum += word;
        // The carry is added back at the low end: 0xFFFF + 2 = 0x10001 becomes 2.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum) + uint32_t(file.size());
}

Expected<std::vector<uint8_t>> ReplaceProgramResources(const std::vector<uint8_t>& file, const ResourceTable& table) {
    Expected<PeLayout> pe = ReadPeLayout(file);
    if (!pe) return pe.Error();
    // Written for the section's present address, since the data entries hold addresses; the
    // section keeps its place and only its size changes.
    Expected<std::vector<uint8_t>> written = WriteResourceTree(table, pe->resourceRva);
    if (!written) return written.Error();
    const std::vector<uint8_t>& tree = *written;
    // The section's end in the file and in memory, and the initialised data, as 32-bit fields.
    uint64_t fileEnd = pe->resourceFileOffset + AlignUp64(tree.size(), pe->fileAlignment);
    uint64_t imageEnd = AlignUp64(uint64_t(pe->resourceRva) + tree.size(), pe->sectionAlignment);
    uint64_t initialised = uint64_t(Get32(&file[pe->optionalHeader + OptSizeOfInitializedData])) -
                           pe->resourceRawSize + AlignUp64(tree.size(), pe->fileAlignment);
    // Checked before anything is narrowed, so the 32-bit sums below cannot wrap.
    if (std::max({fileEnd, imageEnd, initialised}) > 0xFFFFFFFFu)
        return Bad("the resources (" + std::to_string(tree.size()) + " bytes) make the program larger than a " +
                   "32-bit program's headers can describe");
    uint32_t virtualSize = uint32_t(tree.size());
    uint32_t rawSize = AlignUp(virtualSize, pe->fileAlignment);
    std::vector<uint8_t> out(file.begin(), file.begin() + pe->resourceFileOffset);
    out.insert(out.end(), tree.begin(), tree.end());
    out.resize(size_t(pe->resourceFileOffset) + rawSize, 0);

    // The headers lie ahead of the resource section and were copied unmoved, so offsets from the
    // old file hold in out. The pointers are taken after the last resize, which could have moved
    // the buffer.
    uint8_t* s = &out[pe->resourceSection];
    Set32(s + SectionVirtualSize, virtualSize);
    Set32(s + SectionSizeOfRawData, rawSize);
    uint8_t* o = &out[pe->optionalHeader];
    // The old section's share is exchanged for the new one: 0x8000 with a raw size going from
    // 0x1200 to 0x1600 becomes 0x8400.
    Set32(o + OptSizeOfInitializedData, Get32(o + OptSizeOfInitializedData) - pe->resourceRawSize + rawSize);
    // This is the image's end only because the resource section is the last in memory: 0x5000 +
    // 0x1134, aligned to 0x1000, gives 0x7000.
    Set32(o + OptSizeOfImage, AlignUp(pe->resourceRva + virtualSize, pe->sectionAlignment));
    Set32(o + OptResourceDirectoryRva, pe->resourceRva);
    Set32(o + OptResourceDirectorySize, virtualSize);
    // Has to come last, as the sum covers the header fields set above. The old checksum still in
    // out does no harm, because its field is skipped.
    Set32(&out[ChecksumOffset(*pe)], PeChecksum(out, ChecksumOffset(*pe)));
    return out;
}

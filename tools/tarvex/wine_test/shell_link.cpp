// Shell link files read back (shell_link.h).
#include "tools/tarvex/wine_test/shell_link.h"

#include "format/bounded_reader.h"
#include "tools/tarvex/common/text1252.h"

namespace {

// The header: 0x4C bytes, of which these fields are used.
constexpr uint32_t HeaderSize = 0x4C;
constexpr size_t LinkFlagsOffset = 0x14;
constexpr size_t IconIndexOffset = 0x38;
// The class id 00021401-0000-0000-C000-000000000046, as the file stores it.
constexpr uint8_t LinkClassId[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

enum LinkFlag : uint32_t {
    HasLinkTargetIdList = 0x01,
    HasLinkInfo = 0x02,
    HasName = 0x04,
    HasRelativePath = 0x08,
    HasWorkingDir = 0x10,
    HasArguments = 0x20,
    HasIconLocation = 0x40,
    IsUnicode = 0x80,
};

// LinkInfo: its size, its header's size, its flags and then the offsets (from its start).
constexpr uint32_t VolumeIdAndLocalBasePath = 0x01;
constexpr uint32_t LinkInfoUnicodeHeaderSize = 0x24;  // from here on the header has Unicode offsets

ToolError Damaged(const std::string& what) { return ToolError{ErrorKind::NotShellLink, "not a shell link: " + what}; }

// A UTF-16 text of `units` code units as UTF-8.
std::string Utf16Text(ByteReader& r, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units && r.Ok(); ++i) text.push_back(char16_t(r.U16()));
    return Utf16ToUtf8(text);
}

// A zero-terminated text at `offset` of the LinkInfo block: in the code page (taken as
// Windows-1252) or, wide, in UTF-16. False when it runs past the block.
bool BlockText(ByteReader block, size_t offset, bool wide, std::string* out) {
    block.Seek(offset);
    if (!wide) {
        const char* text = block.String();
        if (!block.Ok()) return false;
        *out = Cp1252ToUtf8(text);
        return true;
    }
    size_t units = 0;
    ByteReader probe = block;
    while (probe.Ok() && probe.U16() != 0) ++units;
    if (!probe.Ok()) return false;
    *out = Utf16Text(block, units);
    return block.Ok();
}

Status ReadLinkInfo(ByteReader& r, ShellLink* link) {
    size_t start = r.pos;
    uint32_t size = r.U32();
    if (!r.Ok() || size < 0x1C || size - 4 > r.Left()) return Damaged("its LinkInfo runs past the file's end");
    ByteReader block(r.base + start, size);
    block.Seek(4);
    uint32_t headerSize = block.U32();
    uint32_t flags = block.U32();
    block.U32();  // VolumeIDOffset
    uint32_t localBase = block.U32();
    block.U32();  // CommonNetworkRelativeLinkOffset
    uint32_t suffix = block.U32();
    uint32_t localBaseWide = 0, suffixWide = 0;
    if (headerSize >= LinkInfoUnicodeHeaderSize) {
        localBaseWide = block.U32();
        suffixWide = block.U32();
    }
    if (!block.Ok() || headerSize > size) return Damaged("its LinkInfo header is cut");
    if (flags & VolumeIdAndLocalBasePath) {
        std::string base, tail;
        bool wide = localBaseWide != 0;
        bool read = BlockText(block, wide ? localBaseWide : localBase, wide, &base) &&
                    (suffix == 0 || BlockText(block, wide ? suffixWide : suffix, wide, &tail));
        if (!read) return Damaged("its local path runs past its LinkInfo");
        link->localPath = base + tail;
    }
    r.Seek(start + size);
    return {};
}

}  // namespace

Expected<ShellLink> ReadShellLink(const std::vector<uint8_t>& file) {
    ByteReader r(file.data(), file.size());
    if (r.U32() != HeaderSize || file.size() < HeaderSize) return Damaged("its header is not 0x4C bytes long");
    for (uint8_t b : LinkClassId)
        if (r.Byte() != b) return Damaged("its header names another class");
    ShellLink link;
    r.Seek(LinkFlagsOffset);
    link.flags = r.U32();
    r.Seek(IconIndexOffset);
    link.iconIndex = int32_t(r.U32());
    r.Seek(HeaderSize);
    if (link.flags & HasLinkTargetIdList) {
        uint16_t size = r.U16();
        if (size > r.Left()) return Damaged("its item id list runs past the file's end");
        r.Seek(r.pos + size);
    }
    if (link.flags & HasLinkInfo) {
        Status info = ReadLinkInfo(r, &link);
        if (!info) return info.Error();
    }
    const bool wide = (link.flags & IsUnicode) != 0;
    const struct {
        uint32_t flag;
        std::string* into;
    } strings[] = {{HasName, &link.name},
                   {HasRelativePath, &link.relativePath},
                   {HasWorkingDir, &link.workingDir},
                   {HasArguments, &link.arguments},
                   {HasIconLocation, &link.iconLocation}};
    for (const auto& s : strings) {
        if (!(link.flags & s.flag)) continue;
        size_t count = r.U16();
        if (!r.Ok() || count * (wide ? 2 : 1) > r.Left()) return Damaged("its string data runs past the file's end");
        if (wide) {
            *s.into = Utf16Text(r, count);
        } else {
            *s.into = Cp1252ToUtf8(std::string(reinterpret_cast<const char*>(r.Here()), count));
            r.Seek(r.pos + count);
        }
        // Wine counts the terminator of some of them.
        while (!s.into->empty() && s.into->back() == '\0') s.into->pop_back();
    }
    if (!r.Ok()) return Damaged("it is cut");
    return link;
}

// The version resource (see version_resource.h).
#include "tools/tarvex/pe/version_resource.h"

#include <algorithm>
#include <string>

#include "tools/tarvex/common/le_bytes.h"
#include "tools/tarvex/common/text1252.h"
#include "tools/tarvex/pe/pe_resources.h"
#include "tools/tarvex/pe/resource_data.h"

namespace {

// One node of a version resource: wLength, wValueLength, wType, the key, the value, the
// children, each part starting at a multiple of 4 from the resource's start.
struct VersionNode {
    std::u16string key;
    std::vector<uint8_t> value;
    uint16_t valueLength = 0;  // in bytes for binary values, in characters for texts
    bool text = false;
    std::vector<VersionNode> children;

    // False when the node, with its children, is longer than its 16-bit wLength can say.
    bool Write(std::vector<uint8_t>& b) const {
        Pad4(b);
        size_t start = b.size();
        Put16(b, 0);
        Put16(b, valueLength);
        Put16(b, text ? 1 : 0);
        PutText16(b, key);
        Pad4(b);
        b.insert(b.end(), value.begin(), value.end());
        for (const VersionNode& c : children)
            if (!c.Write(b)) return false;
        if (b.size() - start > 0xFFFF) return false;
        Set16(&b[start], uint32_t(b.size() - start));
        return true;
    }
};

// A text's value, its characters and terminator, is counted in wValueLength, 16 bits.
VersionNode TextNode(const char16_t* key, const std::string& valueUtf8) {
    VersionNode n;
    n.key = key;
    n.text = true;
    std::u16string v = Utf8ToUtf16Text(valueUtf8);
    PutText16(n.value, v);
    n.valueLength = uint16_t(v.size() + 1);
    return n;
}

}  // namespace

bool ParseVersionNumbers(const std::string& text, uint16_t numbers[4]) {
    std::fill(numbers, numbers + 4, uint16_t(0));
    size_t part = 0, digits = 0;
    uint32_t value = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        char ch = i < text.size() ? text[i] : '.';
        if (ch >= '0' && ch <= '9') {
            value = value * 10 + uint32_t(ch - '0');
            if (++digits > 5 || value > 0xFFFF) return false;
        } else if (ch == '.') {
            if (digits == 0 || part >= 4) return false;
            numbers[part++] = uint16_t(value);
            value = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    return part >= 1;
}

Expected<std::vector<uint8_t>> VersionResource(const VersionTexts& t) {
    uint16_t v[4];
    ParseVersionNumbers(t.version, v);
    VersionNode root;
    root.key = u"VS_VERSION_INFO";
    Put32(root.value, 0xFEEF04BD);  // VS_FIXEDFILEINFO's signature
    Put32(root.value, 0x00010000);  // its version
    for (int twice = 0; twice < 2; ++twice) {  // file version, then product version
        Put32(root.value, uint32_t(v[0]) << 16 | v[1]);
        Put32(root.value, uint32_t(v[2]) << 16 | v[3]);
    }
    Put32(root.value, 0x3F);        // flags mask
    Put32(root.value, 0);           // flags: none
    Put32(root.value, 0x00040004);  // VOS_NT_WINDOWS32
    Put32(root.value, 1);           // VFT_APP
    Put32(root.value, 0);           // subtype
    Put32(root.value, 0);           // date: none, so that the same input gives the same file
    Put32(root.value, 0);
    root.valueLength = uint16_t(root.value.size());

    VersionNode table;
    table.key = u"040904B0";  // U.S. English, Unicode
    table.text = true;
    table.children.push_back(TextNode(u"ProductName", t.productName));
    table.children.push_back(TextNode(u"ProductVersion", t.version));
    table.children.push_back(TextNode(u"FileVersion", t.version));
    if (!t.publisher.empty()) table.children.push_back(TextNode(u"CompanyName", t.publisher));
    table.children.push_back(TextNode(u"FileDescription", t.description));
    table.children.push_back(TextNode(u"OriginalFilename", t.originalFilename));
    if (!t.copyright.empty()) table.children.push_back(TextNode(u"LegalCopyright", t.copyright));
    VersionNode strings;
    strings.key = u"StringFileInfo";
    strings.text = true;
    strings.children.push_back(table);

    VersionNode translation;
    translation.key = u"Translation";
    Put16(translation.value, LanguageEnglishUs);
    Put16(translation.value, 1200);  // Unicode
    translation.valueLength = 4;
    VersionNode vars;
    vars.key = u"VarFileInfo";
    vars.text = true;
    vars.children.push_back(translation);

    root.children.push_back(strings);
    root.children.push_back(vars);
    std::vector<uint8_t> out;
    if (!root.Write(out))
        return ToolError{ErrorKind::BadBrand, "the version resource's texts are too long: together they must stay "
                                              "under 64 KiB (at most " + std::to_string(VersionTextLimit) +
                                              " characters a text)"};
    return out;
}

// Reading a setup program's brand back from its resources (see brand_reader.h).
#include "tools/tarvex/pe/brand_reader.h"

#include "resources/resource_ids.h"
#include "tools/tarvex/common/le_bytes.h"
#include "tools/tarvex/pe/dialog_template.h"
#include "tools/tarvex/pe/pe_resources.h"

namespace {

// BITMAPINFOHEADER: biSize, biWidth, biHeight.
constexpr size_t BitmapHeaderSize = 40;
// GRPICONDIR (reserved, type, count), then 14-byte entries: width, height (0 for 256), colours,
// reserved, planes, bit count, bytes, id.
constexpr size_t IconDirSize = 6;
constexpr size_t IconEntrySize = 14;
// A version node: wLength, wValueLength, wType, then the key.
constexpr size_t VersionNodeHeader = 6;
constexpr int VersionDepthLimit = 3;

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        uint32_t c = (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u;  // lone halves of a pair
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A NUL-ended UTF-16 text at [at, end); at moves behind the NUL. False when it runs to the end.
bool Text16(const std::vector<uint8_t>& b, size_t* at, size_t end, std::u16string* text) {
    text->clear();
    for (; *at + 2 <= end; *at += 2) {
        char16_t u = char16_t(Get16(&b[*at]));
        if (u == 0) {
            *at += 2;
            return true;
        }
        *text += u;
    }
    return false;
}

size_t Align4(size_t at) { return (at + 3) & ~size_t(3); }

// The String nodes below StringFileInfo (depth 0: VS_VERSION_INFO, 1: StringFileInfo, 2: a
// string table, 3: its texts), walking the nodes at [at, end) and their children.
void CollectVersionTexts(const std::vector<uint8_t>& b, size_t at, size_t end, int depth, bool inStrings,
                         std::vector<std::pair<std::string, std::string>>* texts) {
    while (at + VersionNodeHeader <= end && depth <= VersionDepthLimit) {
        size_t length = Get16(&b[at]);
        if (length < VersionNodeHeader || length > end - at) return;
        size_t nodeEnd = at + length;
        size_t valueLength = Get16(&b[at + 2]);
        bool text = Get16(&b[at + 4]) == 1;
        size_t p = at + VersionNodeHeader;
        std::u16string key;
        if (!Text16(b, &p, nodeEnd, &key)) return;
        p = Align4(p);
        size_t valueBytes = text ? valueLength * 2 : valueLength;
        if (p > nodeEnd || valueBytes > nodeEnd - p) return;
        if (inStrings && depth == 3 && text) {
            // The value up to its NUL, or all of it when it has none.
            std::u16string value;
            for (size_t i = p; i + 2 <= p + valueBytes && Get16(&b[i]) != 0; i += 2) value += char16_t(Get16(&b[i]));
            texts->emplace_back(Utf16ToUtf8(key), Utf16ToUtf8(value));
        } else {
            bool strings = inStrings || (depth == 1 && key == u"StringFileInfo");
            CollectVersionTexts(b, Align4(p + valueBytes), nodeEnd, depth + 1, strings, texts);
        }
        at = Align4(nodeEnd);
    }
}

}  // namespace

std::string BrandFacts::VersionText(const char* key) const {
    for (const auto& [k, v] : versionTexts)
        if (k == key) return v;
    return "";
}

Expected<BrandFacts> ReadBrandFacts(const std::vector<uint8_t>& file) {
    Expected<ResourceTable> table = ReadProgramResources(file);
    if (!table) return table.Error();
    BrandFacts f;
    if (const Resource* bitmap = table->Find(ResourceName::Id(ResourceTypeBitmap), ResourceName::Id(SplashBitmapId));
        bitmap && bitmap->data.size() >= BitmapHeaderSize) {
        f.hasSplash = true;
        f.splashWidth = int32_t(Get32(&bitmap->data[4]));
        f.splashHeight = int32_t(Get32(&bitmap->data[8]));
        if (f.splashHeight < 0) f.splashHeight = -f.splashHeight;  // a top-down bitmap
    }
    if (const Resource* group = table->Find(ResourceName::Id(ResourceTypeGroupIcon), ResourceName::Id(SetupIconId));
        group && group->data.size() >= IconDirSize) {
        size_t count = Get16(&group->data[4]);
        for (size_t i = 0; i < count && IconDirSize + (i + 1) * IconEntrySize <= group->data.size(); ++i) {
            const uint8_t* e = &group->data[IconDirSize + i * IconEntrySize];
            f.icons.push_back({e[0] ? e[0] : 256u, e[1] ? e[1] : 256u, Get16(e + 6)});
        }
    }
    if (const Resource* dialog = table->Find(ResourceName::Id(ResourceTypeDialog), ResourceName::Id(WizardDialogId))) {
        Expected<std::string> text = DialogControlText(dialog->data, BrandLabelId);
        if (text) {
            f.hasBrandText = true;
            f.brandText = *text;
        }
    }
    if (const Resource* version = table->Find(ResourceName::Id(ResourceTypeVersion), ResourceName::Id(1)))
        CollectVersionTexts(version->data, 0, version->data.size(), 0, false, &f.versionTexts);
    return f;
}

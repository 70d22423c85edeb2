// The vendor's brand through the resource writer: an arbitrary splash picture, icon file and
// texts put into a setup program in small. Either the brand is refused with a message, or the
// program it gives reads back with the tool's own readers: the resource tree whole, the splash
// a 243 x 106 bitmap, every icon entry naming an ICON resource of the size it says, the brand
// label and the version resource as given, the payload offset record found once and naming
// the program's length, the checksum right, and inspect's reading of the brand the same.
//
// Input: a byte of flags (splash, icon, text, version), then the splash's length (u32) and
// bytes, the icon's length and bytes, and the rest: the texts, split at '\n' (brand text,
// publisher, copyright, title).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/unit/support/fake_setup_program.h"
#include "tools/tarvex/pe/brand.h"
#include "tools/tarvex/pe/brand_reader.h"
#include "tools/tarvex/pe/dialog_template.h"
#include "tools/tarvex/setup_file/payload.h"

namespace {

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

// The next part of the input: a u32 length and that many bytes (as many as there are).
std::vector<uint8_t> Part(const uint8_t*& p, const uint8_t* end) {
    if (end - p < 4) return {};
    uint32_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    if (n > size_t(end - p)) n = uint32_t(end - p);
    std::vector<uint8_t> part(p, p + n);
    p += n;
    return part;
}

const std::vector<uint8_t>& Program() {
    static const std::vector<uint8_t> program = fake_program::FakeProgram();
    return program;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    uint8_t flags = data[0];
    BrandFiles files;
    files.splash = Part(p, end);
    files.icon = Part(p, end);
    std::vector<std::string> texts(4);
    for (size_t i = 0; p < end; ++p) {
        if (*p == '\n' && i + 1 < texts.size()) ++i;
        // The manifest hands on valid UTF-8 without control characters only: printable ASCII
        // keeps every text so (other characters are the manifest's and the text tests' cases).
        else if (*p >= 0x20 && *p < 0x7f) texts[i].push_back(char(*p));
    }
    BrandSpec brand;
    if (flags & 1) brand.splash = "splash";
    if (flags & 2) brand.icon = "icon";
    brand.hasText = flags & 4;
    brand.text = texts[0];
    if (flags & 8) brand.version = "1.2.3";
    brand.publisher = texts[1];
    brand.copyright = texts[2];
    if (!brand.Changes()) return 0;

    Expected<std::vector<uint8_t>> out = BrandSetupProgram(Program(), brand, files, "Product", texts[3], "setup.exe");
    if (!out) {
        const ToolError& e = out.Error();
        if (e.text.empty() || (e.kind != ErrorKind::BadBrand && e.kind != ErrorKind::BadSetupProgram)) abort();
        return 0;
    }
    const std::vector<uint8_t>& program = *out;
    size_t field = FindPayloadOffsetField(program);
    if (field != fake_program::RecordAt + sizeof(PayloadOffsetMark) || Le(program, field, 4) != program.size() ||
        program.size() < PayloadOffset || program.size() % 512 != 0)
        abort();
    // The checksum covers the program's image, not the padding behind it.
    Expected<PeLayout> pe = ReadPeLayout(program);
    if (!pe) abort();
    std::vector<uint8_t> image(program.begin(), program.begin() + pe->imageEnd);
    if (Le(program, ChecksumOffset(*pe), 4) != PeChecksum(image, ChecksumOffset(*pe))) abort();
    Expected<ResourceTable> table = ReadProgramResources(program);
    if (!table) abort();
    auto find = [&](uint16_t type, uint16_t name) {
        return table->Find(ResourceName::Id(type), ResourceName::Id(name));
    };
    const Resource* bitmap = find(ResourceTypeBitmap, SplashBitmapId);
    if (!bitmap) abort();
    if (!brand.splash.empty() && (bitmap->data.size() != 40 + 1024 + 244 * 106 || Le(bitmap->data, 4, 4) != 243 ||
                                  Le(bitmap->data, 8, 4) != 106))
        abort();
    const Resource* group = find(ResourceTypeGroupIcon, SetupIconId);
    if (!group || group->data.size() < 6) abort();
    size_t entries = Le(group->data, 4, 2);
    if (group->data.size() != 6 + 14 * entries) abort();
    for (size_t i = 0; i < entries; ++i) {
        const Resource* icon = find(ResourceTypeIcon, uint16_t(Le(group->data, 6 + 14 * i + 12, 2)));
        if (!icon || icon->data.size() != Le(group->data, 6 + 14 * i + 8, 4)) abort();
    }
    if (brand.hasText) {
        const Resource* dialog = find(ResourceTypeDialog, WizardDialogId);
        if (!dialog) abort();
        Expected<std::string> label = DialogControlText(dialog->data, BrandLabelId);
        if (!label || *label != brand.text) abort();
    }
    const Resource* version = find(ResourceTypeVersion, 1);
    if (brand.version.empty() != !version) abort();
    if (version && (version->data.size() < 6 || Le(version->data, 0, 2) != version->data.size())) abort();
    // inspect's reading of the brand gives back what went in.
    Expected<BrandFacts> facts = ReadBrandFacts(program);
    if (!facts || facts->icons.size() != entries) abort();
    if (brand.hasText && facts->brandText != brand.text) abort();
    if (!brand.splash.empty() && (facts->splashWidth != 243 || facts->splashHeight != 106)) abort();
    if (version && (facts->VersionText("LegalCopyright") != brand.copyright ||
                    facts->VersionText("CompanyName") != brand.publisher || facts->VersionText("ProductName") != "Product"))
        abort();
    return 0;
}

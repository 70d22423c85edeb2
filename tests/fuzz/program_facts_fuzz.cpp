// What inspect reads from a setup file's program besides the database: the brand read back
// from arbitrary resources (a version resource, an icon group, a splash bitmap, a dialog in a
// setup program in small) and the certificate table an arbitrary security directory names.
// Either reads what is there or leaves it out; neither reads outside the file or a resource.
//
// Input: the security directory's offset and size (u32 each), then three resources' lengths
// (u16 each) and bytes: the version resource, the icon group, the splash bitmap; the rest is
// the dialog template.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "tests/unit/support/fake_setup_program.h"
#include "tools/tarvex/pe/brand_reader.h"
#include "tools/tarvex/setup_file/signature.h"

namespace {

uint32_t Le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 14) return 0;
    uint32_t certificateAt = Le(data, 4), certificateSize = Le(data + 4, 4);
    const uint8_t* p = data + 8;
    size_t left = size - 8;
    Bytes parts[3];
    for (Bytes& part : parts) {
        if (left < 2) return 0;
        size_t length = Le(p, 2);
        p += 2, left -= 2;
        if (length > left) length = left;
        part.assign(p, p + length);
        p += length, left -= length;
    }
    ResourceTable t = fake_program::StubResources();
    t.Put({ResourceName::Id(ResourceTypeVersion), ResourceName::Id(1), LanguageEnglishUs, 0, parts[0]});
    t.Put({ResourceName::Id(ResourceTypeGroupIcon), ResourceName::Id(SetupIconId), LanguageEnglishUs, 0, parts[1]});
    t.Put({ResourceName::Id(ResourceTypeBitmap), ResourceName::Id(SplashBitmapId), LanguageEnglishUs, 0, parts[2]});
    t.Put({ResourceName::Id(ResourceTypeDialog), ResourceName::Id(WizardDialogId), LanguageEnglishUs, 0, Bytes(p, p + left)});
    Bytes file = fake_program::FakeProgram(t);
    Bytes behind(64, 0x30);
    file.insert(file.end(), behind.begin(), behind.end());
    fake_program::Set32(file, fake_program::Optional + 96 + 4 * 8, certificateAt);
    fake_program::Set32(file, fake_program::Optional + 96 + 4 * 8 + 4, certificateSize);

    Expected<BrandFacts> facts = ReadBrandFacts(file);
    if (!facts) abort();  // the program's own resource tree always reads
    if (facts->icons.size() * 14 > parts[1].size()) abort();
    if (facts->hasSplash != (parts[2].size() >= 40)) abort();
    for (const auto& [key, value] : facts->versionTexts)
        if (key.size() > parts[0].size() || value.size() > 3 * parts[0].size()) abort();

    SignatureFacts s = ReadSignature(file);
    if (s.present != (certificateAt != 0 || certificateSize != 0)) abort();
    if (s.present && s.problem.empty() && (s.offset > file.size() || s.size > file.size() - s.offset)) abort();
    if (SignatureCovers(s, file.size() - behind.size()) && !s.problem.empty()) abort();
    return 0;
}

// A setup program in small for the tool's tests and fuzz targets: a 32-bit program of two
// sections laid out as the setup program's linker script lays them out, its code holding the
// payload offset record and its resources those setup.exe is built with (a wizard dialog with
// the brand label, a splash bitmap, an icon, the uninstaller's FILE resource).
#pragma once
#include <stdint.h>

#include <algorithm>
#include <string>

#include "format/sizes.h"
#include "resources/resource_ids.h"
#include "tests/unit/support/bytes.h"
#include "tools/tarvex/pe/pe_resources.h"

namespace fake_program {

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void Text16(Bytes& b, const std::string& s) {
    for (char c : s) Put16(b, uint8_t(c));
    Put16(b, 0);
}
inline Bytes Filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + seed);
    return b;
}

// A wizard template as the resource compiler writes DIALOG 1: DS_SETFONT, four controls.
inline Bytes WizardTemplate() {
    Bytes d;
    auto u32 = [&](uint32_t v) { Put16(d, v & 0xFFFF), Put16(d, v >> 16); };
    u32(0x80C800C0);  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME
    u32(0);
    Put16(d, 4);
    for (int v : {0, 0, 320, 205}) Put16(d, uint32_t(v));
    Put16(d, 0);  // no menu
    Put16(d, 0);  // the standard class
    Text16(d, "");
    Put16(d, 8);
    Text16(d, "MS Sans Serif");
    struct Item {
        uint16_t id;
        const char* text;
    };
    for (Item item : {Item{0xFFFF, ""}, Item{BrandLabelId, "Tarvex"}, Item{PageTitleId, "Title"}, Item{PageHintId, ""}}) {
        d.resize((d.size() + 3) / 4 * 4, 0);
        u32(0x58000000);
        u32(0);
        for (int v : {12, 185, 44, 8}) Put16(d, uint32_t(v));
        Put16(d, item.id);
        Put16(d, 0xFFFF);
        Put16(d, 0x0082);  // Static
        Text16(d, item.text);
        Put16(d, 0);
    }
    return d;
}

// The resources setup.exe is built with, in small.
inline ResourceTable StubResources() {
    ResourceTable t;
    t.Put({ResourceName::Text(u"FILE"), ResourceName::Id(UninstallerFileId), LanguageEnglishUs, 0, Filled(6656, 1)});
    t.Put({ResourceName::Id(ResourceTypeBitmap), ResourceName::Id(SplashBitmapId), LanguageEnglishUs, 0, Filled(25888, 2)});
    t.Put({ResourceName::Id(ResourceTypeIcon), ResourceName::Id(1), LanguageEnglishUs, 0, Filled(744, 3)});
    t.Put({ResourceName::Id(ResourceTypeDialog), ResourceName::Id(WizardDialogId), LanguageEnglishUs, 0, WizardTemplate()});
    Bytes group = {0, 0, 1, 0, 1, 0, 32, 32, 16, 0, 1, 0, 4, 0, 0xE8, 2, 0, 0, 1, 0};
    t.Put({ResourceName::Id(ResourceTypeGroupIcon), ResourceName::Id(SetupIconId), LanguageEnglishUs, 0, group});
    return t;
}

// A 32-bit program of two sections, code (holding the payload offset record) and resources,
// as the setup program's linker script lays it out, padded to PayloadOffset.
constexpr uint32_t Lfanew = 0x40, Optional = Lfanew + 24, Sections = Optional + 224, RsrcRva = 0x2000, RsrcFile = 0x400;
constexpr uint32_t RecordAt = 0x200 + 0x40;
inline Bytes FakeProgram(const ResourceTable& resources = StubResources()) {
    Bytes f(0x400, 0);
    f[0] = 'M', f[1] = 'Z';
    Set32(f, 60, Lfanew);
    Set32(f, Lfanew, 0x00004550);
    f[Lfanew + 4] = 0x4C, f[Lfanew + 5] = 0x01;  // i386
    f[Lfanew + 6] = 2;                           // sections
    f[Lfanew + 20] = 224;                        // optional header size
    f[Optional] = 0x0B, f[Optional + 1] = 0x01;  // PE32
    Set32(f, Optional + 32, 0x1000);             // section alignment
    Set32(f, Optional + 36, 0x200);              // file alignment
    Set32(f, Optional + 60, 0x200);              // size of headers
    Set32(f, Optional + 92, 16);                 // data directories
    const char names[2][8] = {".text", ".rsrc"};
    for (int i = 0; i < 2; ++i) std::copy(names[i], names[i] + 8, f.begin() + Sections + 40 * i);
    Set32(f, Sections + 8, 0x100);
    Set32(f, Sections + 12, 0x1000);
    Set32(f, Sections + 16, 0x200);
    Set32(f, Sections + 20, 0x200);
    Bytes text = Filled(0x200, 9);
    std::copy(PayloadOffsetMark, PayloadOffsetMark + sizeof(PayloadOffsetMark), text.begin() + 0x40);
    Set32(text, 0x40 + sizeof(PayloadOffsetMark), PayloadOffset);
    std::copy(text.begin(), text.end(), f.begin() + 0x200);
    Bytes tree = *WriteResourceTree(resources, RsrcRva);
    uint32_t raw = uint32_t(tree.size() + 0x1FF) / 0x200 * 0x200;
    Set32(f, Sections + 40 + 8, uint32_t(tree.size()));
    Set32(f, Sections + 40 + 12, RsrcRva);
    Set32(f, Sections + 40 + 16, raw);
    Set32(f, Sections + 40 + 20, RsrcFile);
    Set32(f, Optional + 8, raw);                                                    // initialised data
    Set32(f, Optional + 56, (RsrcRva + uint32_t(tree.size()) + 0xFFF) / 0x1000 * 0x1000);  // SizeOfImage
    Set32(f, Optional + 96 + 16, RsrcRva);
    Set32(f, Optional + 96 + 20, uint32_t(tree.size()));
    f.insert(f.end(), tree.begin(), tree.end());
    f.resize(RsrcFile + raw, 0);
    Set32(f, Optional + 64, PeChecksum(f, Optional + 64));
    f.resize(PayloadOffset, 0);
    return f;
}

}  // namespace fake_program

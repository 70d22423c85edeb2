// The resource writer and the brand: a resource tree written and read back, a program's
// headers after its resource section is replaced (every size field, the checksum), the icon
// group, the dialog's brand label, the version resource, the payload offset record, and the
// manifest's [brand] and version keys.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <map>

#include "format/sizes.h"
#include "resources/resource_ids.h"
#include "support/bytes.h"
#include "support/fake_setup_program.h"
#include "tools/tarvex/commands/commands.h"
#include "tools/tarvex/common/progress.h"
#include "tools/tarvex/manifest/manifest.h"
#include "tools/tarvex/pe/brand.h"
#include "tools/tarvex/pe/brand_reader.h"
#include "tools/tarvex/pe/dialog_template.h"
#include "tools/tarvex/pe/pe_resources.h"
#include "tools/tarvex/pe/version_resource.h"
#include "tools/tarvex/setup_file/payload.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = fs::path(TARVEX_SOURCE_DIR) / "tests" / "unit" / "fixtures";

using namespace fake_program;

uint32_t Le16(const Bytes& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
// The top byte is made unsigned before the shift, because a byte of 0x80 or more moved up 24 bits
// as an int would reach the sign bit.
uint32_t Le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

// A round trip alone would miss mistakes that the writer and the reader share, so the second half
// walks the raw bytes itself: root directory to type, type to name, name to language, language to
// data entry.
TEST(ResourceTree, ReadsBackWhatItWrote) {
    ResourceTable t = StubResources();
    // The icon with a language and code page of its own shows that both survive the trip; the next
    // entry adds a text type, a text name and an empty data block.
    t.Put({ResourceName::Id(ResourceTypeIcon), ResourceName::Id(2), 1031, 1252, Filled(3, 4)});
    t.Put({ResourceName::Text(u"ZZ"), ResourceName::Text(u"NAMED"), LanguageEnglishUs, 0, Bytes{}});
    // Data entries hold addresses, not offsets into the tree, so the writer and the reader must be
    // given the same section address.
    Bytes tree = *WriteResourceTree(t, 0x7000);
    Expected<ResourceTable> back = ReadResourceTree(tree.data(), tree.size(), 0x7000);
    ASSERT_TRUE(back) << back.Error().text;
    ASSERT_EQ(back->resources.size(), t.resources.size());
    for (const Resource& r : t.resources) {
        const Resource* b = back->Find(r.type, r.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->language, r.language);
        EXPECT_EQ(b->codePage, r.codePage);
        EXPECT_EQ(b->data, r.data);
    }
    // Windows looks entries up in order: string types first, then ids ascending; every data
    // block starts at a multiple of 8 inside the section.
    EXPECT_EQ(Le16(tree, 12), 2u);  // named types: FILE, ZZ
    EXPECT_EQ(Le16(tree, 14), 4u);  // id types: 2, 3, 5, 14
    std::vector<uint32_t> ids;
    size_t leaves = 0;
    // A directory is a 16-byte header, with the count of named entries at 12 and of ids at 14,
    // then entries of 8 bytes. Two named types and four ids make the six entries walked here.
    for (uint32_t i = 0; i < 6; ++i) {
        if (i >= 2) ids.push_back(Le32(tree, 16 + 8 * i));
        // An entry's second field has its top bit set when it leads to another directory; the
        // other 31 bits are the offset from the start of the tree.
        uint32_t names = Le32(tree, 16 + 8 * i + 4) & 0x7FFFFFFF;
        for (uint32_t n = 0; n < Le16(tree, names + 12) + Le16(tree, names + 14); ++n) {
            uint32_t languages = Le32(tree, names + 16 + 8 * n + 4) & 0x7FFFFFFF;
            // Languages are numbers, so the count of ids alone covers this level.
            for (uint32_t l = 0; l < Le16(tree, languages + 14); ++l) {
                // At the language level the field leads to a data entry and not to a directory, so
                // there is no top bit to mask off.
                uint32_t entry = Le32(tree, languages + 16 + 8 * l + 4);
                uint32_t rva = Le32(tree, entry), size = Le32(tree, entry + 4);
                EXPECT_EQ(rva % 8, 0u);
                EXPECT_LE(rva - 0x7000 + size, tree.size());
                ++leaves;
            }
        }
    }
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // A resource has one language here, so the leaves match the table one to one; a lost or
    // doubled entry shows in the count.
    EXPECT_EQ(leaves, t.resources.size());
}

// Each copy breaks the tree in a different way, and the reader must give an error for it instead
// of reading past the buffer or going round without end.
TEST(ResourceTree, RefusesADamagedTree) {
    Bytes tree = *WriteResourceTree(StubResources(), 0x7000);
    std::vector<Bytes> damaged;
    damaged.push_back(Bytes(tree.begin(), tree.begin() + 40));  // cut inside the directories
    Bytes loop = tree;
    Set32(loop, 16 + 4, 0x80000000u);  // the first type's directory is the root again
    damaged.push_back(loop);
    Bytes outside = tree;
    // The offset is 1 MiB, far behind the end of a tree of about 35 KB, and the top bit still says
    // that a directory is there.
    Set32(outside, 16 + 4, 0x80000000u | 0x100000);
    damaged.push_back(outside);
    for (const Bytes& d : damaged) {
        Expected<ResourceTable> t = ReadResourceTree(d.data(), d.size(), 0x7000);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.Error().kind, ErrorKind::BadSetupProgram);
    }
    Expected<ResourceTable> wrongRva = ReadResourceTree(tree.data(), tree.size(), 0x9000);
    EXPECT_FALSE(wrongRva);  // every data address lies before the section
}

// From 0xFFFF0000 there are 65536 bytes left below 4 GiB, enough for the tree. From 0xFFFFF000
// there are 4096 and from 0xFFFFFFF8 only 8, so data addresses would wrap round to small numbers.
TEST(ResourceTree, EveryOffsetAndAddressStaysInside32Bits) {
    ResourceTable t = StubResources();
    struct Case {
        uint32_t sectionRva;
        bool fits;
    };
    // The stub's tree is about 35 KB.
    for (const Case& c : {Case{0xFFFF0000u, true}, Case{0xFFFFF000u, false}, Case{0xFFFFFFF8u, false}}) {
        Expected<Bytes> tree = WriteResourceTree(t, c.sectionRva);
        ASSERT_EQ(bool(tree), c.fits) << c.sectionRva;
        if (!c.fits) {
            EXPECT_EQ(tree.Error().kind, ErrorKind::BadSetupProgram);
        }
    }
}

TEST(PeChecksumTest, FoldsCarriesSkipsItsFieldAndAddsTheLength) {
    struct Case {
        Bytes bytes;
        uint32_t field, sum;
    };
    // A field at 100 lies behind these bytes, so nothing is skipped. In the second case 0xFFFF + 2
    // = 0x10001, whose carry folds back to 2. In the third the four bytes at 2 are left out and
    // the odd last byte counts as the word 5, so 1 + 5 and the length 7 give 13.
    for (const Case& c : {Case{{1, 0, 2, 0}, 100, 3 + 4}, Case{{0xFF, 0xFF, 0x02, 0x00}, 100, 0x0002 + 4},
                          Case{{1, 0, 0xAA, 0xBB, 0xCC, 0xDD, 5}, 2, 1 + 5 + 7}})
        EXPECT_EQ(PeChecksum(c.bytes, c.field), c.sum);
}

// The program is read back with plain offsets from its headers, so the writer's own layout code is
// not used to judge itself. The 12 KB version block makes the new section differ in size from the
// old one.
TEST(ReplaceProgramResources, SetsEverySizeFieldAndTheChecksum) {
    Bytes program = FakeProgram();
    ResourceTable t = StubResources();
    t.Put({ResourceName::Id(ResourceTypeVersion), ResourceName::Id(1), LanguageEnglishUs, 0, Filled(0x3000, 5)});
    Expected<Bytes> out = ReplaceProgramResources(program, t);
    ASSERT_TRUE(out) << out.Error().text;
    Bytes tree = *WriteResourceTree(t, RsrcRva);
    // The file holds whole units of 0x200 bytes: a tree of 0x1201 bytes takes 0x1400. VirtualSize
    // keeps the exact length, which is why the two are checked apart.
    uint32_t raw = uint32_t(tree.size() + 0x1FF) / 0x200 * 0x200;
    ASSERT_EQ(out->size(), RsrcFile + raw);
    // A section header is 40 bytes and the resource section is the second, hence the + 40 in these
    // offsets.
    EXPECT_EQ(Le32(*out, Sections + 40 + 8), tree.size());      // VirtualSize
    EXPECT_EQ(Le32(*out, Sections + 40 + 12), RsrcRva);          // same address
    EXPECT_EQ(Le32(*out, Sections + 40 + 16), raw);              // SizeOfRawData
    EXPECT_EQ(Le32(*out, Sections + 40 + 20), RsrcFile);         // same place in the file
    EXPECT_EQ(Le32(*out, Optional + 8), raw);                    // SizeOfInitializedData
    EXPECT_EQ(Le32(*out, Optional + 56), (RsrcRva + tree.size() + 0xFFF) / 0x1000 * 0x1000);  // SizeOfImage
    // In a 32-bit program the data directories begin 96 bytes into the optional header, 8 bytes
    // each; the resource directory is number 2, so its address is at 96 + 16 and its size right
    // after.
    EXPECT_EQ(Le32(*out, Optional + 96 + 16), RsrcRva);          // resource directory
    EXPECT_EQ(Le32(*out, Optional + 96 + 20), tree.size());
    // The sum leaves out its own field, so it can be worked out again over the finished bytes. It
    // has to be the last thing written, since it covers all the other header fields.
    EXPECT_EQ(Le32(*out, Optional + 64), PeChecksum(*out, Optional + 64));
    EXPECT_NE(Le32(*out, Optional + 64), Le32(program, Optional + 64));
    // Everything before the resource section but the header fields is as it was.
    for (size_t i = 0x200; i < RsrcFile; ++i) ASSERT_EQ((*out)[i], program[i]) << i;
    Expected<ResourceTable> back = ReadProgramResources(*out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->resources.size(), t.resources.size());
    EXPECT_EQ(back->Find(ResourceName::Id(ResourceTypeVersion), ResourceName::Id(1))->data, Filled(0x3000, 5));
}

// The splash's size as its bitmap header gives it: a top-down bitmap's negative height as its
// magnitude, the most negative one too.
TEST(ReadBrandFactsTest, GivesTheSplashHeightAsAMagnitude) {
    // The heights are 64-bit because the magnitude of INT32_MIN, 2147483648, does not fit in 32
    // signed bits.
    for (int64_t height : {int64_t(106), int64_t(-106), int64_t(INT32_MIN)}) {
        ResourceTable t = StubResources();
        // The resource is a header of 40 bytes with no pixels behind it, and its other fields are
        // filler: the facts must come from the header's width and height alone.
        Bytes header = Filled(40, 3);
        for (int i = 0; i < 4; ++i) header[4 + i] = uint8_t(243 >> 8 * i);
        // The cast gives the two's complement form before the bytes are taken: -106 becomes
        // 0xFFFFFF96, stored as 96 FF FF FF.
        for (int i = 0; i < 4; ++i) header[8 + i] = uint8_t(uint32_t(height) >> 8 * i);
        t.Put({ResourceName::Id(ResourceTypeBitmap), ResourceName::Id(SplashBitmapId), LanguageEnglishUs, 0, header});
        Expected<Bytes> program = ReplaceProgramResources(FakeProgram(), t);
        ASSERT_TRUE(program) << program.Error().text;
        Expected<BrandFacts> facts = ReadBrandFacts(*program);
        ASSERT_TRUE(facts) << facts.Error().text;
        EXPECT_TRUE(facts->hasSplash);
        EXPECT_EQ(facts->splashWidth, 243);
        EXPECT_EQ(facts->splashHeight, height < 0 ? -height : height);
    }
}

TEST(ReplaceProgramResources, RefusesASectionItsHeadersCannotDescribe) {
    // The resource section moved high up: its tree fits the address space, and the image's size
    // fits too unless the section alignment rounds it up past 4 GiB.
    struct Case {
        uint32_t sectionAlignment;
        bool fits;
    };
    // From 0x80001000 the end of the tree rounded to 0x1000 stays well below 4 GiB. Rounded to
    // 0x80000000 it becomes 0x100000000, which SizeOfImage cannot hold.
    for (const Case& c : {Case{0x1000, true}, Case{0x80000000u, false}}) {
        Bytes program = FakeProgram();
        // The section header and the resource directory both give this address, so the two are
        // moved together to keep the headers in agreement.
        Set32(program, Sections + 40 + 12, 0x80001000u);
        Set32(program, Optional + 96 + 16, 0x80001000u);
        Set32(program, Optional + 32, c.sectionAlignment);
        Expected<Bytes> out = ReplaceProgramResources(program, StubResources());
        ASSERT_EQ(bool(out), c.fits) << c.sectionAlignment;
        if (c.fits) continue;
        EXPECT_EQ(out.Error().kind, ErrorKind::BadSetupProgram);
        EXPECT_NE(out.Error().text.find("32-bit"), std::string::npos) << out.Error().text;
    }
}

// The payload offset record is looked for in the code section only: the same mark in the
// resources (an icon's bytes) is data, and two marks in the code are no record.
TEST(PayloadOffsetRecord, IsFoundInTheCodeSectionOnly) {
    // The mark is 12 bytes long and the 32-bit offset follows it, so a record's field lies 12
    // bytes behind the start of its mark.
    Bytes mark(PayloadOffsetMark, PayloadOffsetMark + sizeof(PayloadOffsetMark));
    ResourceTable marked = StubResources();
    marked.Put({ResourceName::Id(ResourceTypeIcon), ResourceName::Id(2), LanguageEnglishUs, 0,
                Join({mark, U32(0x12345678), mark, U32(7)})});
    Bytes inResources = FakeProgram(marked);
    Bytes twiceInCode = FakeProgram();
    std::copy(mark.begin(), mark.end(), twiceInCode.begin() + 0x300);
    Bytes onlyInResources = inResources;
    // One changed byte spoils the mark in the code, which leaves the copies in the icon; they must
    // not be taken in its place.
    onlyInResources[RecordAt] = 'x';
    Bytes noHeaders(PayloadOffset, 0);  // a stand-in: its first PayloadOffset bytes are searched
    std::copy(mark.begin(), mark.end(), noHeaders.begin() + 0x100);
    Bytes cutAtRecord = FakeProgram();  // the code section ends 4 bytes into the record
    // The section's size in the file now covers the mark and three of the four bytes of the value.
    // The mark is found whole, but its field is not inside the section, so there is no record.
    Set32(cutAtRecord, Sections + 16, RecordAt - 0x200 + 12 + 3);
    struct Case {
        const char* what;
        Bytes program;
        size_t field;  // 0: no record
    };
    for (const Case& c : {Case{"plain", FakeProgram(), RecordAt + 12}, Case{"mark in resources", inResources, RecordAt + 12},
                          Case{"mark twice in code", twiceInCode, 0}, Case{"mark only in resources", onlyInResources, 0},
                          Case{"no headers", noHeaders, 0x100 + 12}, Case{"record cut by the section's end", cutAtRecord, 0}}) {
        // The result is a position in the file, and 0 stands for no record; no real field can lie
        // there, as a mark comes before it.
        EXPECT_EQ(FindPayloadOffsetField(c.program), c.field) << c.what;
        // A setup file made of it: its payload behind the program, holding the mark too.
        Bytes file = Join({c.program, mark, U32(1)});
        // The value written differs from PayloadOffset, so the check below can tell an offset read
        // from the record from a fixed one. Where there is no field, the answer must be
        // PayloadOffsetWithoutRecord, and the mark in the payload must not change either result.
        if (c.field) Set32(file, c.field, PayloadOffset + 512);
        EXPECT_EQ(ProgramPayloadOffset(file), c.field ? PayloadOffset + 512 : PayloadOffsetWithoutRecord) << c.what;
    }
}

TEST(ReadPeLayout, RefusesWhatIsNoProgramOfOurs) {
    Bytes program = FakeProgram();
    Bytes notMz = program;
    notMz[0] = 'X';
    Bytes pe64 = program;
    // The optional header's magic number goes from 0x10B to 0x20B, which marks a 64-bit program
    // with a different header layout.
    pe64[Optional + 1] = 0x02;
    Bytes rsrcFirst = program;
    Set32(rsrcFirst, Sections + 12, 0x3000);  // the code section now lies behind the resources
    // The last copy ends after 100 bytes, too short for the headers, so the reader must check the
    // length before it follows any offset.
    for (const Bytes& b : {notMz, pe64, rsrcFirst, Bytes(program.begin(), program.begin() + 100)}) {
        Expected<PeLayout> pe = ReadPeLayout(b);
        ASSERT_FALSE(pe);
        EXPECT_EQ(pe.Error().kind, ErrorKind::BadSetupProgram);
    }
}

// Controls lie one after another with texts of varying length, so a new text moves everything
// behind it. Reading the title back shows that the later parts can still be found, and reading the
// old label from d shows that the input was not changed.
TEST(DialogControlTextTest, SetsTheBrandLabelAndKeepsTheOtherControls) {
    Bytes d = WizardTemplate();
    Expected<Bytes> branded = SetDialogControlText(d, BrandLabelId, "Example Soft \xC3\xA9", BrandLabelWidth);
    ASSERT_TRUE(branded) << branded.Error().text;
    // The two UTF-8 bytes come back as the single byte E9: this reader gives one byte for such a
    // character, not UTF-8.
    EXPECT_EQ(*DialogControlText(*branded, BrandLabelId), "Example Soft \xE9");
    EXPECT_EQ(*DialogControlText(*branded, PageTitleId), "Title");
    EXPECT_EQ(*DialogControlText(d, BrandLabelId), "Tarvex");
    // The label is widened; the same text again gives the template back but for the width.
    Expected<Bytes> plain = SetDialogControlText(d, BrandLabelId, "Tarvex", 44);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, d);
    // Any character: the template holds UTF-16, a character beyond U+FFFF as its pair.
    Expected<Bytes> cjk = SetDialogControlText(d, BrandLabelId, "\xE6\x97\xA5\xF0\x9F\x98\x80", BrandLabelWidth);
    ASSERT_TRUE(cjk);
    // The pair for U+1F600 comes from 0x1F600 - 0x10000 = 0xF600: its upper ten bits, 0x3D, give
    // D83D and its lower ten, 0x200, give DE00, each stored low byte first.
    const Bytes units = {0xE5, 0x65, 0x3D, 0xD8, 0x00, 0xDE, 0, 0};  // U+65E5, U+1F600, the terminator
    EXPECT_NE(std::search(cjk->begin(), cjk->end(), units.begin(), units.end()), cjk->end());
    // An id that no control has and a template cut short are both errors; the caller never gets an
    // unchanged template back as if the text had been set.
    EXPECT_FALSE(SetDialogControlText(d, 99, "x", 44));
    EXPECT_FALSE(SetDialogControlText(Bytes(d.begin(), d.begin() + 60), BrandLabelId, "x", 44));
}

TEST(ParseVersionNumbersTest, TakesOneToFourNumbers) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t n[4];
    };
    // Each number has to fit 16 bits, so 65535 is taken and 65536 is not. Empty parts, a fifth
    // number and any other character refuse the whole text.
    for (const Case& c : {Case{"1", true, {1, 0, 0, 0}}, Case{"1.2.3", true, {1, 2, 3, 0}},
                          Case{"65535.0.10.9", true, {65535, 0, 10, 9}}, Case{"", false, {}}, Case{"1.", false, {}},
                          Case{"1..2", false, {}}, Case{"1.2.3.4.5", false, {}}, Case{"65536", false, {}},
                          Case{"1.2 beta", false, {}}, Case{"v1", false, {}}}) {
        // The array is left unset on purpose of the check: for \"1\" the parser itself must write
        // the three zeros. After a refusal its content is not looked at.
        uint16_t n[4];
        EXPECT_EQ(ParseVersionNumbers(c.text, n), c.ok) << c.text;
        if (!c.ok) continue;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(n[i], c.n[i]) << c.text;
        }
    }
}

// A version resource read back: every node's key and text value, by path, and its lengths checked.
void ReadVersionNode(const Bytes& b, size_t at, size_t end, const std::string& path, std::map<std::string, std::string>* out,
                     Bytes* fixed) {
    // A node begins with its length, its value's length and its type, 16 bits each; then come the
    // key, the value and the child nodes. An ASSERT here ends this call only, not the callers'
    // walk.
    size_t length = Le16(b, at), valueLength = Le16(b, at + 2), type = Le16(b, at + 4);
    ASSERT_LE(at + length, end);
    std::string key;
    size_t p = at + 6;
    for (; Le16(b, p); p += 2) key.push_back(char(Le16(b, p)));
    // Skips the key's terminator and rounds up to a multiple of 4, where the value starts. An
    // 11-letter key in a node at 0 ends at 28, its terminator at 30, and the value starts at 32.
    p = (p + 2 + 3) / 4 * 4;
    std::string here = path.empty() ? key : path + "/" + key;
    // For text the value's length counts 16-bit characters with the terminator, for binary values
    // it counts bytes; that is why the two branches move on by different amounts.
    if (type == 1 && valueLength) {
        std::string v;
        for (size_t i = 0; i + 1 < valueLength; ++i) v.push_back(char(Le16(b, p + 2 * i)));
        EXPECT_EQ(Le16(b, p + 2 * (valueLength - 1)), 0u) << here;
        (*out)[here] = v;
        p += valueLength * 2;
    } else {
        // The root is the node with an empty path, and its binary value is the fixed part.
        if (fixed && path.empty()) *fixed = Bytes(b.begin() + long(p), b.begin() + long(p + valueLength));
        p += valueLength;
    }
    // A child's length leaves out the padding behind it, so the next start is rounded up to 4
    // again. The walk stops at this node's own end, which also bounds the children.
    for (p = (p + 3) / 4 * 4; p < at + length; p = (p + Le16(b, p) + 3) / 4 * 4)
        ReadVersionNode(b, p, at + length, here, out, fixed);
}

TEST(VersionResourceTest, HoldsTheFixedPartAndTheStrings) {
    VersionTexts t{"Demo", "1.2.3", "Demo Works", "Demo Setup", "DemoSetup.exe", "Copyright \xC2\xA9 2024"};
    Bytes v = *VersionResource(t);
    // The root's length spans the whole resource, so nothing may follow it.
    EXPECT_EQ(Le16(v, 0), v.size());
    std::map<std::string, std::string> strings;
    Bytes fixed;
    ReadVersionNode(v, 0, v.size(), "", &strings, &fixed);
    // The table's name is the language 0409, US English, followed by the code page 04B0, which is
    // 1200, UTF-16.
    const std::string table = "VS_VERSION_INFO/StringFileInfo/040904B0/";
    EXPECT_EQ(strings[table + "ProductName"], "Demo");
    EXPECT_EQ(strings[table + "ProductVersion"], "1.2.3");
    EXPECT_EQ(strings[table + "FileVersion"], "1.2.3");
    EXPECT_EQ(strings[table + "CompanyName"], "Demo Works");
    EXPECT_EQ(strings[table + "FileDescription"], "Demo Setup");
    EXPECT_EQ(strings[table + "OriginalFilename"], "DemoSetup.exe");
    EXPECT_EQ(strings[table + "LegalCopyright"], "Copyright \xA9 2024");
    ASSERT_EQ(fixed.size(), 52u);
    EXPECT_EQ(Le32(fixed, 0), 0xFEEF04BDu);
    // Two 16-bit numbers share a field, the first in the upper half: 1 and 2 give 0x00010002, and
    // 3 with the missing fourth number gives 0x00030000.
    EXPECT_EQ(Le32(fixed, 8), 0x00010002u);   // file version 1.2
    EXPECT_EQ(Le32(fixed, 12), 0x00030000u);  // .3.0
    EXPECT_EQ(Le32(fixed, 16), 0x00010002u);  // product version
    EXPECT_EQ(Le32(fixed, 36), 1u);           // an application
    // Without a publisher and a copyright there are no such strings.
    strings.clear();
    Bytes bare = *VersionResource({"Demo", "2", "", "Demo Setup", "setup.exe", ""});
    ReadVersionNode(bare, 0, bare.size(), "", &strings, nullptr);
    // Counted and not indexed, because indexing a map would add the very entry that must be
    // absent.
    EXPECT_EQ(strings.count(table + "CompanyName"), 0u);
    EXPECT_EQ(strings.count(table + "LegalCopyright"), 0u);
    EXPECT_EQ(strings[table + "ProductVersion"], "2");
}

TEST(VersionResourceTest, EveryNodeKeepsItsSixteenBitLength) {
    const std::string longest(VersionTextLimit, 'x');
    struct Case {
        VersionTexts texts;
        bool fits;
    };
    // A node's length is at most 65535 bytes and a character takes two. 33000 characters are 66000
    // bytes, too many for one string. In the last case each string fits, at about 40000 bytes, but
    // together they overflow the nodes around them.
    for (const Case& c : {Case{{longest, "1.2.3.4", longest, longest, longest, longest}, true},
                          Case{{"Demo", "1", "", "Demo Setup", "setup.exe", std::string(33000, 'c')}, false},
                          Case{{"Demo", "1", std::string(20000, 'p'), longest, "setup.exe", std::string(20000, 'c')}, false}}) {
        Expected<Bytes> v = VersionResource(c.texts);
        ASSERT_EQ(bool(v), c.fits) << c.texts.copyright.size();
        if (!c.fits) {
            EXPECT_EQ(v.Error().kind, ErrorKind::BadBrand);
            continue;
        }
        EXPECT_EQ(Le16(*v, 0), v->size());
        std::map<std::string, std::string> strings;
        ReadVersionNode(*v, 0, v->size(), "", &strings, nullptr);
        // The text must come back in full: a text cut to make it fit would also pass the length
        // check above.
        EXPECT_EQ(strings["VS_VERSION_INFO/StringFileInfo/040904B0/LegalCopyright"], longest);
    }
}

// An .ico of n images, the first a bitmap, the rest PNGs (only their first bytes).
Bytes IconFile(int n) {
    Bytes f = {0, 0, 1, 0, uint8_t(n), 0};
    std::vector<Bytes> images;
    for (int i = 0; i < n; ++i) {
        // The bitmap image is 4 + 100 = 104 bytes, a number the tests below rely on. The PNGs
        // differ in length, so a mix-up of images shows.
        Bytes img = i == 0 ? Join({U32(40), Filled(100, 1)}) : Join({Raw("\x89PNG\r\n\x1a\n"), Filled(50 + i, 2)});
        images.push_back(img);
    }
    // The images follow the 6-byte header and the 16-byte entries. For three images the first
    // starts at 54, the second at 54 + 104 = 158 and the third at 158 + 59 = 217.
    uint32_t offset = 6 + 16 * uint32_t(n);
    for (int i = 0; i < n; ++i) {
        uint8_t size = uint8_t(16 << i);
        Bytes e = {size, size, 0, 0, 1, 0, 32, 0};
        f.insert(f.end(), e.begin(), e.end());
        Bytes s = Join({U32(uint32_t(images[i].size())), U32(offset)});
        f.insert(f.end(), s.begin(), s.end());
        offset += uint32_t(images[i].size());
    }
    for (const Bytes& img : images) f.insert(f.end(), img.begin(), img.end());
    return f;
}

// The file's entries are 16 bytes and end in a 32-bit offset; the group's are 14 and end in a
// 16-bit resource number instead. The numbers start at 1, so image i is expected as ICON i + 1.
TEST(ReadIconFileTest, NumbersEveryImageInTheGroup) {
    Expected<IconResources> icons = ReadIconFile(IconFile(3), "app.ico");
    ASSERT_TRUE(icons) << icons.Error().text;
    ASSERT_EQ(icons->images.size(), 3u);
    EXPECT_EQ(icons->images[0].size(), 104u);
    const Bytes& g = icons->group;
    ASSERT_EQ(g.size(), 6u + 14 * 3);
    EXPECT_EQ(Le16(g, 2), 1u);  // icons
    EXPECT_EQ(Le16(g, 4), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g[6 + 14 * i], 16u << i);                             // width
        EXPECT_EQ(Le32(g, 6 + 14 * i + 8), icons->images[i].size());    // bytes
        EXPECT_EQ(Le16(g, 6 + 14 * i + 12), i + 1);                     // ICON resource number
    }
    Bytes cut = IconFile(2);
    cut.resize(cut.size() - 10);
    // The refused files are one of type 2, which is a cursor, one that lists no image, and one
    // whose last image runs 10 bytes past the end.
    for (const Bytes& bad : {Bytes{0, 0, 2, 0, 1, 0}, Bytes{0, 0, 1, 0, 0, 0}, cut}) {
        Expected<IconResources> r = ReadIconFile(bad, "app.ico");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.Error().kind, ErrorKind::BadBrand);
    }
}

// An .ico whose entries all name the one image behind them.
Bytes SharedIconFile(uint32_t entries, uint32_t imageSize) {
    // The count is 16 bits wide, so both bytes are written: 300 is 2C 01.
    Bytes f = {0, 0, 1, 0, uint8_t(entries), uint8_t(entries >> 8)};
    for (uint32_t i = 0; i < entries; ++i)
        f = Join({f, Bytes{32, 32, 0, 0, 1, 0, 32, 0}, U32(imageSize), U32(6 + 16 * entries)});
    // The image begins with the bitmap header's size, 40, and the filler brings it to exactly
    // imageSize bytes.
    return Join({f, U32(40), Filled(imageSize - 4, 1)});
}

TEST(ReadIconFileTest, SharesRepeatedImagesAndBoundsTheirCountAndBytes) {
    Expected<IconResources> shared = ReadIconFile(SharedIconFile(5, 1000), "app.ico");
    ASSERT_TRUE(shared) << shared.Error().text;
    ASSERT_EQ(shared->images.size(), 1u);  // one copy of the bytes that five entries name
    ASSERT_EQ(shared->group.size(), 6u + 14 * 5);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Le16(shared->group, 6 + 14 * i + 12), 1u);

    // Two images that overlap (the second begins 4 bytes into the first) each count in full.
    Bytes overlapping = SharedIconFile(2, 3u << 20);
    Set32(overlapping, 6 + 16 + 8, (3u << 20) - 4);
    Set32(overlapping, 6 + 16 + 12, 6 + 32 + 4);
    // The second image must look like a bitmap as well, so that the refusal comes from the byte
    // limit and not from its form.
    Set32(overlapping, 6 + 32 + 4, 40);
    struct Case {
        Bytes file;
        std::string message;
    };
    // The count limit is on the entries, so 65 are refused even though they share one small image.
    // 300 also shows that both bytes of the count are read: its low byte alone is 44, which would
    // pass.
    for (const Case& c : {Case{SharedIconFile(IconImageLimit + 1, 100), "lists 65 images; at most 64 are taken"},
                          Case{SharedIconFile(300, 1000), "lists 300 images"},
                          Case{SharedIconFile(1, IconBytesLimit + 1), "come to more than 4194304 bytes"},
                          Case{overlapping, "come to more than 4194304 bytes"}}) {
        Expected<IconResources> r = ReadIconFile(c.file, "app.ico");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.Error().kind, ErrorKind::BadBrand);
        EXPECT_NE(r.Error().text.find(c.message), std::string::npos) << r.Error().text;
    }
}

// Gives each test a directory of its own, removed with its content afterwards, so files of the
// same name in different tests do not meet.
class BrandTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/tarvex-brand-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path Write(const char* name, const Bytes& b) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its path is handed to the code under test.
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return dir / name;
    }
    fs::path dir;
};

TEST_F(BrandTest, PutsEveryPartInAndMovesThePayloadBehindALargerProgram) {
    // The last image made large, so the program no longer fits before PayloadOffset.
    Bytes icon = IconFile(1);
    Bytes pad = Filled(PayloadOffset, 6);
    icon.insert(icon.end(), pad.begin(), pad.end());
    // The single entry starts at 6 and its size is at 6 + 8. It must grow with the padding, or the
    // added bytes would lie outside the image and the program would stay small.
    Set32(icon, 6 + 8, 104 + PayloadOffset);
    BrandSpec b;
    b.splash = Fixtures / "brand_splash.png";
    b.icon = Write("app.ico", icon);
    b.hasText = true;
    b.text = "Example Soft";
    b.version = "3.1";
    b.publisher = "Example Soft Ltd";
    Expected<Bytes> out = BrandSetupProgram(FakeProgram(), b, "Example", "Example Setup", "ExampleSetup.exe");
    ASSERT_TRUE(out) << out.Error().text;
    ASSERT_GT(out->size(), PayloadOffset);
    // The program is filled up to a multiple of 512, and its end is where the payload begins; the
    // record must name that same place, since PayloadOffset no longer holds.
    EXPECT_EQ(out->size() % 512, 0u);
    EXPECT_EQ(ProgramPayloadOffset(*out), out->size());
    EXPECT_EQ(Le32(*out, RecordAt + sizeof(PayloadOffsetMark)), out->size());
    // The payload offset record lies in the code that the checksum covers, so the record has to be
    // written before the sum is taken.
    EXPECT_EQ(Le32(*out, Optional + 64), PeChecksum(*out, Optional + 64));

    Expected<ResourceTable> t = ReadProgramResources(*out);
    ASSERT_TRUE(t) << t.Error().text;
    const Resource* bitmap = t->Find(ResourceName::Id(ResourceTypeBitmap), ResourceName::Id(SplashBitmapId));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(Le32(bitmap->data, 4), 243u);
    EXPECT_EQ(Le32(bitmap->data, 8), 106u);
    size_t icons = 0;
    for (const Resource& r : t->resources) icons += r.type == ResourceName::Id(ResourceTypeIcon);
    // Exactly one ICON must be left: the old images go with the old group, and none stays behind
    // unnamed.
    EXPECT_EQ(icons, 1u);
    EXPECT_EQ(t->Find(ResourceName::Id(ResourceTypeIcon), ResourceName::Id(1))->data.size(), 104u + PayloadOffset);
    EXPECT_EQ(Le16(t->Find(ResourceName::Id(ResourceTypeGroupIcon), ResourceName::Id(SetupIconId))->data, 4), 1u);
    EXPECT_EQ(*DialogControlText(t->Find(ResourceName::Id(ResourceTypeDialog), ResourceName::Id(WizardDialogId))->data,
                                 BrandLabelId),
              "Example Soft");
    ASSERT_NE(t->Find(ResourceName::Id(ResourceTypeVersion), ResourceName::Id(1)), nullptr);
    // A resource that the brand does not touch must come through the rewrite byte for byte.
    EXPECT_EQ(t->Find(ResourceName::Text(u"FILE"), ResourceName::Id(1))->data, Filled(6656, 1));

    // The setup file made from it: the payload right behind the program, found again.
    DatabaseContent c;
    c.windowTitle = "Example Setup";
    c.productName = "Example";
    c.welcomeText = "Hello.";
    c.finishText = "Done.";
    c.files.push_back({"a.txt", Raw("abc")});
    Progress quiet(false);
    Expected<Bytes> file = MakeSetupFile(c, *out, PackLevel::Fast, quiet);
    ASSERT_TRUE(file) << file.Error().text;
    Expected<PayloadPart> part = SplitSetupFile(*file);
    ASSERT_TRUE(part);
    // This compares addresses, not content: the part points into file's own bytes, so file has to
    // outlive it.
    EXPECT_EQ(part->data, file->data() + out->size());
    Expected<DecodedImage> image = DecodePayload(part->data, part->size);
    ASSERT_TRUE(image);
}

// When the branded program still fits, it is kept at exactly PayloadOffset bytes and the payload's
// place does not move. The unbranded program's record already names that place.
TEST_F(BrandTest, ASmallBrandKeepsTheProgramAtPayloadOffset) {
    BrandSpec b;
    b.hasText = true;
    b.text = "Short";
    Bytes program = FakeProgram();
    Expected<Bytes> out = BrandSetupProgram(program, b, "P", "P Setup", "setup.exe");
    ASSERT_TRUE(out) << out.Error().text;
    EXPECT_EQ(out->size(), PayloadOffset);
    EXPECT_EQ(ProgramPayloadOffset(*out), PayloadOffset);
    EXPECT_EQ(ProgramPayloadOffset(program), PayloadOffset);
}

TEST_F(BrandTest, RefusesAProgramItCannotBrandAndBadPictures) {
    BrandSpec text;
    text.hasText = true;
    text.text = "X";
    Bytes noRecord = FakeProgram();
    noRecord[RecordAt] = 'x';
    // The right size but no headers and no mark, so it passes the size check and is refused for
    // the missing record.
    Bytes fake(PayloadOffset, 0x90);
    struct Case {
        Bytes program;
        BrandSpec brand;
        ErrorKind kind;
        std::string text;
    };
    BrandSpec badSplash;
    badSplash.splash = Write("splash.png", Raw("not a picture"));
    BrandSpec badIcon;
    badIcon.icon = Write("app.ico", Raw("not an icon"));
    // The first three cases pair a good brand with a bad program and the last two the reverse; the
    // error's kind must tell which of the two is to blame.
    for (const Case& c : {Case{noRecord, text, ErrorKind::BadSetupProgram, "no payload offset record"},
                          Case{fake, text, ErrorKind::BadSetupProgram, "no payload offset record"},
                          Case{Bytes(100, 0), text, ErrorKind::BadSetupProgram, "it must be exactly"},
                          Case{FakeProgram(), badSplash, ErrorKind::BadBrand, "not a PNG or BMP picture"},
                          Case{FakeProgram(), badIcon, ErrorKind::BadBrand, "not an icon file"}}) {
        Expected<Bytes> out = BrandSetupProgram(c.program, c.brand, "P", "P Setup", "setup.exe");
        ASSERT_FALSE(out);
        EXPECT_EQ(out.Error().kind, c.kind);
        EXPECT_NE(out.Error().text.find(c.text), std::string::npos) << out.Error().text;
    }
}

// The manifest's keys.
struct ManifestCase {
    std::string extra;     // TOML added to a small manifest
    std::string message;   // the first error, or "" when it reads
};

// The directory comes from BrandTest, which is already a test class, so the parameter is added
// through the interface alone.
class BrandManifestTest : public BrandTest, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(BrandManifestTest, ReadsOrRefuses) {
    Write("a.txt", Raw("a"));
    // The file only has to be there: it holds no picture, and the manifest still reads, because
    // pictures are decoded later, when the program is branded.
    Write("s.png", Raw("x"));
    std::string text = "product = \"P\"\nwelcome = \"w\"\nfinish = \"done\"\n" + GetParam().extra +
                       "\n[destination]\npath = 'C:\\P'\n[[files]]\nsource = \"a.txt\"\n";
    std::vector<Diagnostic> d;
    Expected<Manifest> m = ParseManifest(text, "m.toml", dir, &d);
    if (GetParam().message.empty()) {
        ASSERT_TRUE(m) << (d.empty() ? "" : d[0].Text());
    } else {
        ASSERT_FALSE(m);
        ASSERT_FALSE(d.empty());
        EXPECT_NE(d[0].Text().find(GetParam().message), std::string::npos) << d[0].Text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BrandManifestTest,
    ::testing::Values(ManifestCase{"version = \"1.0.2\"\npublisher = \"Acme\"\ncopyright = \"(c) Acme\"", ""},
                      ManifestCase{"[brand]\nsplash = \"s.png\"\ntext = \"Acme Soft\"", ""},
                      ManifestCase{"version = \"1.0 beta\"", "version: '1.0 beta' is not 1 to 4 numbers"},
                      ManifestCase{"version = 1", "version must be a string"},
                      ManifestCase{"[brand]\ntext = \"\"", "brand text: it must be 1 to 64 characters long"},
                      ManifestCase{"[brand]\ntext = \"a\\nb\"", "text holds a line break"},
                      ManifestCase{"[brand]\nicon = \"none.ico\"", "brand icon: cannot read"},
                      ManifestCase{"[brand]\nsplash = \"s.png\"\nlogo = \"x\"", "unknown key 'logo' in [brand]"},
                      ManifestCase{"brand = \"x\"", "brand must be a table"},
                      ManifestCase{"version = \"1\"\ncopyright = \"" + std::string(VersionTextLimit, 'c') + "\"", ""},
                      ManifestCase{"copyright = \"" + std::string(VersionTextLimit + 1, 'c') + "\"", ""},
                      ManifestCase{"version = \"1\"\ncopyright = \"" + std::string(VersionTextLimit + 1, 'c') + "\"",
                                   "m.toml:5:13: error: copyright: the text is 4097 characters long; the version "
                                   "resource holds at most 4096"},
                      ManifestCase{"version = \"1\"\npublisher = \"" + std::string(33000, 'p') + "\"",
                                   "m.toml:5:13: error: publisher: the text is 33000 characters long"},
                      ManifestCase{"title = \"" + std::string(VersionTextLimit + 1, 't') + "\"\nversion = \"1\"",
                                   "m.toml:4:9: error: title: the text is 4097 characters long"}));

TEST_F(BrandTest, TheManifestFillsTheBrand) {
    Write("a.txt", Raw("a"));
    Write("s.png", Raw("x"));
    std::vector<Diagnostic> d;
    Expected<Manifest> m = ParseManifest(
        "product = \"P\"\nwelcome = \"w\"\nfinish = \"done\"\nversion = \"2.5\"\npublisher = \"Acme \xC3\xA9\"\n"
        "[brand]\nsplash = \"s.png\"\ntext = \"Acme\"\n[destination]\npath = 'C:\\P'\n[[files]]\nsource = \"a.txt\"\n",
        "m.toml", dir, &d);
    ASSERT_TRUE(m);
    // The manifest's relative path is joined to the directory passed to ParseManifest, so the
    // result does not depend on where the tool is run.
    EXPECT_EQ(m->brand.splash, dir / "s.png");
    EXPECT_TRUE(m->brand.icon.empty());
    EXPECT_TRUE(m->brand.hasText);
    EXPECT_EQ(m->brand.text, "Acme");
    EXPECT_EQ(m->brand.version, "2.5");
    EXPECT_EQ(m->brand.publisher, "Acme \xC3\xA9");  // UTF-8: the version resource takes any character
    EXPECT_TRUE(m->brand.Changes());
    Expected<Manifest> plain = ParseManifest("product = \"P\"\nwelcome = \"w\"\nfinish = \"done\"\npublisher = \"A\"\n"
                                             "[destination]\npath = 'C:\\P'\n[[files]]\nsource = \"a.txt\"\n",
                                             "m.toml", dir, &d);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->brand.Changes());  // a publisher alone changes nothing in the program
}

}  // namespace

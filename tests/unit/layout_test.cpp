#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "format/layout.h"
#include "format/layout_writer.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/database_image.h"

namespace {

const uint32_t HkeyCurrentUser = 0x80000001u;
const uint32_t HkeyLocalMachine = 0x80000002u;

// The Demo product's image, field by field.
Bytes DemoImage() {
    return Join({
        {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        Str("Demo Setup"),
        Str("Demo"),
        Str("This will install Demo."),
        {0x00},
        Str("XC:\\Demo"),
        Str("demo.exe"), {0x00, 0x02, 0x00, 0x00}, DemoExe(),
        Str("doc\\readme.txt"), {0x05, 0x00, 0x00, 0x00}, Raw("Hello"),
        {0x00},
        {0x47}, Str("Demo"),
        {0x50}, Str("demo.exe"),
        {0x44}, Str("demo.exe"),
        {0x00},
        {0x01, 0x00, 0x00, 0x80}, Str("Software\\Demo"), Str("Path"), Str("<SetupPath>"),
        {0x02, 0x00, 0x00, 0x80}, Str("Software\\Classes\\.dem"), {0x01}, Str("Demo.Document"),
        {0x01, 0x00, 0x00, 0x80}, Str("Software\\Demo\\Empty"), {0x00},
        Str("Demo is ready."),
        {0x00},
    });
}

// A copy of exactly `size` bytes on the heap, so that the sanitizers see any read behind it.
std::unique_ptr<uint8_t[]> Exact(const Bytes& b, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    std::copy(b.begin(), b.begin() + ptrdiff_t(size), copy.get());
    return copy;
}

bool ReadBack(const Bytes& image, DatabaseContent* c, std::string* problem, size_t* end = nullptr) {
    auto copy = Exact(image, image.size());
    return ReadDatabaseContent(copy.get(), image.size(), c, problem, end);
}

TEST(DatabaseLayout, DemoImageIsWrittenByteForByteAndReadsBack) {
    Bytes image = WriteDatabaseImage(DemoProductContent());
    ASSERT_EQ(image.size(), 754u);
    EXPECT_EQ(image, DemoImage());

    // The readers one by one, as the loader, the install run and the wizard walk it.
    auto copy = Exact(image, image.size());
    ByteReader r(copy.get(), image.size());
    DatabaseHeader h;
    ASSERT_TRUE(ReadDatabaseHeader(r, &h));
    EXPECT_EQ(h.osSupportFlags, copy.get());
    EXPECT_STREQ(h.windowTitle, "Demo Setup");
    EXPECT_STREQ(h.productName, "Demo");
    EXPECT_STREQ(h.welcomeText, "This will install Demo.");
    EXPECT_STREQ(h.licenceText, "");
    EXPECT_STREQ(h.destinationSpec, "XC:\\Demo");
    EXPECT_EQ(r.pos, 60u);  // the first FileRecord

    FileRecord f;
    ASSERT_TRUE(ReadFileRecord(r, &f));
    EXPECT_STREQ(f.path, "demo.exe");
    EXPECT_EQ(Bytes(f.data, f.data + f.size), DemoExe());
    ASSERT_TRUE(MoreFileRecords(r));
    ASSERT_TRUE(ReadFileRecord(r, &f));
    EXPECT_STREQ(f.path, "doc\\readme.txt");
    EXPECT_EQ(Bytes(f.data, f.data + f.size), Raw("Hello"));
    EXPECT_FALSE(MoreFileRecords(r));
    EXPECT_TRUE(r.Ok());

    ShortcutRecord s;
    const char* kinds = "GPD";
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ReadShortcutRecord(r, &s));
        EXPECT_EQ(s.kind, uint8_t(kinds[i]));
    }
    EXPECT_FALSE(ReadShortcutRecord(r, &s));
    EXPECT_TRUE(r.Ok());

    RegistryRecord g;
    ASSERT_TRUE(ReadRegistryRecord(r, &g));
    EXPECT_EQ(g.form, ValueNamed);
    EXPECT_STREQ(g.valueName, "Path");
    EXPECT_STREQ(g.valueData, "<SetupPath>");
    ASSERT_TRUE(ReadRegistryRecord(r, &g));
    EXPECT_EQ(g.rootKey, HkeyLocalMachine);
    EXPECT_EQ(g.form, ValueDefault);
    EXPECT_STREQ(g.valueData, "Demo.Document");
    ASSERT_TRUE(ReadRegistryRecord(r, &g));
    EXPECT_EQ(g.form, ValueKeyOnly);
    EXPECT_STREQ(g.keyPath, "Software\\Demo\\Empty");
    EXPECT_FALSE(ReadRegistryRecord(r, &g));
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.pos, 738u);  // left at FinishText: the end test took nothing

    DatabaseTail tail;
    ASSERT_TRUE(ReadDatabaseTail(r, &tail));
    EXPECT_STREQ(tail.finishText, "Demo is ready.");
    EXPECT_EQ(tail.rebootFlag, 0);

    DatabaseContent back;
    std::string problem;
    size_t end = 0;
    ASSERT_TRUE(ReadBack(image, &back, &problem, &end)) << problem;
    EXPECT_TRUE(back == DemoProductContent());
    EXPECT_EQ(end, 754u);
}

// Content the writer accepts reads back as it was written; `bytes` pins the bytes that the
// case is about, found at `at` (counted from the image's end when negative).
struct RoundTripCase {
    const char* name;
    std::function<void(DatabaseContent&)> change;
    long at;
    Bytes bytes;
};

// LicenceText's offset in the one-file Demo: behind the flags and its three header texts.
const long LicenceAt = 10 + 11 + 5 + 9;

const RoundTripCase kRoundTrips[] = {
    {"empty licence", [](DatabaseContent& c) { c.licenceText = ""; }, LicenceAt, {0x00, 'X'}},
    {"one-character licence", [](DatabaseContent& c) { c.licenceText = "L"; }, LicenceAt, {'L', 0x00}},
    {"P alone", [](DatabaseContent& c) { c.destinationSpec = "P"; }, LicenceAt + 1, {'P', 0x00, 'd'}},
    {"empty destination", [](DatabaseContent& c) { c.destinationSpec = ""; }, LicenceAt, {0x00, 0x00, 'd'}},
    // files only: the two end bytes side by side, FinishText right behind them
    {"files only", [](DatabaseContent&) {}, -10, Join({Raw("Z"), {0x00, 0x00}, Str("Done."), {0x00}})},
    {"no registry records", [](DatabaseContent& c) { c.shortcuts = {{'S', "a"}}; }, -12,
     Join({{0x00, 'S', 'a', 0x00, 0x00}, Str("Done.")})},
    {"default value: 0x01 then the data at once",
     [](DatabaseContent& c) { c.registry = {{HkeyCurrentUser, "K", ValueDefault, "", "v"}}; }, -16,
     Join({U32(HkeyCurrentUser), Str("K"), {0x01}, Str("v")})},
    {"key only: 0x00 and no data",
     [](DatabaseContent& c) { c.registry = {{HkeyCurrentUser, "K", ValueKeyOnly, "", ""}}; }, -15,
     Join({{0x00}, U32(HkeyCurrentUser), Str("K"), {0x00}, Str("Done.")})},
    {"empty value data",
     [](DatabaseContent& c) { c.registry = {{0x80000006u, "K", ValueNamed, "n", ""}}; }, -16,
     Join({U32(0x80000006u), Str("K"), Str("n"), {0x00}})},
    {"file size 0", [](DatabaseContent& c) { c.files = {{"e", {}}, {"f", Raw("1")}}; }, LicenceAt,
     Join({{0x00}, Str("XC:\\Demo"), Str("e"), U32(0), Str("f"), U32(1), Raw("1"), {0x00}})},
    {"finish text of 0 characters after a record",
     [](DatabaseContent& c) {
         c.registry = {{HkeyCurrentUser, "K", ValueKeyOnly, "", ""}};
         c.finishText = "";
         c.rebootFlag = 1;
     },
     -2, {0x00, 0x01}},
    {"finish text of 1 character after a record",
     [](DatabaseContent& c) {
         c.registry = {{HkeyCurrentUser, "K", ValueNamed, "n", "d"}};
         c.finishText = "\x01";
         c.rebootFlag = 2;
     },
     -3, {0x01, 0x00, 0x02}},
    {"every shortcut kind", [](DatabaseContent& c) {
         c.shortcuts = {{'G', "g"}, {'P', "a"}, {'M', "a"}, {'S', "a"}, {'D', "a"}};
     }, -11, {'D', 'a', 0x00, 0x00}},
};

TEST(DatabaseLayout, ContentReadsBackAsWritten) {
    for (const auto& t : kRoundTrips) {
        SCOPED_TRACE(t.name);
        DatabaseContent c = SmallDemoContent();
        t.change(c);
        Bytes image = WriteDatabaseImage(c);
        size_t at = t.at < 0 ? image.size() - size_t(-t.at) : size_t(t.at);
        ASSERT_LE(at + t.bytes.size(), image.size());
        EXPECT_EQ(Bytes(image.begin() + long(at), image.begin() + long(at + t.bytes.size())), t.bytes);
        DatabaseContent back;
        std::string problem;
        size_t end = 0;
        ASSERT_TRUE(ReadBack(image, &back, &problem, &end)) << problem;
        EXPECT_TRUE(back == c);
        EXPECT_EQ(end, image.size());
    }
}

// Any byte that is none of D M P S G ends the shortcut list and is consumed; lower case too.
TEST(DatabaseLayout, ShortcutListEndsAtAnyOtherByte) {
    DatabaseContent c = SmallDemoContent();
    c.shortcuts = {{'D', "a"}};
    c.registry = {{HkeyCurrentUser, "K", ValueKeyOnly, "", ""}};
    Bytes image = WriteDatabaseImage(c);
    const size_t endByte = image.size() - 1 - 6 - 7 - 1;  // before the flag, "Done." and the record
    ASSERT_EQ(image[endByte], 0x00);
    for (uint8_t b : {uint8_t('d'), uint8_t('g'), uint8_t('p'), uint8_t(0x01), uint8_t('X'), uint8_t(0xFF)}) {
        SCOPED_TRACE(int(b));
        image[endByte] = b;
        DatabaseContent back;
        std::string problem;
        ASSERT_TRUE(ReadBack(image, &back, &problem)) << problem;
        EXPECT_TRUE(back == c);
    }
}

// An image cut anywhere inside a field fails at that field, and never reads behind the cut.
TEST(DatabaseLayout, ImageCutInsideAFieldFails) {
    const Bytes image = DemoImage();
    const struct {
        const char* where;
        size_t length;
        const char* problem;
    } cuts[] = {
        {"empty image", 0, "the header"},
        {"inside the flags", 9, "the header"},
        {"inside WindowTitle", 15, "the header"},
        {"before DestinationSpec's terminator", 59, "the header"},
        {"inside a FilePath", 64, "a file record"},
        {"inside FileSize", 71, "a file record"},
        {"inside FileData", 300, "a file record"},
        {"before the file list's end byte", 609, "the file list"},
        {"inside a GroupName", 613, "the shortcut list"},
        {"before the shortcut list's end byte", 636, "the shortcut list"},
        {"inside a KeyPath", 645, "the registry list"},
        {"inside a ValueName", 659, "the registry list"},
        {"inside ValueData", 668, "the registry list"},
        {"before a key-only record's 0x00", 737, "the registry list"},
        {"one byte into a RootKey", 673, "the finish text"},
        {"inside FinishText", 745, "the finish text"},
        {"before RebootFlag", 753, "the finish text"},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.where);
        DatabaseContent back;
        std::string problem;
        EXPECT_FALSE(ReadBack(Bytes(image.begin(), image.begin() + long(cut.length)), &back, &problem));
        EXPECT_EQ(problem, std::string(cut.problem) + " runs past the image's end");
    }
    // Every other cut: whatever it reads, it stays inside the bytes it has.
    for (size_t n = 0; n < image.size(); ++n) {
        DatabaseContent back;
        std::string problem;
        size_t end = 0;
        if (ReadBack(Bytes(image.begin(), image.begin() + long(n)), &back, &problem, &end)) {
            EXPECT_LE(end, n);
        }
    }
}

// RunTarget, when there is one, is the image's last string, behind RebootFlag: the readers of
// the records stop before it, and an image without it reads as having none.
TEST(DatabaseLayout, RunTargetFollowsRebootFlag) {
    DatabaseContent c = SmallDemoContent();
    c.rebootFlag = 1;
    c.runTarget = "bin\\app.exe";
    Bytes image = WriteDatabaseImage(c);
    Bytes tail = Join({Str("Done."), {0x01}, Str("bin\\app.exe")});
    ASSERT_GE(image.size(), tail.size());
    EXPECT_EQ(Bytes(image.end() - long(tail.size()), image.end()), tail);
    DatabaseContent back;
    std::string problem;
    size_t end = 0;
    ASSERT_TRUE(ReadBack(image, &back, &problem, &end)) << problem;
    EXPECT_TRUE(back == c);
    EXPECT_EQ(end, image.size() - 12);

    // Without one the image ends at RebootFlag, as every older image does.
    c.runTarget = "";
    Bytes old = WriteDatabaseImage(c);
    EXPECT_EQ(old.size(), image.size() - 12);
    ASSERT_TRUE(ReadBack(old, &back, &problem, &end)) << problem;
    EXPECT_EQ(end, old.size());
    EXPECT_EQ(back.runTarget, "");

    // A run target cut before its terminator is none; the rest of the image still reads.
    Bytes cut(image.begin(), image.end() - 1);
    ASSERT_TRUE(ReadBack(cut, &back, &problem, &end)) << problem;
    EXPECT_EQ(back.runTarget, "");
    EXPECT_EQ(back.rebootFlag, 1);

    c.runTarget = std::string("a\0b", 3);
    EXPECT_EQ(DatabaseContentProblem(c), "the run target holds a zero byte");
}

// The identity (ProductVersion, DowngradeRule) follows the run target, which is then written
// even when empty; an image that ends before it, or cuts it, reads as having none.
TEST(DatabaseLayout, IdentityFollowsTheRunTarget) {
    struct Case {
        const char* name;
        std::string run, version;
        bool refuse;
        Bytes tail;  // behind RebootFlag
    } cases[] = {
        {"version, downgrade allowed", "", "1.2", false, Join({Str(""), Str("1.2"), {0}})},
        {"version and run target, downgrade refused", "a.exe", "2.0", true, Join({Str("a.exe"), Str("2.0"), {1}})},
        {"a refusal without a version", "", "", true, Join({Str(""), Str(""), {1}})},
        {"neither: the image ends at the run target", "a.exe", "", false, Str("a.exe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseContent content = SmallDemoContent();
        content.runTarget = c.run;
        content.version = c.version;
        content.refuseDowngrade = c.refuse;
        Bytes image = WriteDatabaseImage(content);
        ASSERT_GE(image.size(), c.tail.size());
        EXPECT_EQ(Bytes(image.end() - long(c.tail.size()), image.end()), c.tail);
        DatabaseContent back;
        std::string problem;
        ASSERT_TRUE(ReadBack(image, &back, &problem)) << problem;
        EXPECT_TRUE(back == content);
        // Cut anywhere in the identity: none, and the rest still reads.
        if (c.version.empty() && !c.refuse) continue;
        for (size_t cut = 1; cut <= c.version.size() + 2; ++cut) {
            Bytes shorter(image.begin(), image.end() - long(cut));
            ASSERT_TRUE(ReadBack(shorter, &back, &problem)) << problem;
            EXPECT_EQ(back.version, "");
            EXPECT_FALSE(back.refuseDowngrade);
            EXPECT_EQ(back.runTarget, c.run);
        }
    }
    DatabaseContent bad = SmallDemoContent();
    bad.version = std::string("1\0", 2);
    EXPECT_EQ(DatabaseContentProblem(bad), "the version holds a zero byte");
}

// The tail from FinishText on, as far as the image holds it: FinishText and RebootFlag or
// nothing; then RunTarget, then the identity, each only when it is there whole.
TEST(DatabaseLayout, TailReadsWhatTheImageHolds) {
    struct Case {
        const char* name;
        Bytes bytes;  // from FinishText to the image's end
        bool read;
        const char* finish;
        uint8_t reboot;
        const char* run;
        const char* version;
        bool refuse;
    } cases[] = {
        {"ends at RebootFlag", Join({Str("Done"), {1}}), true, "Done", 1, "", "", false},
        {"no RebootFlag", Str("Done"), false, "Done", 0, "", "", false},
        {"FinishText cut", Raw("Done"), false, "", 0, "", "", false},
        {"a run target", Join({Str("Done"), {0}, Str("a.exe")}), true, "Done", 0, "a.exe", "", false},
        {"a run target cut", Join({Str("Done"), {0}, Raw("a.exe")}), true, "Done", 0, "", "", false},
        {"the identity, refusing", Join({Str("Done"), {0}, Str(""), Str("1.2"), {1}}), true, "Done", 0, "", "1.2",
         true},
        {"any other rule allows", Join({Str("Done"), {0}, Str("a.exe"), Str("1.2"), {2}}), true, "Done", 0, "a.exe",
         "1.2", false},
        {"the identity without its rule", Join({Str("Done"), {0}, Str("a.exe"), Str("1.2")}), true, "Done", 0,
         "a.exe", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto copy = Exact(c.bytes, c.bytes.size());
        DatabaseTail tail;
        tail.finishText = "stale";
        EXPECT_EQ(ReadDatabaseTail(ByteReader(copy.get(), c.bytes.size()), &tail), c.read);
        EXPECT_STREQ(tail.finishText, c.finish);
        EXPECT_EQ(tail.rebootFlag, c.reboot);
        EXPECT_STREQ(tail.runTarget, c.run);
        EXPECT_STREQ(tail.productVersion, c.version);
        EXPECT_EQ(tail.refuseDowngrade, c.refuse);
    }
}

// One pass over the file list: the files' total and the longest path, the reader left at the
// shortcut list; a list that runs past the image fails, having counted the files before it.
TEST(DatabaseLayout, FileListPassGivesTotalLongestPathAndEnd) {
    struct Case {
        const char* name;
        Bytes list;  // from the first FileRecord; a shortcut list's end byte (0x00) follows
        bool read;
        uint32_t bytes;
        size_t longest;
        size_t end;  // where the reader is left when the list reads
    } cases[] = {
        {"empty", {0}, true, 0, 0, 1},
        {"two files", Join({Str("a.txt"), U32(3), Raw("abc"), Str("doc\\b.txt"), U32(2), Raw("de"), {0}}), true, 5, 9,
         30},
        {"one empty file", Join({Str("empty"), U32(0), {0}}), true, 0, 5, 11},
        {"data past the end", Join({Str("a.txt"), U32(3), Raw("abc"), Str("big"), U32(100), Raw("xy")}), false, 3, 5,
         0},
        {"no end byte", Join({Str("a.txt"), U32(3), Raw("abc")}), false, 3, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = c.read ? Join({c.list, {0}}) : c.list;
        auto copy = Exact(image, image.size());
        ByteReader r(copy.get(), image.size());
        FileListSummary summary;
        EXPECT_EQ(ReadFileList(r, &summary), c.read);
        EXPECT_EQ(summary.bytes, c.bytes);
        EXPECT_EQ(summary.longestPath, c.longest);
        if (c.read) {
            EXPECT_EQ(r.pos, c.end);
        }
    }
}

TEST(DatabaseLayout, VersionsCompareNumberByNumber) {
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"1.0", "1.0", 0}, {"2", "2.0.0", 0}, {"1.9", "1.10", -1}, {"1.10", "1.9", 1},
        {"2.0", "10.0", -1}, {"1.2.3", "1.2", 1}, {"", "0", 0}, {"1.0", "", 1},
        {"1.x", "1.0", 0},  // what is not a number ends the version
        {"007.1", "7.1", 0},
    };
    for (const Case& c : cases) {
        int got = CompareVersions(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(DatabaseLayout, RecordThatClaimsMoreThanTheImageFails) {
    Bytes image = WriteDatabaseImage(SmallDemoContent());
    // FileSize of demo.exe, behind the empty licence, "XC:\\Demo" and the path: 255 bytes,
    // where 11 are left.
    image[LicenceAt + 1 + 9 + 9] = 0xFF;
    DatabaseContent back;
    std::string problem;
    EXPECT_FALSE(ReadBack(image, &back, &problem));
    EXPECT_EQ(problem, "a file record runs past the image's end");
}

TEST(DatabaseLayout, WriterRefusesContentThatWouldReadBackOtherwise) {
    const struct {
        const char* name;
        std::function<void(DatabaseContent&)> change;
    } cases[] = {
        {"zero byte in a header text", [](DatabaseContent& c) { c.productName = std::string("a\0b", 3); }},
        {"zero byte in the finish text", [](DatabaseContent& c) { c.finishText = std::string("\0", 1); }},
        {"no files", [](DatabaseContent& c) { c.files.clear(); }},
        {"empty file path", [](DatabaseContent& c) { c.files.push_back({"", {}}); }},
        {"unknown shortcut kind", [](DatabaseContent& c) { c.shortcuts = {{'d', "a"}}; }},
        {"unknown root key", [](DatabaseContent& c) { c.registry = {{0x80000007u, "K", ValueKeyOnly, "", ""}}; }},
        {"empty value name", [](DatabaseContent& c) { c.registry = {{HkeyCurrentUser, "K", ValueNamed, "", "d"}}; }},
        {"value name beginning 0x01",
         [](DatabaseContent& c) { c.registry = {{HkeyCurrentUser, "K", ValueNamed, "\x01x", "d"}}; }},
        {"key only with data", [](DatabaseContent& c) { c.registry = {{HkeyCurrentUser, "K", ValueKeyOnly, "", "d"}}; }},
        {"default value with a name",
         [](DatabaseContent& c) { c.registry = {{HkeyCurrentUser, "K", ValueDefault, "n", "d"}}; }},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        DatabaseContent c = SmallDemoContent();
        t.change(c);
        EXPECT_NE(DatabaseContentProblem(c), "");
        EXPECT_THROW(WriteDatabaseImage(c), std::invalid_argument);
    }
    EXPECT_EQ(DatabaseContentProblem(SmallDemoContent()), "");
}

}  // namespace

namespace {

// Where a database's file paths and group name may lead: inside the install folder and one
// folder into Programs.
TEST(DatabaseLayout, PathsThatStayInside) {
    const struct {
        const char* path;
        bool inside;
    } paths[] = {
        {"a.txt", true},        {"doc\\readme.txt", true}, {"a..b\\c", true},   {".x\\ a", true},
        {"", false},            {"C:\\a", false},          {"C:a", false},      {"\\a", false},
        {"/a", false},          {"..\\a", false},          {"a\\..\\b", false}, {"a\\..", false},
        {"a/../b", false},      {"a:stream", false},       {"\\\\server\\share\\a", false},
        // Windows drops a name's trailing dots and spaces: each of these would name another.
        {".\\a", false},       {"...\\a", false},        {".. \\a", false},  {"a\\. .", false},
        {"x. \\a", false},     {"a\\x.", false},         {"a\\x ", false},  {"a/.../b", false},
    };
    for (const auto& p : paths) EXPECT_EQ(PathStaysInside(p.path), p.inside) << p.path;
    const struct {
        const char* name;
        bool single;
    } groups[] = {{"Demo", true}, {"Demo 1.2", true}, {"..x", true}, {"", false}, {".", false},
                  {"..", false},  {"a\\b", false},    {"a/b", false}, {"C:", false},
                  {"...", false}, {".. ", false},     {"Demo.", false}, {"Demo ", false}, {" . ", false}};
    for (const auto& g : groups) EXPECT_EQ(IsSingleFolderName(g.name), g.single) << g.name;
}

}  // namespace

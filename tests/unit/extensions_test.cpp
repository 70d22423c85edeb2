// The extension area of the setup database and of the uninstall log: found by tag, passed over
// when unknown, never read past when cut; absent, the files are what they were before.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "format/extensions.h"
#include "format/layout.h"
#include "format/layout_writer.h"
#include "format/uninstall_log.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/demo_log.h"
#include "tests/unit/support/log_builder.h"

namespace {

Bytes Block(uint8_t tag, const Bytes& inside) {
    uint32_t n = uint32_t(inside.size());
    return Join({{tag, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}, inside});
}

std::string Found(const Bytes& area, uint8_t tag) {
    // An exact copy on the heap: the sanitizers see any read behind the area.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[area.size() + 1]);
    std::copy(area.begin(), area.end(), copy.get());
    ByteReader block;
    if (!FindExtension(ByteReader(copy.get(), area.size()), tag, &block)) return "none";
    return std::string(reinterpret_cast<const char*>(block.Here()), block.Left());
}

TEST(ExtensionArea, BlocksAreFoundByTagAndACutAreaEndsTheSearch) {
    const Bytes two = Join({Block(7, Raw("seven")), Block(2, Raw("two")), Block(2, Raw("again"))});
    const struct {
        const char* name;
        Bytes area;
        uint8_t tag;
        const char* found;
        bool whole;
    } cases[] = {
        {"empty area", {}, 2, "none", true},
        {"behind an unknown block", two, 2, "two", false},  // a tag twice is not whole
        {"the first block", two, 7, "seven", false},
        {"absent", Join({Block(7, Raw("seven"))}), 2, "none", true},
        {"an empty block", Block(2, {}), 2, "", true},
        {"a length past the end", Join({Block(7, Raw("seven")), {2, 9, 0, 0, 0}, Raw("two")}), 2, "none", false},
        {"a head cut short", Join({Block(7, Raw("seven")), {2, 3, 0}}), 2, "none", false},
        {"found before the break", Join({Block(2, Raw("two")), {9, 0xFF, 0xFF, 0xFF, 0xFF}}), 2, "two", false},
        {"tag 0", Block(0, Raw("zero")), 2, "none", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Found(c.area, c.tag), c.found);
        EXPECT_EQ(ExtensionAreaWhole(ByteReader(c.area.data(), c.area.size())), c.whole);
    }
}

TEST(ExtensionArea, DatabaseCarriesItBehindTheIdentity) {
    DatabaseContent plain = SmallDemoContent();
    const Bytes before = WriteDatabaseImage(plain);

    DatabaseContent extended = plain;
    extended.extensions[DatabaseValueTypes] = Raw("types");
    extended.extensions[DatabasePlacement] = Raw("x64");
    const Bytes image = WriteDatabaseImage(extended);
    // The run target and an empty identity make the area's place; blocks in tag order.
    EXPECT_EQ(image, Join({before, Str(""), Str(""), {0}, Block(DatabasePlacement, Raw("x64")),
                           Block(DatabaseValueTypes, Raw("types"))}));

    DatabaseContent back;
    std::string problem;
    ASSERT_TRUE(ReadDatabaseContent(image.data(), image.size(), &back, &problem)) << problem;
    EXPECT_TRUE(back == extended);

    // The program's reader: the tail ends where it did, and the area follows it.
    ByteReader r(image.data(), image.size());
    DatabaseHeader header;
    ASSERT_TRUE(ReadDatabaseHeader(r, &header));
    FileListSummary files;
    ASSERT_TRUE(ReadFileList(r, &files));
    ShortcutRecord s;
    while (ReadShortcutRecord(r, &s)) {}
    RegistryRecord g;
    while (ReadRegistryRecord(r, &g)) {}
    DatabaseTail tail;
    ASSERT_TRUE(ReadDatabaseTail(r, &tail));
    EXPECT_STREQ(tail.productVersion, "");
    EXPECT_FALSE(tail.refuseDowngrade);
    ByteReader block;
    ASSERT_TRUE(FindExtension(tail.extensions, DatabaseValueTypes, &block));
    EXPECT_EQ(block.Left(), 5u);

    // A block cut short: the tool's reader says so; the program's finds nothing in it.
    Bytes cut(image.begin(), image.end() - 1);
    EXPECT_FALSE(ReadDatabaseContent(cut.data(), cut.size(), &back, &problem));
    EXPECT_EQ(problem, "an extension block runs past the image's end");

    extended.extensions[0] = Raw("zero");
    EXPECT_EQ(DatabaseContentProblem(extended), "an extension is tagged 0");
}

TEST(ExtensionArea, LogCarriesItBehindTheRegistrySection) {
    LogStorage storage;
    UninstallLogWriter writer = storage.Writer(16);
    const Bytes demo = DemoProductLog();
    for (uint8_t b : demo) writer.AppendByte(b);
    ASSERT_TRUE(writer.AppendExtension(LogPlacement, "\x01", 1));
    EXPECT_FALSE(writer.AppendExtension(0, "x", 1));
    EXPECT_FALSE(writer.failed);
    const Bytes log = Written(writer);
    EXPECT_EQ(log, Join({demo, Block(LogPlacement, {1})}));

    UninstallLogReader reader(log.data(), log.size());
    EXPECT_EQ(reader.Extensions().Left(), 0u);  // not before the walk is complete
    for (LogItem item; reader.Next(&item);) {}
    ASSERT_EQ(reader.Result(), LogComplete);
    ByteReader block;
    ASSERT_TRUE(FindExtension(reader.Extensions(), LogPlacement, &block));
    EXPECT_EQ(block.Byte(), 1);

    // An older log ends at the end byte: an empty area.
    UninstallLogReader old(demo.data(), demo.size());
    for (LogItem item; old.Next(&item);) {}
    EXPECT_EQ(old.Extensions().Left(), 0u);

    // A block that does not fit is dropped whole, like any item.
    LogStorage small;
    small.limit = demo.size() + 3;
    UninstallLogWriter full = small.Writer(demo.size());
    for (uint8_t b : demo) full.AppendByte(b);
    EXPECT_FALSE(full.AppendExtension(LogPlacement, "\x01", 1));
    EXPECT_EQ(full.length, demo.size());
}

}  // namespace

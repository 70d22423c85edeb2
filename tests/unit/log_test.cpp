#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "format/sizes.h"
#include "format/uninstall_log.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/demo_log.h"
#include "tests/unit/support/log_builder.h"

namespace {

// The Demo product's log: Demo installed into C:\Demo.
const Bytes kDemoLog = DemoProductLog();

void WriteDemo(UninstallLogWriter& w) {
    w.AppendString("Demo");
    w.AppendString("C:\\Demo");
    w.AppendString("demo.exe");
    w.AppendString("doc\\readme.txt");
    w.EndSection();
    w.ReserveGroupFolder();
    EXPECT_TRUE(w.FillGroupFolder("C:\\WINDOWS\\Start Menu\\Programs\\Demo"));
    w.AppendString("C:\\WINDOWS\\Start Menu\\Programs\\Demo\\demo.lnk");
    w.AppendString("C:\\WINDOWS\\Desktop\\demo.lnk");
    w.EndSection();
    w.AppendRegistryEntry(KeyCreated, 0x80000001, "Software\\Demo", ValueNamed, "Path");
    w.AppendRegistryEntry(KeyOpened, 0x80000002, "Software\\Classes\\.dem", ValueDefault, nullptr);
    w.AppendRegistryEntry(KeyCreated, 0x80000001, "Software\\Demo\\Empty", ValueKeyOnly, nullptr);
    w.EndSection();
}

// One line per item, to compare walks as plain text.
std::vector<std::string> Walk(const Bytes& log, LogWalkResult* result) {
    UninstallLogReader reader(log.data(), log.size());
    std::vector<std::string> lines;
    LogItem item;
    static const char* kinds[] = {"product", "folder", "file", "group", "link", "registry"};
    while (reader.Next(&item)) {
        std::string line = std::string(kinds[item.kind]) + " " + item.text;
        if (item.kind == LogRegistry) {
            char head[32];
            snprintf(head, sizeof head, " %c %08X ", item.disposition, unsigned(item.rootKey));
            line += head;
            line += item.form == ValueNamed ? std::string("named ") + item.valueName
                    : item.form == ValueDefault ? "default" : "none";
        }
        lines.push_back(line);
    }
    *result = reader.Result();
    return lines;
}

const std::vector<std::string> kDemoItems = {
    "product Demo",
    "folder C:\\Demo",
    "file demo.exe",
    "file doc\\readme.txt",
    "group C:\\WINDOWS\\Start Menu\\Programs\\Demo",
    "link C:\\WINDOWS\\Start Menu\\Programs\\Demo\\demo.lnk",
    "link C:\\WINDOWS\\Desktop\\demo.lnk",
    "registry Software\\Demo C 80000001 named Path",
    "registry Software\\Classes\\.dem O 80000002 default",
    "registry Software\\Demo\\Empty C 80000001 none",
};

// Whatever the first block, the writer writes the Demo product's log byte for byte, and asks
// its hook to grow only for an item that does not fit: never when the block holds the whole
// log, once for the last item when it is one byte short, for each of the 14 items when it is
// too small for any.
TEST(UninstallLogWriter, WritesTheDemoProductLogFromAnyFirstBlock) {
    const struct {
        const char* name;
        size_t capacity;
        int grows;
    } cases[] = {
        {"room to spare", 4096, 0},
        {"exactly the log", kDemoLog.size(), 0},
        {"one byte short", kDemoLog.size() - 1, 1},
        {"one byte", 1, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogStorage storage;
        UninstallLogWriter w = storage.Writer(c.capacity);
        WriteDemo(w);
        EXPECT_FALSE(w.failed);
        EXPECT_EQ(Written(w), kDemoLog);
        EXPECT_EQ(storage.grows, c.grows);
    }
}

// When the buffer cannot grow, the item that does not fit is dropped whole and so is every
// later one, even one small enough to fit: the log never holds half an entry or a gap.
TEST(UninstallLogWriter, DropsWholeItemsOnceFull) {
    LogStorage storage;
    UninstallLogWriter w = storage.Writer(10);
    storage.limit = 10;
    EXPECT_TRUE(w.AppendString("Demo"));
    EXPECT_FALSE(w.AppendRegistryEntry(KeyCreated, 0x80000001, "K", ValueNamed, "N"));
    EXPECT_TRUE(w.failed);
    EXPECT_FALSE(w.AppendByte(0));
    EXPECT_EQ(Written(w), Str("Demo"));
    EXPECT_EQ(storage.bytes.size(), 10u);
}

TEST(UninstallLogWriter, NoHookNoBufferDropsEverything) {
    UninstallLogWriter w;
    EXPECT_FALSE(w.AppendString("x"));
    EXPECT_TRUE(w.failed);
    EXPECT_EQ(w.length, 0u);
}

// The group folder can only take the reserved byte while nothing follows it, and only once.
TEST(UninstallLogWriter, GroupFolderOnlyOverTheReservedByte) {
    struct Case {
        const char* name;
        int linksBefore;
        bool fillTwice;
    } cases[] = {{"first", 0, false}, {"after a link", 1, false}, {"second time", 0, true}};
    for (const auto& c : cases) {
        LogStorage storage;
        UninstallLogWriter w = storage.Writer(64);
        w.AppendString("P");
        w.ReserveGroupFolder();
        for (int i = 0; i < c.linksBefore; ++i) w.AppendString("L");
        bool first = w.FillGroupFolder("G");
        EXPECT_EQ(first, c.linksBefore == 0) << c.name;
        if (c.fillTwice) {
            EXPECT_FALSE(w.FillGroupFolder("H")) << c.name;
        }
        Bytes expected = c.linksBefore ? Join({Str("P"), {0}, Str("L")}) : Join({Str("P"), Str("G")});
        EXPECT_EQ(Written(w), expected) << c.name;
    }
}

TEST(UninstallLogReader, WalksTheDemoProductLog) {
    LogWalkResult result;
    EXPECT_EQ(Walk(kDemoLog, &result), kDemoItems);
    EXPECT_EQ(result, LogComplete);
}

struct ShapeCase {
    const char* name;
    Bytes log;
    std::vector<std::string> items;
};

const ShapeCase kShapes[] = {
    {"shortest log", Join({Str("P"), Str("C:\\P"), {0, 0, 0, 0}}),
     {"product P", "folder C:\\P", "group "}},
    {"files only", Join({Str("P"), Str("C:\\P"), Str("a"), Str("b\\c"), {0, 0, 0, 0}}),
     {"product P", "folder C:\\P", "file a", "file b\\c", "group "}},
    {"group only", Join({Str("P"), Str("C:\\P"), {0}, Str("C:\\G"), {0, 0}}),
     {"product P", "folder C:\\P", "group C:\\G"}},
    {"links without a group", Join({Str("P"), Str("C:\\P"), {0, 0}, Str("C:\\D\\a.lnk"), {0, 0}}),
     {"product P", "folder C:\\P", "group ", "link C:\\D\\a.lnk"}},
    {"two named values back to back",
     Join({Str("P"), Str("C:\\P"), {0, 0, 0}, {'C', 1, 0, 0, 0x80}, Str("K"), Str("A"), {'O', 1, 0, 0, 0x80},
          Str("K"), Str("B"), {0}}),
     {"product P", "folder C:\\P", "group ", "registry K C 80000001 named A",
      "registry K O 80000001 named B"}},
    {"default then none then named",
     Join({Str("P"), Str("C:\\P"), {0, 0, 0}, {'O', 0, 0, 0, 0x80}, Str(""), {1, 0}, {'C', 6, 0, 0, 0x80},
          Str("K"), {0}, {'C', 3, 0, 0, 0x80}, Str("K"), Str("N"), {0}}),
     {"product P", "folder C:\\P", "group ", "registry  O 80000000 default",
      "registry K C 80000006 none", "registry K C 80000003 named N"}},
};

TEST(UninstallLogReader, Shapes) {
    for (const auto& c : kShapes) {
        LogWalkResult result;
        EXPECT_EQ(Walk(c.log, &result), c.items) << c.name;
        EXPECT_EQ(result, LogComplete) << c.name;
    }
}

// Every cut of the Demo product's log ends the walk as cut, after exactly the items that are whole.
TEST(UninstallLogReader, EveryCutEndsWhereTheLogBreaks) {
    for (size_t n = 0; n < kDemoLog.size(); ++n) {
        // Each cut copy sits in its own block, so a read past it would be caught.
        Bytes cut(kDemoLog.begin(), kDemoLog.begin() + n);
        LogWalkResult result;
        auto items = Walk(cut, &result);
        EXPECT_EQ(result, LogCut) << n;
        ASSERT_LE(items.size(), kDemoItems.size());
        for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], kDemoItems[i]) << n;
    }
}

// Entries that no writer makes end the walk there, before the damaged entry.
TEST(UninstallLogReader, DamagedEntriesEndTheWalk) {
    const Bytes head = Join({Str("P"), Str("C:\\P"), {0, 0, 0}});
    const Bytes cases[] = {
        Join({head, {'X', 1, 0, 0, 0x80}, Str("K"), {0}, {0}}),  // unknown disposition
        Join({head, {'C', 7, 0, 0, 0x80}, Str("K"), {0}, {0}}),  // root key past HKEY_DYN_DATA
        Join({head, {'C', 1, 0, 0, 0x00}, Str("K"), {0}, {0}}),
        Join({head, {'C', 1, 0, 0, 0x80}, Str("K"), {1}}),       // marker without its second byte
    };
    for (const auto& log : cases) {
        LogWalkResult result;
        auto items = Walk(log, &result);
        EXPECT_EQ(result, LogCut);
        EXPECT_EQ(items.size(), 3u);
    }
}

TEST(UninstallLogReader, WriterAndReaderAgreeOnALargeLog) {
    LogStorage storage;
    UninstallLogWriter w = storage.Writer(16);
    w.AppendString("Big");
    w.AppendString("C:\\Big");
    std::vector<std::string> expected = {"product Big", "folder C:\\Big"};
    for (int i = 0; i < 3000; ++i) {
        std::string path = "folder\\" + std::string(200, char('a' + i % 26)) + std::to_string(i);
        w.AppendString(path.c_str());
        expected.push_back("file " + path);
    }
    w.EndSection();
    w.ReserveGroupFolder();
    w.EndSection();
    w.EndSection();
    expected.push_back("group ");
    ASSERT_FALSE(w.failed);
    EXPECT_GT(w.length, size_t(LogCapacity));
    LogWalkResult result;
    EXPECT_EQ(Walk(Written(w), &result), expected);
    EXPECT_EQ(result, LogComplete);
}

}  // namespace

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "format/unicode_texts.h"
#include "format/unicode_texts_writer.h"

namespace {

std::u16string Units(const uint16_t* units, size_t count) { return std::u16string(units, units + count); }

// UTF-8 to UTF-16 into a small buffer: cut at a character's end, surrogate pairs whole, bytes
// that are not UTF-8 as U+FFFD, never a unit past the buffer.
TEST(UnicodeText, Utf8ToUtf16CutsAtCharacters) {
    const struct {
        const char* name;
        const char* utf8;
        size_t capacity;
        std::u16string expected;
    } cases[] = {
        {"ascii", "abc", 8, u"abc"},
        {"polish", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", 16, u"Zażółć"},
        {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC", 8, u"日本"},
        {"beyond the BMP", "a\xF0\x9F\x98\x80", 8, u"a\U0001F600"},
        {"a pair that does not fit is left out", "a\xF0\x9F\x98\x80", 3, u"a"},
        {"cut to the buffer", "abcdef", 4, u"abc"},
        {"one unit: only the terminator", "abc", 1, u""},
        {"a lone continuation byte", "a\x80" "b", 8, u"a\uFFFDb"},
        {"a lead byte cut by the terminator", "a\xE6\x97", 8, u"a\uFFFD\uFFFD"},
        {"an overlong form", "\xC0\xAF", 8, u"\uFFFD\uFFFD"},
        {"a surrogate in UTF-8", "\xED\xA0\x80", 8, u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 8, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        uint16_t buffer[20];
        std::fill(std::begin(buffer), std::end(buffer), uint16_t(0xBEEF));
        size_t n = Utf8ToUtf16(c.utf8, buffer, c.capacity);
        EXPECT_EQ(Units(buffer, n), c.expected) << c.name;
        EXPECT_EQ(buffer[n], 0) << c.name;
        for (size_t i = c.capacity; i < 20; ++i) EXPECT_EQ(buffer[i], 0xBEEF) << c.name;
        EXPECT_EQ(IsUtf8(c.utf8), std::u16string(c.expected).find(u'\uFFFD') == std::u16string::npos) << c.name;
    }
}

TEST(UnicodeText, Cp1252ToUtf16MapsTheHighBytes) {
    uint16_t buffer[8];
    size_t n = Cp1252ToUtf16Units("\x80\x81\x9C\xE9\xFF", buffer, 8);
    EXPECT_EQ(Units(buffer, n), u"\u20AC\u0081\u0153\u00E9\u00FF");
    EXPECT_EQ(Cp1252ToUtf16Units("abcdef", buffer, 3), 2u);
}

// A Unicode text belongs to its field only where every character agrees: what the field's
// checks found (no "..", no drive, its length) then holds for the Unicode text as well.
TEST(UnicodeText, MatchesOnlyItsOwnStandIn) {
    const struct {
        const char* utf8;
        const char* cp1252;
        bool matches;
    } cases[] = {
        {"\xE6\x97\xA5.txt", "_.txt", true},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "_\xF3" "d_", true},
        {"\xF0\x9F\x98\x80", "__", true},
        {"a_b", "a_b", true},
        {"\xE6\x97\xA5.txt", "_.txt.", false},     // the field is longer
        {"\xE6\x97\xA5.txt", "_.tx", false},       // shorter
        {"..\\\xE6\x97\xA5", "a\\_", false},   // another name where the field has its own
        {"\xF0\x9F\x98\x80", "_", false},         // a pair is two stand-ins
        {"\xE6\x97\xA5", "x", false},
        {"\xC3\xA9", "_", false},                   // a character with a form keeps it
        {"\xE6\x97", "_", false},                   // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesStandIn(c.utf8, c.cp1252), c.matches) << c.utf8 << " / " << c.cp1252;
}

TEST(UnicodeBlock, WrittenSortedAndReadBack) {
    std::vector<UnicodeEntry> entries = {
        {UnicodeFilePath, 7, "\xE6\x97\xA5.txt"},
        {UnicodeProductName, 0, "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
        {UnicodeFilePath, 2, "\xC5\x81.txt"},
    };
    std::vector<uint8_t> block = WriteUnicodeBlock(entries);
    std::vector<UnicodeEntry> back;
    ASSERT_TRUE(ReadUnicodeBlock(block.data(), block.size(), &back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], entries[1]);
    EXPECT_EQ(back[1], entries[2]);
    EXPECT_EQ(back[2], entries[0]);

    EXPECT_THROW(WriteUnicodeBlock({{1, 0, "a"}, {1, 0, "b"}}), std::invalid_argument);
    EXPECT_THROW(WriteUnicodeBlock({{1, 0, ""}}), std::invalid_argument);
    EXPECT_THROW(WriteUnicodeBlock({{1, 0, "\xFF"}}), std::invalid_argument);
    EXPECT_TRUE(WriteUnicodeBlock({}).empty());
}

// A block is whole or refused: every cut, an entry out of order, twice, empty or not UTF-8.
TEST(UnicodeBlock, DamagedBlocksAreNotWhole) {
    std::vector<uint8_t> good = WriteUnicodeBlock({{2, 0, "ab"}, {6, 1, "cd"}});
    EXPECT_TRUE(UnicodeBlockWhole(ByteReader(good.data(), good.size())));
    EXPECT_TRUE(UnicodeBlockWhole(ByteReader(good.data(), 0)));
    for (size_t cut = 1; cut < good.size(); ++cut)
        EXPECT_EQ(UnicodeBlockWhole(ByteReader(good.data(), cut)), cut == 8) << "cut at " << cut;

    const std::vector<uint8_t> damaged[] = {
        {6, 1, 0, 0, 0, 'a', 0, 2, 0, 0, 0, 0, 'b', 0},  // out of order
        {6, 1, 0, 0, 0, 'a', 0, 6, 1, 0, 0, 0, 'b', 0},  // the same entry twice
        {6, 1, 0, 0, 0, 0},                              // an empty text
        {6, 1, 0, 0, 0, 0xC3, 0},                        // not UTF-8
    };
    for (const auto& block : damaged) EXPECT_FALSE(UnicodeBlockWhole(ByteReader(block.data(), block.size())));
}

// The cursor finds each item's texts in rising ordinals, interleaved with other items' cursors,
// and again from the start for an ordinal below the last.
TEST(UnicodeBlock, CursorFindsTextsOfItsItem) {
    std::vector<uint8_t> block = WriteUnicodeBlock({
        {UnicodeKeyPath, 0, "k0"}, {UnicodeKeyPath, 2, "k2"}, {UnicodeValueName, 1, "n1"},
        {UnicodeValueData, 0, "d0"}, {UnicodeValueData, 2, "d2"},
    });
    ByteReader r(block.data(), block.size());
    UnicodeTextCursor keys(r, UnicodeKeyPath), names(r, UnicodeValueName), data(r, UnicodeValueData);
    auto text = [](const char* s) { return std::string(s ? s : "(none)"); };
    std::vector<std::string> seen;
    for (uint32_t i = 0; i < 4; ++i)
        seen.push_back(text(keys.Find(i)) + " " + text(names.Find(i)) + " " + text(data.Find(i)));
    EXPECT_EQ(seen, (std::vector<std::string>{"k0 (none) d0", "(none) n1 (none)", "k2 (none) d2",
                                              "(none) (none) (none)"}));
    EXPECT_EQ(text(keys.Find(2)), "k2");  // the same ordinal again
    EXPECT_EQ(text(keys.Find(0)), "k0");  // below the last: from the start
    UnicodeTextCursor none(r, UnicodeFilePath);
    EXPECT_EQ(none.Find(0), nullptr);
    UnicodeTextCursor empty;
    EXPECT_EQ(empty.Find(0), nullptr);
}

}  // namespace

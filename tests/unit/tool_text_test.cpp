// UTF-8 <-> Windows-1252, Windows-1252 to UTF-16, and the case folding used to compare file names.
#include <gtest/gtest.h>

#include <string>

#include "tools/tarvex/common/text1252.h"

namespace {

TEST(Utf8To1252, ConvertsWhatWindows1252Holds) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain ASCII\r\n\t~", "plain ASCII\r\n\t~"},
        {"caf\xC3\xA9 \xC3\xBF \xC2\xA0", "caf\xE9 \xFF \xA0"},
        {"\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC5\xB8 \xE2\x84\xA2", "\x80 \x93q\x94 \x9F \x99"},
    };
    for (const auto& c : cases) {
        std::string out;
        TextProblem p;
        EXPECT_TRUE(Utf8To1252(c.first, &out, &p)) << c.first;
        EXPECT_EQ(out, c.second);
        EXPECT_EQ(Cp1252ToUtf8(out), c.first);
    }
}

TEST(Utf8To1252, NamesTheFirstCharacterItCannotConvert) {
    struct Case {
        std::string in;
        size_t character, line, column;
        std::string description;
    };
    const Case cases[] = {
        {"ab\xC5\x91", 3, 1, 3, "'\xC5\x91' (U+0151) has no Windows-1252 form"},
        {"a\nb\n\xE2\x80\x94\xF0\x9F\x98\x80", 6, 3, 2, "'\xF0\x9F\x98\x80' (U+1F600) has no Windows-1252 form"},
        {"x\xC2\x81", 2, 1, 2, "(U+0081) has no Windows-1252 form"},
        {std::string("a\0b", 3), 2, 1, 2, "(U+0000) is a zero character, which would end the text"},
        {"ok\xC3", 3, 1, 3, "is not UTF-8 (byte 0xC3)"},
        {"\xC0\x80", 1, 1, 1, "is not UTF-8 (byte 0xC0)"},         // overlong zero
        {"\xED\xA0\x80", 1, 1, 1, "is not UTF-8 (byte 0xED)"},     // a surrogate
    };
    for (const Case& c : cases) {
        std::string out;
        TextProblem p;
        ASSERT_FALSE(Utf8To1252(c.in, &out, &p)) << c.in;
        EXPECT_EQ(p.character, c.character) << c.in;
        EXPECT_EQ(p.line, c.line) << c.in;
        EXPECT_EQ(p.column, c.column) << c.in;
        EXPECT_EQ(p.Describe(), c.description) << c.in;
    }
}

TEST(Cp1252ToUtf8, UndefinedBytesBecomeC1Controls) {
    EXPECT_EQ(Cp1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
}

// The UTF-16 conversion (for resources) and the UTF-8 one (for the terminal) share one table.
TEST(Cp1252ToUtf16, GivesTheCharactersThatCp1252ToUtf8Gives) {
    std::string every;
    for (int b = 1; b < 256; ++b) every.push_back(char(b));
    std::u16string wide = Cp1252ToUtf16(every);
    ASSERT_EQ(wide.size(), every.size());
    std::string utf8;
    for (char16_t c : wide) {
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    EXPECT_EQ(utf8, Cp1252ToUtf8(every));
    EXPECT_EQ(Cp1252ToUtf16("A\x80\x81\x9F\xE9"), u"A\u20AC\u0081\u0178\u00E9");
}

TEST(UpperCase1252, FoldsTheLettersWindowsFolds) {
    EXPECT_EQ(UpperCase1252("abc.Exe \xE9\xF7\xFF\x9A\x9C\x9E"), "ABC.EXE \xC9\xF7\x9F\x8A\x8C\x8E");
}

// The stand-in has one '_' per UTF-16 unit of each character without a Windows-1252 form, so
// both forms are the same length where Windows counts.
TEST(Utf8ToStandIn, KeepsTheLengthInUnits) {
    const struct {
        const char* utf8;
        const char* cp1252;
        bool unicode;
    } cases[] = {
        {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xE9 \x80", false},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "_\xF3" "d_", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "__.txt", true},
        {"\xF0\x9F\x98\x80!", "__!", true},
    };
    for (const auto& c : cases) {
        std::string out;
        bool unicode;
        TextProblem p;
        ASSERT_TRUE(Utf8ToStandIn(c.utf8, &out, &unicode, &p)) << c.utf8;
        EXPECT_EQ(out, c.cp1252) << c.utf8;
        EXPECT_EQ(unicode, c.unicode) << c.utf8;
    }
    // Only a byte that is not UTF-8, a zero character and a C1 control are refused, where they
    // stand.
    std::string out;
    bool unicode;
    TextProblem p;
    EXPECT_FALSE(Utf8ToStandIn("\xE6\x97\xA5" "a\xFF", &out, &unicode, &p));
    EXPECT_TRUE(p.badUtf8);
    EXPECT_EQ(p.character, 3u);
    EXPECT_FALSE(Utf8ToStandIn(std::string("a\0b", 3), &out, &unicode, &p));
    EXPECT_EQ(p.character, 2u);
    EXPECT_FALSE(Utf8ToStandIn("\xE6\x97\xA5\xC2\x9B", &out, &unicode, &p));  // CSI, a C1 control
    EXPECT_EQ(p.codePoint, 0x9Bu);
}

// Names Windows takes for one: case folded for Latin, Greek and Cyrillic, others as they are.
TEST(NameKeyUtf8, FoldsTheCaseOfLetters) {
    const std::pair<const char*, const char*> cases[] = {
        {"readme.txt", "README.TXT"},
        {"caf\xC3\xA9 \xC3\xBF", "CAF\xC3\x89 \xC5\xB8"},
        {"\xC5\x82\xC3\xB3" "d\xC5\xBA \xC5\x81\xC3\x93" "D\xC5\xB9", "\xC5\x81\xC3\x93" "D\xC5\xB9 \xC5\x81\xC3\x93" "D\xC5\xB9"},
        {"\xCF\x89\xCE\xA9", "\xCE\xA9\xCE\xA9"},
        {"\xD0\xBC\xD0\xB8\xD1\x80 \xD1\x91", "\xD0\x9C\xD0\x98\xD0\xA0 \xD0\x81"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameKeyUtf8(c.first), c.second) << c.first;
}

}  // namespace

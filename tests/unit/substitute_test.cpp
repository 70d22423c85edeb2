#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "tests/unit/support/sim_machine.h"
#include "setup/install/substitute.h"

namespace {

struct FindCase {
    int32_t start;
    const char* text;
    const char* pattern;
    int32_t result;
};

const FindCase kFindCases[] = {
    {1, "abcabc", "ca", 3},
    {4, "abcabc", "bc", 5},
    {5, "abcabc", "bc", 5},
    {6, "abcabc", "bc", -2},  // the last possible position is 5
    {0, "abcabc", "bc", -2},
    {1, "abcabc", "cb", 0},
    {1, "abcabc", "abcabc", -1},
    {1, "abcabc", "abcabcx", -1},
    {-5, "ab", "abc", -2},          // the start is tested before the lengths
    {9, "abcabc", "abcabcx", -1},   // the lengths before the start's upper bound
    {1, "xxxxab", "abc", 0},        // a near-match at the last possible position
    {1, "xxxa", "ab", 0},           // the first byte only at the last position
    {1, "xxab", "ab", 3},
    {1, "\xE4\xF6<SetupPath>", "<SetupPath>", 3},
};

TEST(FindSubstring, Table) {
    for (const auto& c : kFindCases)
        EXPECT_EQ(FindSubstring(c.start, c.text, c.pattern), c.result)
            << c.start << " " << c.text << " " << c.pattern;
}

// Every length at every alignment, with the bytes around the text not zero, so that a word
// read that looked at them would count wrong.
TEST(StringLength, EveryAlignmentAndLength) {
    alignas(8) char area[64];
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; length < 20; ++length) {
            memset(area, 0x80, sizeof area);
            memset(area + offset, 0xFF, length);  // upper half of the code page
            area[offset + length] = 0;
            EXPECT_EQ(StringLength(area + offset), length) << offset << " " << length;
        }
    }
}

// Bytes like 0x01 0x80 that fool a careless zero test: the lowest marked byte decides.
TEST(StringLength, BytesNearZero) {
    const char* texts[] = {"\x01", "\x01\x01\x01", "\x80\x01", "a\x01\x80", "\x81\x81\x81\x81\x01"};
    for (const char* t : texts) EXPECT_EQ(StringLength(t), strlen(t));
}

struct SubstituteCase {
    const char* text;
    const char* result;
    enum { Same, Destination, Buffer } where;
};

const SubstituteCase kSubstituteCases[] = {
    {"<SetupPath>", "C:\\Apps\\Demo", SubstituteCase::Destination},
    {"no token here", "no token here", SubstituteCase::Same},
    {"", "", SubstituteCase::Same},
    {"<SetupPath>\\bin\\tool.exe", "C:\\Apps\\Demo\\bin\\tool.exe", SubstituteCase::Buffer},
    {"x<SetupPath>y", "xC:\\Apps\\Demoy", SubstituteCase::Buffer},
    {"<SetupPath>;<SetupPath>", "C:\\Apps\\Demo;<SetupPath>", SubstituteCase::Buffer},
    {"<setuppath>", "<setuppath>", SubstituteCase::Same},
    {"<SetupPath", "<SetupPath", SubstituteCase::Same},
};

class Substitute : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        strcpy(destination, "C:\\Apps\\Demo");
    }
    char destination[PathBufferSize];
};

TEST_F(Substitute, Table) {
    char buffer[PathBufferSize];
    for (const auto& c : kSubstituteCases) {
        BuiltText built = SubstituteSetupPath(c.text, destination, buffer);
        ASSERT_NE(built.text, nullptr) << c.text;
        EXPECT_STREQ(built.text, c.result) << c.text;
        const char* where = c.where == SubstituteCase::Same ? c.text
                            : c.where == SubstituteCase::Destination ? destination
                                                                     : buffer;
        EXPECT_EQ(built.text, where) << c.text;
        EXPECT_EQ(built.heap, nullptr);
        FreeBuiltText(built);
    }
}

// A result longer than 259 characters is built whole in a heap of its own, and the named buffer
// is left alone; 259 characters still fit the buffer.
TEST_F(Substitute, LongResultsAreNeverCut) {
    std::string path(200, 'p');
    strcpy(destination, path.c_str());
    for (size_t tail : {48u, 49u, 400u}) {
        std::string text = "<SetupPath>" + std::string(tail, 't');
        std::string expected = path + std::string(tail, 't');
        std::vector<char> buffer(PathBufferSize + 8, 'z');
        BuiltText built = SubstituteSetupPath(text.c_str(), destination, buffer.data());
        ASSERT_NE(built.text, nullptr);
        EXPECT_EQ(built.text, expected);
        bool fits = expected.size() <= PathBufferSize - 1;
        EXPECT_EQ(built.text == buffer.data(), fits) << tail;
        EXPECT_EQ(built.heap != nullptr, !fits);
        EXPECT_EQ(buffer[PathBufferSize], 'z');
        int heaps = sim::LiveHeaps();
        FreeBuiltText(built);
        EXPECT_EQ(sim::LiveHeaps(), heaps - (fits ? 0 : 1));
    }
}

TEST_F(Substitute, LongResultWithoutMemoryGivesNoText) {
    std::string text = "<SetupPath>" + std::string(300, 't');
    char buffer[PathBufferSize];
    sim::LimitAllocation(PathBufferSize);
    BuiltText built = SubstituteSetupPath(text.c_str(), destination, buffer);
    EXPECT_EQ(built.text, nullptr);
    EXPECT_EQ(built.heap, nullptr);
    EXPECT_EQ(sim::LiveHeaps(), 0);
}

}  // namespace

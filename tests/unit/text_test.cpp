/*
 * Checks the bounded text functions with a table of cases, each run on a buffer filled with guard
 * bytes, then zero capacity and plain lengths by direct calls. A row's `before` decides between
 * append and copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "format/text.h"

namespace {

// Copy and append into a small buffer: cut at capacity - 1, always terminated, never a byte
// written past the buffer (the guard bytes behind it stay as they were).
TEST(BoundedText, CopyAndAppendCutAtTheBuffersEnd) {
    const struct {
        const char* name;
        const char* before;  // nullptr: copy instead of append
        const char* from;
        size_t capacity;
        const char* expected;
    } cases[] = {
        {"copy fits", nullptr, "abc", 8, "abc"},
        {"copy fills exactly", nullptr, "abcdefg", 8, "abcdefg"},
        {"copy cut", nullptr, "abcdefghij", 8, "abcdefg"},
        {"copy into one byte", nullptr, "abc", 1, ""},
        {"copy of nothing", nullptr, "", 8, ""},
        {"append fits", "ab", "cd", 8, "abcd"},
        {"append cut", "abcde", "fghij", 8, "abcdefg"},
        {"append to a full buffer", "abcdefg", "h", 8, "abcdefg"},
        {"append to nothing", "", "xyz", 8, "xyz"},
        {"append behind an unterminated buffer", "abcdefgh", "x", 8, "abcdefg"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        char buffer[12];
        std::fill(buffer, buffer + sizeof buffer, '#');
        size_t length;
        if (t.before) {
            // The terminator is copied only if it fits: "abcdefgh" takes all 8 bytes and leaves
            // none, so the append has to cut the old text to 7 characters.
            std::copy(t.before, t.before + std::min(std::strlen(t.before) + 1, t.capacity), buffer);
            length = AppendText(buffer, t.capacity, t.from);
        } else {
            length = CopyText(buffer, t.capacity, t.from);
        }
        EXPECT_EQ(std::string(buffer), t.expected);
        // The length returned is that of the cut result: 7 for ten letters copied into 8 bytes.
        EXPECT_EQ(length, std::strlen(t.expected));
        // With capacity 8, the last 4 of the 12 bytes must still be '#'.
        EXPECT_EQ(std::string(buffer + t.capacity, buffer + sizeof buffer), std::string(sizeof buffer - t.capacity, '#'));
    }
    // Capacity 0 has no room even for a terminator, so this byte must stay unwritten.
    char untouched = '#';
    EXPECT_EQ(CopyText(&untouched, 0, "abc"), 0u);
    EXPECT_EQ(AppendText(&untouched, 0, "abc"), 0u);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(TextLength("abc"), 3u);
    EXPECT_EQ(TextLength(""), 0u);
}

}  // namespace

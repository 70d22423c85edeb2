#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/database/unpack.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct DecodeCase {
    const char* name;
    Bytes input;
    size_t capacity;
    bool ok;
    Bytes output;  // the bytes written (checked for good streams only)
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each case is a hand-assembled stream; the comments give the control bits in order.
const DecodeCase kCases[] = {
    {"worked example: short match, repeat match, near zero byte",
     {0x41, 0x68, 0x42, 0x05, 0x38, 0x60, 0x00}, 8, true,
     {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41, 0x00}},
    {"first literal then end", {0x41, 0xC0, 0x00}, 1, true, {0x41}},
    {"two literals then end", {0x41, 0x30, 0x42, 0x43, 0x00}, 3, true, Text("ABC")},
    {"short match byte 01 ends too", {0x41, 0xC0, 0x01}, 1, true, {0x41}},
    // tag 1110 0001: NearByte V=0 writes a zero byte without looking back; the last 1 and
    // the next tag's 10 are the prefix 110 of the EndMarker.
    {"near byte zero as the second byte", {0x41, 0xE1, 0x80, 0x00}, 2, true, {0x41, 0x00}},
    // tag 1110 0011: 111 0001 copies the byte 1 back; the last 1 and the next tag's 10 are 110.
    {"near byte copies one back", {0x41, 0xE3, 0x80, 0x00}, 2, true, Text("AA")},
    // LongMatch offset 1, G=3 (bits 1 0), B=1, L=2 (0 0): k=2 -> 4 bytes of 'A'.
    // bits: 10 | 10 (G=3: digit 1, stop 0) | B | 00 (L=2) | 11, next tag 0 | B=0
    {"long match at offset 1 repeats the last byte", {0x41, 0xA3, 0x01, 0x00, 0x00}, 5, true,
     Text("AAAAA")},
    {"one byte alone runs out of input", {0x41}, 4, false, {}},
    {"one byte and 00 runs out too", {0x41, 0x00}, 4, false, {}},
    {"empty input", {}, 4, false, {}},
    {"output too small for a literal", {0x41, 0x30, 0x42, 0x43, 0x00}, 2, false, {}},
    // 10 00: RepeatMatch with no offset set.
    {"repeat match before any offset", {0x41, 0x80, 0x00}, 8, false, {}},
    // ShortMatch B=0x04: offset 2 with one byte written.
    {"short match reaching before the start", {0x41, 0xC0, 0x04}, 8, false, {}},
    // 10 | 10 (G=3) | B=0 | 00: LongMatch offset 0 is damage.
    {"long match offset zero", {0x41, 0xA0, 0x00, 0x00}, 8, false, {}},
};

TEST(UnpackStream, HandAssembledStreams) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.capacity, 0);
        size_t produced = 0;
        bool ok = UnpackStream(c.input.data(), c.input.size(), out.data(), out.size(), &produced);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            out.resize(produced);
            EXPECT_EQ(out, c.output);
        }
    }
}

}  // namespace

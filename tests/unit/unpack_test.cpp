#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "format/image_check.h"
#include "format/unpack.h"
#include "tests/unit/support/reference_unpack.h"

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
    {"short match, repeat match, near zero byte",
     {0x41, 0x68, 0x42, 0x05, 0x38, 0x60, 0x00}, 8, true,
     {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41, 0x00}},
    {"first literal then end", {0x41, 0xC0, 0x00}, 1, true, {0x41}},
    {"two literals then end", {0x41, 0x30, 0x42, 0x43, 0x00}, 3, true, Text("ABC")},
    {"short match byte 01 ends too", {0x41, 0xC0, 0x01}, 1, true, {0x41}},
    {"bytes after the end marker are not looked at", {0x41, 0xC0, 0x00, 0xFF, 0x80}, 1, true, {0x41}},
    // tag 1110 0001: NearByte V=0 writes a zero byte without looking back; the last 1 and
    // the next tag's 10 are the prefix 110 of the EndMarker.
    {"near byte zero as the second byte", {0x41, 0xE1, 0x80, 0x00}, 2, true, {0x41, 0x00}},
    // tag 1110 0011: 111 0001 copies the byte 1 back; the last 1 and the next tag's 10 are 110.
    {"near byte copies one back", {0x41, 0xE3, 0x80, 0x00}, 2, true, Text("AA")},
    // LongMatch offset 1, G=3 (bits 1 0), B=1, L=2 (0 0): k=2 -> 4 bytes of 'A'.
    // bits: 10 | 10 (G=3: digit 1, stop 0) | B | 00 (L=2) | 11, next tag 0 | B=0
    {"long match at offset 1 repeats the last byte", {0x41, 0xA3, 0x01, 0x00, 0x00}, 5, true,
     Text("AAAAA")},
    // 10 | 10 (G=3) | B=1 | 1101 10 (L=13, +2) ; 111 1111 (V=15) ; 111 1111 (V=15) ; 110 | 00
    // The third tag byte is FF; the ninth 1 bit comes from the fourth tag byte (C0).
    {"tag byte FF gives eight 1 bits", {0x41, 0xAD, 0x01, 0xBF, 0xFF, 0xC0, 0x00}, 18, true,
     Bytes(18, 0x41)},
    {"one byte alone runs out of input", {0x41}, 4, false, {}},
    {"one byte and 00 runs out too", {0x41, 0x00}, 4, false, {}},
    {"empty input", {}, 4, false, {}},
    {"no room for the first byte", {0x41, 0xC0, 0x00}, 0, false, {}},
    {"output too small for a literal", {0x41, 0x30, 0x42, 0x43, 0x00}, 2, false, {}},
    {"output too small for a match", {0x41, 0xA3, 0x01, 0x00, 0x00}, 4, false, {}},
    // 10 00: RepeatMatch with no offset set.
    {"repeat match before any offset", {0x41, 0x80, 0x00}, 8, false, {}},
    // ShortMatch B=0x04: offset 2 with one byte written.
    {"short match reaching before the start", {0x41, 0xC0, 0x04}, 8, false, {}},
    // 111 0010: NearByte 2 back with one byte written.
    {"near byte reaching before the start", {0x41, 0xE4, 0x00}, 8, false, {}},
    // 10 | 10 (G=3) | B=0 | 00: LongMatch offset 0 is damage.
    {"long match offset zero", {0x41, 0xA0, 0x00, 0x00}, 8, false, {}},
    // 10 then a gamma whose continue bits never stop: damage, not a wrapped offset.
    {"endless gamma number", {0x41, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, false, {}},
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

// Assembles streams item by item, placing each tag byte where the decoder will load it.
class Assembler {
public:
    explicit Assembler(uint8_t first) { out_.push_back(first); }
    void Bit(int b) {
        if (left_ == 0) {
            tagAt_ = out_.size();
            out_.push_back(0);
            left_ = 8;
        }
        --left_;
        if (b) out_[tagAt_] = uint8_t(out_[tagAt_] | 1u << left_);
    }
    void Gamma(uint32_t v) {
        int top = 31;
        while (!(v >> top)) --top;
        for (int i = top - 1; i >= 0; --i) Bit(int(v >> i & 1)), Bit(i > 0);
    }
    void Literal(uint8_t b) { Bit(0), out_.push_back(b); }
    void Long(uint32_t g, uint8_t b, uint32_t l) { Bit(1), Bit(0), Gamma(g), out_.push_back(b), Gamma(l); }
    void Repeat(uint32_t l) { Bit(1), Bit(0), Gamma(2), Gamma(l); }
    void Short(uint8_t b) { Bit(1), Bit(1), Bit(0), out_.push_back(b); }
    void Near(uint32_t v) {
        Bit(1), Bit(1), Bit(1);
        for (int i = 3; i >= 0; --i) Bit(int(v >> i & 1));
    }
    Bytes End() {
        Short(0);
        return out_;
    }

private:
    Bytes out_;
    size_t tagAt_ = 0;
    int left_ = 0;
};

Bytes Pattern(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// The offsets where a LongMatch's length addition changes, as streams already written use them.
static_assert(LongMatchNearLimit == 128 && LongMatchMidLimit == 1280 && LongMatchFarLimit == 32000,
              "the LongMatch limits are fixed by the stream");
static_assert(ShortMatchMaxOffset == 127 && NearByteMaxOffset == 15,
              "the short forms' offsets are fixed by the stream");

// A LongMatch copies L + k bytes, with k by offset; offset 256 is G=4, B=0.
TEST(UnpackStream, LongMatchLengthByOffset) {
    struct { size_t offset; uint32_t k; } cases[] = {
        {LongMatchNearLimit - 1, 2}, {LongMatchNearLimit, 0}, {256, 0},
        {LongMatchMidLimit - 1, 0},  {LongMatchMidLimit, 1},  {LongMatchFarLimit - 1, 1},
        {LongMatchFarLimit, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Bytes data = Pattern(c.offset, uint32_t(c.offset));
        Assembler a(data[0]);
        for (size_t i = 1; i < data.size(); ++i) a.Literal(data[i]);
        a.Long(c.offset / 256 + 3, uint8_t(c.offset % 256), 2);
        Bytes stream = a.End();
        Bytes want = data;
        for (uint32_t i = 0; i < 2 + c.k; ++i) want.push_back(want[want.size() - c.offset]);
        Bytes out(want.size() + 8, 0);
        size_t produced = 0;
        ASSERT_TRUE(UnpackStream(stream.data(), stream.size(), out.data(), out.size(), &produced));
        out.resize(produced);
        EXPECT_EQ(out, want);
    }
}


// A random run of items that reach back no further than what is written, and the bytes they
// write (*written).
Bytes RandomItems(std::mt19937& rng, size_t* written) {
    Assembler a{uint8_t(rng())};
    *written = 1;
    bool haveOffset = false;
    int items = int(rng() % 400);
    for (int i = 0; i < items; ++i) {
        uint32_t pick = rng() % 10;
        uint32_t near = uint32_t(*written < NearByteMaxOffset ? *written : NearByteMaxOffset);
        uint32_t maxOff = *written < 5000 ? uint32_t(*written) : 5000;
        uint32_t len = (rng() % 4 == 0) ? 2 + rng() % 300 : 2 + rng() % 6;
        if (pick < 3) {
            a.Literal(uint8_t(rng())), *written += 1;
        } else if (pick < 5) {
            uint32_t off = 1 + rng() % maxOff;
            a.Long(off / 256 + 3, uint8_t(off % 256), len);
            haveOffset = true;
            *written += len + LongMatchLengthAddition(off);
        } else if (pick < 6 && haveOffset) {
            a.Repeat(len), *written += len;
        } else if (pick < 8) {
            uint32_t off = 1 + rng() % uint32_t(maxOff < ShortMatchMaxOffset ? maxOff : ShortMatchMaxOffset);
            uint32_t low = rng() & 1;
            a.Short(uint8_t(off << 1 | low));
            *written += 2 + low;
            haveOffset = true;
        } else {
            a.Near(rng() % (near + 1)), *written += 1;
        }
    }
    return a.End();
}

// Random item sequences, whole and cut short, into roomy and tight buffers: the block copies
// must give exactly what the byte-by-byte reference decoder gives, leave the zeros past the end
// alone, and fail at the same streams.
TEST(UnpackStream, MatchesTheByteByByteDecoder) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        size_t written = 0;
        Bytes stream = RandomItems(rng, &written);
        size_t cut = (round % 3 == 0) ? rng() % (stream.size() + 1) : stream.size();
        Bytes in(stream.begin(), stream.begin() + ptrdiff_t(cut));
        size_t cap = (round % 4 == 1) ? rng() % (written + 1) : written + 40;
        Bytes want(cap, 0), got(cap, 0);
        size_t wantN = 0, gotN = 0;
        bool wantOk = ReferenceUnpack(in, want, &wantN);
        bool gotOk = UnpackStream(in.data(), in.size(), got.data(), got.size(), &gotN);
        ASSERT_EQ(gotOk, wantOk);
        if (wantOk) {
            ASSERT_EQ(gotN, wantN);
            ASSERT_EQ(got, want);
        }
    }
}

// The stream handed to UnpackSome piece bytes at a time, as a caller that keeps the bytes not
// consumed for the next call; the output buffer starts full of other bytes.
struct PiecesDecoded {
    bool ended;
    size_t consumed;
    Bytes out;  // the bytes produced
};

PiecesDecoded UnpackInPieces(const Bytes& in, size_t piece, size_t cap) {
    Bytes out(cap, 0xEE);
    UnpackCursor cursor;
    Bytes pending;
    size_t given = 0, consumed = 0;
    UnpackProgress progress = UnpackProgress::NeedsInput;
    while (progress == UnpackProgress::NeedsInput) {
        size_t n = std::min(piece, in.size() - given);
        pending.insert(pending.end(), in.begin() + ptrdiff_t(given), in.begin() + ptrdiff_t(given + n));
        given += n;
        const bool last = given == in.size();
        size_t taken = 0;
        progress = UnpackSome(&cursor, pending.data(), pending.size(), last, out.data(), out.size(), &taken);
        consumed += taken;
        pending.erase(pending.begin(), pending.begin() + ptrdiff_t(taken));
        if (progress == UnpackProgress::NeedsInput && last) {
            ADD_FAILURE() << "the last bytes still need more";
            break;
        }
    }
    out.resize(cursor.produced);
    return {progress == UnpackProgress::Ended, consumed, out};
}

// A stream in pieces of any size decodes as it does whole: the hand-assembled streams and random
// ones, whole and cut short, into roomy and tight buffers; the same bytes, the same refusals,
// the end marker at the same place.
TEST(UnpackSome, DecodesInPiecesAsWhole) {
    std::vector<std::pair<Bytes, size_t>> streams;  // each with its output's room
    for (const auto& c : kCases) streams.push_back({c.input, c.capacity});
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        size_t written = 0;
        Bytes stream = RandomItems(rng, &written);
        if (round % 3 == 0) stream.resize(rng() % (stream.size() + 1));
        streams.push_back({stream, round % 4 == 1 ? rng() % (written + 1) : written + 40});
    }
    for (size_t i = 0; i < streams.size(); ++i) {
        const Bytes& in = streams[i].first;
        const size_t cap = streams[i].second;
        Bytes whole(cap, 0);
        size_t produced = 0, consumed = 0;
        const bool ended = UnpackStream(in.data(), in.size(), whole.data(), whole.size(), &produced, &consumed);
        whole.resize(produced);
        for (size_t piece : {size_t(1), size_t(7), size_t(33), size_t(1000), in.size() + 1}) {
            SCOPED_TRACE("stream " + std::to_string(i) + ", pieces of " + std::to_string(piece));
            PiecesDecoded got = UnpackInPieces(in, piece, cap);
            ASSERT_EQ(got.ended, ended);
            if (ended) {
                EXPECT_EQ(got.out, whole);
                EXPECT_EQ(got.consumed, consumed);
            }
        }
    }
}

}  // namespace

// The decoder tells where its stream ended, so that what follows (the image check) can be found.
TEST(UnpackStream, ConsumedEndsAtTheEndMarker) {
    const std::vector<uint8_t> stream = {0x41, 0xC0, 0x00};  // 'A', then 110 and 0x00: the EndMarker
    std::vector<uint8_t> input = stream;
    input.insert(input.end(), {0xAA, 0xBB, 0xCC});
    uint8_t out[4] = {};
    size_t consumed = 0;
    ASSERT_TRUE(UnpackStream(input.data(), input.size(), out, sizeof out, nullptr, &consumed));
    EXPECT_EQ(consumed, stream.size());
}

TEST(ImageCheck, CrcAndMarker) {
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32(text, sizeof text), 0xCBF43926u);  // the usual CRC-32 check value
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    uint8_t check[ImageCheckSize];
    WriteImageCheck(Crc32(text, sizeof text), check);
    EXPECT_EQ(CheckImage(check, sizeof check, text, sizeof text), ImageCheck::Matches);
    EXPECT_EQ(CheckImage(check, sizeof check - 1, text, sizeof text), ImageCheck::Absent);
    EXPECT_EQ(CheckImage(check, sizeof check, text, sizeof text - 1), ImageCheck::Differs);
    check[0] ^= 1;
    EXPECT_EQ(CheckImage(check, sizeof check, text, sizeof text), ImageCheck::Absent);
}

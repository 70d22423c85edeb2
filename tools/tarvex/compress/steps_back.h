// What the shortest-path parse keeps of each node for the path back: its two arrivals' items.
#pragma once
#include <stdint.h>

#include "tools/tarvex/compress/items.h"

namespace packer {

// The item that ends an arrival at a node (from: which of the previous node's two arrivals it
// follows).
struct Step {
    uint32_t off;
    uint32_t len;
    uint8_t kind;
    uint8_t from;
};

// A node's two steps back, 4 bytes each, so that a segment's nodes take 8 bytes apiece: the
// length (an item in a node is shorter than nice, at most MaxLen), from, and then either a
// LongMatch's offset in 22 bits or another kind with its offset (a NearByte's V, a ShortMatch's
// offset; none for a literal and a RepeatMatch). A LongMatch's offset of FarOffset or more
// (only a far match reaches so far back: a parse's input is shorter) reads back as FarOffset,
// and the parse looks it up in its far matches.
class StepsBack {
public:
    static constexpr uint32_t MaxLen = 255;
    static constexpr uint32_t FarOffset = (1u << 22) - 1;
    static constexpr uint32_t MaxShortOffset = (1u << 19) - 1;  // another kind's offset, at most

    Step Get(int t) const {
        const uint32_t v = word_[t];
        const uint32_t rest = v >> RestShift;
        Step s{0, v & MaxLen, 0, uint8_t(v >> FromShift & 1)};
        if (v >> LongShift & 1) {
            s.kind = LongItem;
            s.off = rest;
        } else {
            s.kind = uint8_t(rest >> KindShift);
            s.off = rest & MaxShortOffset;
        }
        return s;
    }

    // s.len at most MaxLen; for a kind other than LongItem, s.off at most MaxShortOffset.
    void Set(int t, const Step& s) {
        uint32_t rest = s.kind == LongItem ? (s.off < FarOffset ? s.off : FarOffset) : uint32_t(s.kind) << KindShift | s.off;
        word_[t] = s.len | uint32_t(s.from) << FromShift | uint32_t(s.kind == LongItem) << LongShift | rest << RestShift;
    }

    void KeepSecond() { word_[1] = word_[0]; }  // the first arrival becomes the second

private:
    static constexpr int FromShift = 8, LongShift = 9, RestShift = 10, KindShift = 19;
    uint32_t word_[2];
};
static_assert(sizeof(StepsBack) == 8, "a node's steps back take 8 bytes");
static_assert(RepeatItem < 8 && LongItem < 8, "a kind fits in 3 bits");

}  // namespace packer

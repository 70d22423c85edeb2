// The shortest-path parse of every level but Greedy: dynamic programming over every position,
// over candidates from the tree finder and the far matches, for the fewest bits plus weights
// for decoding time.
#pragma once
#include <stdint.h>

#include <vector>

#include "tools/tarvex/compress/far_matcher.h"
#include "tools/tarvex/compress/items.h"

namespace packer {

// What a shortest-path parse searches and what it minimises: the stream's bits plus a weight for
// decoding time. Each item other than a literal costs the decoder a hard-to-predict branch and a
// few control bits read one at a time (literals in a row go by a tag byte at a time), and a copy
// from far back misses the caches; weighting those keeps decoding fast at a small price in size.
struct ParseParams {
    uint32_t window;      // how far back a match may reach (a power of two)
    uint32_t depth;       // tree nodes visited per position
    uint32_t nice;        // a match this long is taken as it is
    uint32_t itemWeight;  // added to every item but a literal
    uint32_t farWeight;   // added to a LongMatch from further back than farOffset
    uint32_t farOffset;
};

// The items of data[from, n), parsed with data[0, from) as the history its matches may reach
// into and no LastOffset at the start. far: the far matches in [from, n), in order.
ItemList ParseOptimally(const uint8_t* data, uint32_t n, uint32_t from, const ParseParams& pp, std::vector<FarMatch> far);

}  // namespace packer

// The shortest-path parse of every level but Greedy: dynamic programming over every position,
// over candidates from the tree finder and the far matches, for the fewest bits plus weights
// for decoding time.
#pragma once
#include <stdint.h>

#include <memory>
#include <vector>

#include "tools/tarvex/compress/far_matcher.h"
#include "tools/tarvex/compress/items.h"

namespace packer {

// The longest nice a parse takes.
constexpr uint32_t MaxNice = 256;
// The longest input a parse takes.
constexpr uint32_t MaxSpan = (1u << 22) - 1;

// What a shortest-path parse searches and what it minimises: the stream's bits plus a weight for
// decoding time. Each item other than a literal costs the decoder a hard-to-predict branch and a
// few control bits read one at a time (literals in a row go by a tag byte at a time), and a copy
// from far back misses the caches; weighting those keeps decoding fast at a small price in size.
struct ParseParams {
    uint32_t window;      // how far back a match may reach (a power of two)
    uint32_t depth;       // tree nodes visited per position
    uint32_t nice;        // a match this long is taken as it is (at most MaxNice)
    uint32_t itemWeight;  // added to every item but a literal
    uint32_t farWeight;   // added to a LongMatch from further back than farOffset
    uint32_t farOffset;
    bool shallowWhereIncompressible;  // a chunk that does not compress gets no match search
};

// A parser with its tables (the tree finder's, the near tables and the parse's nodes), kept
// from one input to the next: a worker parses chunk after chunk without allocating them anew.
// What it returns depends on its arguments alone, never on what it parsed before.
class OptimalParser {
public:
    explicit OptimalParser(const ParseParams& pp);
    ~OptimalParser();
    OptimalParser(const OptimalParser&) = delete;
    OptimalParser& operator=(const OptimalParser&) = delete;

    // The bytes a parser's tables take for an input of n bytes (the items it makes aside), and
    // those this one holds.
    static uint64_t TableBytes(const ParseParams& pp, uint32_t n);
    uint64_t HeldBytes() const;

    // The items of data[from, n) (n at most MaxSpan), parsed with data[0, from) as the history its matches may
    // reach into and no LastOffset at the start. far: the far matches in [from, n), in order.
    ItemList Parse(const uint8_t* data, uint32_t n, uint32_t from, std::vector<FarMatch> far);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace packer

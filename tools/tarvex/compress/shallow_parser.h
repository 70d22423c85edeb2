// Chunks that do not compress (packed files, random bytes): found cheaply, and parsed without
// a match search.
#pragma once
#include <stdint.h>

#include <vector>

#include "tools/tarvex/compress/far_matcher.h"
#include "tools/tarvex/compress/items.h"

namespace packer {

// Whether data[from, n) looks as if no match search would pay, with data[0, from) as the
// history its matches could reach into: its bytes are spread about evenly over the 256 values,
// and hardly any 8 bytes of it come again at an earlier position (every eighth one is looked
// at). Integer arithmetic only, so that every machine decides alike. The table is kept from
// one call to the next.
class IncompressibleCheck {
public:
    bool Incompressible(const uint8_t* data, uint32_t n, uint32_t from);

private:
    static constexpr int TableBits = 19;
    std::vector<uint32_t> table_;
};

// The items of data[from, n) without a match search, greedily: the far matches (far: in
// [from, n), in order) as LongMatches, then the nearest 2- or 3-byte ShortMatch, then a
// NearByte, each where it costs less than literals with itemWeight added (see ParseParams),
// literals elsewhere.
ItemList ParseShallow(const uint8_t* data, uint32_t n, uint32_t from, const std::vector<FarMatch>& far, uint32_t itemWeight);

}  // namespace packer

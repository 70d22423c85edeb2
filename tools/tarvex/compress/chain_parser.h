// The Greedy level's parse: lazy matching over hash chains, written as it goes.
#pragma once
#include <stdint.h>

#include "tools/tarvex/compress/stream_writer.h"

namespace packer {

struct ChainParams {
    uint32_t window;  // how far back a chain reaches (a power of two)
    uint32_t depth;   // chain links followed per position
    uint32_t nice;    // a match this long is taken without looking one byte further
};

// Writes the items of data[0, n) (n >= 1) to w: the first byte as it is, then the rest.
void ParseWithChains(const uint8_t* data, uint32_t n, const ChainParams& params, StreamWriter& w);

}  // namespace packer

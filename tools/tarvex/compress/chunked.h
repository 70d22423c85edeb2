// The driver of the shortest-path levels: the input in chunks, parsed on several threads and
// written in order.
#pragma once
#include <stdint.h>

#include "tools/tarvex/compress/optimal_parser.h"
#include "tools/tarvex/compress/stream_writer.h"

namespace packer {

// Writes the items of data[0, n) (n >= 1) to w: the first byte as it is, then the chunks' items
// in order. jobs: the most threads to parse on (at least 1); as many run at once as fit in
// memoryLimit bytes (0: three times the input). The bytes are the same for any number.
void ParseInChunks(const uint8_t* data, uint32_t n, const ParseParams& pp, unsigned jobs, uint64_t memoryLimit, StreamWriter& w);

}  // namespace packer

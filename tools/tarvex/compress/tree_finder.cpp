// The binary-tree match finder (see tree_finder.h).
#include "tools/tarvex/compress/tree_finder.h"

#include <algorithm>

#include "tools/tarvex/compress/match_common.h"

namespace packer {

void TreeFinder::Reset(const uint8_t* data, uint32_t n) {
    data_ = data;
    n_ = n;
    ring_ = RingSize(n, window_);
    bits_ = TableBits(std::min(n, ring_) / 2, 10, 18);
    head_.Assign(size_t(1) << bits_);
    if (links_.size() < NodeBytes * ring_ + 8 - NodeBytes) links_.resize(NodeBytes * ring_ + 8 - NodeBytes);
}

uint32_t TreeFinder::RingSize(uint32_t n, uint32_t window) {
    uint32_t size = 1024;
    while (size < window && size < n) size *= 2;
    return size;
}

}  // namespace packer

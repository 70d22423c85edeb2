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
    linkBits_ = 0;
    while ((1u << linkBits_) < ring_) ++linkBits_;
    linkMask_ = (1u << linkBits_) - 1;
    const size_t bytes = (size_t(ring_) * 2 * linkBits_ + 7) / 8 + 8;
    if (links_.size() < bytes) links_.resize(bytes);
}

uint32_t TreeFinder::RingSize(uint32_t n, uint32_t window) {
    uint32_t size = 1024;
    while (size < window && size < n) size *= 2;
    return size;
}

}  // namespace packer

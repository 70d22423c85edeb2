// The binary-tree match finder (see tree_finder.h).
#include "tools/tarvex/compress/tree_finder.h"

#include <algorithm>

#include "tools/tarvex/compress/match_common.h"

namespace packer {

TreeFinder::TreeFinder(const uint8_t* data, uint32_t n, uint32_t window, uint32_t depth, uint32_t nice)
    : data_(data), n_(n), ring_(RingSize(n, window)), depth_(depth), nice_(nice), bits_(TableBits(std::min(n, ring_) / 2, 10, 22)),
      head_(size_t(1) << bits_, NoPosition), son_(size_t(ring_) * 2, NoPosition) {}

uint32_t TreeFinder::RingSize(uint32_t n, uint32_t window) {
    uint32_t size = 1024;
    while (size < window && size < n) size *= 2;
    return size;
}

}  // namespace packer

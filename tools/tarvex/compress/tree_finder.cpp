// The binary-tree match finder (see tree_finder.h).
#include "tools/tarvex/compress/tree_finder.h"

#include <algorithm>

#include "tools/tarvex/compress/match_common.h"

namespace packer {

// Sizes the finder's tables for one input and readies them for Insert. Reset works out the ring
// first, since the hash's bits, a link's bits and the link table's bytes all follow from it.
// TableBytes adds up the same sizes without allocating.
void TreeFinder::Reset(const uint8_t* data, uint32_t n) {
    data_ = data;
    n_ = n;
    ring_ = RingSize(n, window_);
    bits_ = HashBits(n, ring_);
    head_.Assign(size_t(1) << bits_);
    linkBits_ = LinkBits(ring_);
    linkMask_ = (1u << linkBits_) - 1;
    const size_t bytes = LinkTableBytes(ring_);
    if (links_.size() < bytes) links_.resize(bytes);
}

uint64_t TreeFinder::TableBytes(uint32_t window, uint32_t n) {
    const uint32_t ring = RingSize(n, window < MaxWindow ? window : MaxWindow);
    return LinkTableBytes(ring) + PositionTable::BytesFor(size_t(1) << HashBits(n, ring));
}

uint32_t TreeFinder::RingSize(uint32_t n, uint32_t window) {
    uint32_t size = 1024;
    while (size < window && size < n) size *= 2;
    return size;
}

int TreeFinder::LinkBits(uint32_t ring) {
    int bits = 0;
    while ((1u << bits) < ring) ++bits;
    return bits;
}

// A ring of 1024 takes 10 bits a link: 20480 bits, so 2560 bytes. The 8 more let Get and Set reach
// the last link.
size_t TreeFinder::LinkTableBytes(uint32_t ring) { return (size_t(ring) * 2 * size_t(LinkBits(ring)) + 7) / 8 + 8; }

int TreeFinder::HashBits(uint32_t n, uint32_t ring) { return TableBits(std::min(n, ring) / 2, 10, 18); }

}  // namespace packer

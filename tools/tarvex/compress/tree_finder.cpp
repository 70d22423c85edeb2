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

uint32_t TreeFinder::Insert(uint32_t pos, Match* out) {
    uint32_t avail = n_ - pos;
    if (avail < 4) return 0;
    uint32_t limit = avail < nice_ ? avail : nice_;
    const uint8_t* p = data_ + pos;
    if (avail >= PrefetchDistance + 4) __builtin_prefetch(&head_[Hash4(p + PrefetchDistance, bits_)]);
    uint32_t h = Hash4(p, bits_);
    uint32_t cur = head_[h];
    head_[h] = pos;
    uint32_t* ptrLess = &son_[Slot(pos)];
    uint32_t* ptrMore = &son_[Slot(pos) + 1];
    uint32_t lenLess = 0, lenMore = 0, best = 3, count = 0;
    for (uint32_t d = depth_;; --d) {
        if (cur == NoPosition || pos - cur >= ring_ || d == 0) {
            *ptrLess = *ptrMore = NoPosition;
            break;
        }
        const uint8_t* q = data_ + cur;
        uint32_t len = lenLess < lenMore ? lenLess : lenMore;
        len += MatchLen(p + len, q + len, limit - len);
        if (len > best) {
            best = len;
            if (out) out[count++] = {len, pos - cur};
        }
        if (len == limit) {
            // Equal as far as we look: pos takes cur's place in the tree.
            *ptrLess = son_[Slot(cur)];
            *ptrMore = son_[Slot(cur) + 1];
            break;
        }
        if (q[len] < p[len]) {
            *ptrLess = cur;
            ptrLess = &son_[Slot(cur) + 1];
            cur = *ptrLess;
            lenLess = len;
        } else {
            *ptrMore = cur;
            ptrMore = &son_[Slot(cur)];
            cur = *ptrMore;
            lenMore = len;
        }
    }
    return count;
}

}  // namespace packer

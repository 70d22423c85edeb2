// The optimal parser's match finder: a binary tree over a sliding window.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "tools/tarvex/compress/match_common.h"

namespace packer {

struct Match {
    uint32_t len, off;
};

// Binary-tree match finder (LZ77 literature's "bt4") over a sliding window: each position's
// suffix is inserted into a tree ordered by content, with the newest positions nearest the
// root, so one walk yields matches of growing length at growing distance. The tree keeps two
// links for each of the last `window` positions only (a ring); an older node ends the walk.
class TreeFinder {
public:
    TreeFinder(const uint8_t* data, uint32_t n, uint32_t window, uint32_t depth, uint32_t nice);

    // Inserts pos; when out is given, stores the matches of growing length (each at most
    // nice bytes long, from at most window - 1 bytes back) and returns their count. Called
    // for every position, so it is defined here, where the parser's loop can inline it.
    uint32_t Insert(uint32_t pos, Match* out);

private:
    static constexpr uint32_t PrefetchDistance = 8;  // positions ahead whose hash slot is fetched early

    // The ring's length: the window (a power of two), or less when the whole input fits.
    static uint32_t RingSize(uint32_t n, uint32_t window);
    size_t Slot(uint32_t pos) const { return 2 * size_t(pos & (ring_ - 1)); }

    const uint8_t* data_;
    uint32_t n_, ring_, depth_, nice_;
    int bits_;
    std::vector<uint32_t> head_, son_;
};

inline uint32_t TreeFinder::Insert(uint32_t pos, Match* out) {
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

// The optimal parser's match finder: a binary tree over a sliding window.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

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
//
// A node's links lead to older positions and are kept as the distance back from the node, in
// as many bits as the ring's size takes (19 for a window of 2^19), so that a node takes 38 bits;
// a link of the ring's size or more (which would end any walk that reached it) is kept as none.
// The window is at most MaxWindow.
//
// One finder serves input after input (Reset): its tables stay allocated. Only the hash table
// is cleared between inputs; the ring needs no clearing, since a walk reaches a position only
// through links written while this input's positions were inserted, and each insertion writes
// both of its own links.
class TreeFinder {
public:
    static constexpr uint32_t MaxWindow = 1u << 20;

    // window: a power of two, at most MaxWindow.
    TreeFinder(uint32_t window, uint32_t depth, uint32_t nice)
        : window_(window < MaxWindow ? window : MaxWindow), depth_(depth), nice_(nice) {}

    // The bytes the tables take for an input of n bytes, and those they hold now.
    static uint64_t TableBytes(uint32_t window, uint32_t n);
    uint64_t HeldBytes() const { return links_.capacity() + head_.HeldBytes(); }

    // Starts over on data[0, n) with no position inserted (n at most PositionTable::Limit).
    void Reset(const uint8_t* data, uint32_t n);

    // Inserts pos; when out is given, stores the matches of growing length (each at most
    // nice bytes long, from at most window - 1 bytes back) and returns their count. Called
    // for every position, so it is defined here, where the parser's loop can inline it.
    uint32_t Insert(uint32_t pos, Match* out);

private:
    static constexpr uint32_t PrefetchDistance = 8;  // positions ahead whose hash slot is fetched early
    // One of a node's two links (side 0: the smaller suffixes, 1: the larger ones).
    struct Link {
        uint32_t node;
        int side;
    };

    // The ring's length: the window (a power of two), or less when the whole input fits; the
    // bits of a link for it, the table's bytes for it and the hash's bits for an input of n.
    static uint32_t RingSize(uint32_t n, uint32_t window);
    static int LinkBits(uint32_t ring);
    static size_t LinkTableBytes(uint32_t ring);
    static int HashBits(uint32_t n, uint32_t ring);
    // Where a link's bits begin in the table.
    size_t BitOf(Link l) const { return size_t(l.node & (ring_ - 1)) * 2 * linkBits_ + size_t(l.side) * linkBits_; }

    // A link is read and written as the 8 bytes from the one its first bit is in (the table has
    // room for the last link's): the bits around it are written back as they were read.
    uint32_t Get(Link l) {
        size_t bit = BitOf(l);
        uint64_t v;
        memcpy(&v, &links_[bit >> 3], 8);
        uint32_t back = uint32_t(v >> (bit & 7)) & linkMask_;
        return back ? l.node - back : NoPosition;
    }

    // Makes the link lead to target (older than its node), or to none.
    void Set(Link l, uint32_t target) {
        uint32_t back = target != NoPosition && l.node - target < ring_ ? l.node - target : 0;
        size_t bit = BitOf(l);
        uint8_t* p = &links_[bit >> 3];
        uint64_t v;
        memcpy(&v, p, 8);
        v = (v & ~(uint64_t(linkMask_) << (bit & 7))) | uint64_t(back) << (bit & 7);
        memcpy(p, &v, 8);
    }

    const uint8_t* data_ = nullptr;
    uint32_t n_ = 0, ring_ = 0, window_, depth_, nice_;
    int bits_ = 0;      // the hash's
    int linkBits_ = 0;  // a link's: the ring is 2^linkBits_ positions
    uint32_t linkMask_ = 0;
    PositionTable head_;  // the newest position of each hash
    std::vector<uint8_t> links_;  // 2 * linkBits_ for each position of the ring, and 8 bytes more
};

inline uint32_t TreeFinder::Insert(uint32_t pos, Match* out) {
    uint32_t avail = n_ - pos;
    if (avail < 4) return 0;
    uint32_t limit = avail < nice_ ? avail : nice_;
    const uint8_t* p = data_ + pos;
    if (avail >= PrefetchDistance + 4) __builtin_prefetch(head_.At(Hash4(p + PrefetchDistance, bits_)));
    uint32_t h = Hash4(p, bits_);
    uint32_t cur = head_.Get(h);
    head_.Set(h, pos);
    Link less = {pos, 0}, more = {pos, 1};
    uint32_t lenLess = 0, lenMore = 0, best = 3, count = 0;
    for (uint32_t d = depth_;; --d) {
        if (cur == NoPosition || pos - cur >= ring_ || d == 0) {
            Set(less, NoPosition);
            Set(more, NoPosition);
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
            Set(less, Get({cur, 0}));
            Set(more, Get({cur, 1}));
            break;
        }
        if (q[len] < p[len]) {
            Set(less, cur);
            less = {cur, 1};
            cur = Get(less);
            lenLess = len;
        } else {
            Set(more, cur);
            more = {cur, 0};
            cur = Get(more);
            lenMore = len;
        }
    }
    return count;
}

}  // namespace packer

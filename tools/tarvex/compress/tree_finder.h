// The optimal parser's match finder: a binary tree over a sliding window.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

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
    // nice bytes long, from at most window - 1 bytes back) and returns their count.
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

}  // namespace packer

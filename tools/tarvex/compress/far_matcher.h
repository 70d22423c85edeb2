// Matches from further back than the optimal parser's window reaches, over the whole input.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace packer {

// A match from further back than the tree's window reaches: at pos, len bytes from off back.
struct FarMatch {
    uint32_t pos, len, off;
};

// Long-distance matches over the whole input, found through anchors: positions whose rolling
// hash of the HashSpan bytes before them has its top AnchorBits bits clear (about one in 32, at
// least MinGap apart). The same content gives the same anchors wherever it is, so two copies
// of a stretch of some hundred bytes share anchors however far apart they are. The table holds
// one 8-byte entry per anchor (about a quarter of a byte per input byte), sorted by hash, and
// is only read while the chunks are parsed.
class FarMatcher {
public:
    FarMatcher(const uint8_t* data, uint32_t n);

    size_t Bytes() const { return table_.capacity() * sizeof(Entry); }

    // The far matches (at least MinLength bytes, from at least minOffset back) that start and
    // end in [start, end), in order and apart.
    std::vector<FarMatch> Find(uint32_t start, uint32_t end, uint32_t minOffset) const;

private:
    static constexpr uint32_t HashSpan = 32;
    static constexpr int AnchorBits = 4;
    static constexpr uint32_t MinGap = 8;
    static constexpr uint32_t MinLength = 16;
    struct Entry {
        uint32_t key, pos;
    };

    // Calls f(anchor, key) for the anchors in [start, end); f returns where the next may be.
    template <class F>
    void ForEachAnchor(uint32_t start, uint32_t end, F&& f) const;

    const uint8_t* data_;
    std::vector<Entry> table_;
};

}  // namespace packer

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
// hash of the HashSpan bytes before them (the key) has its top AnchorBits bits clear (about one
// in 8, at least MinGap apart). The same content gives the same anchors wherever it is, so two
// copies of a stretch of some dozen bytes share anchors however far apart they are. The table
// holds the anchors' positions sorted by key and then position, each with the rest of its key
// (6 bytes an anchor, about half a byte per input byte), and an index of where each group of
// keys (the key's bits below its clear ones, as many as the index has) begins. It is only read while the chunks are
// surveyed, before any parser's tables are made.
class FarMatcher {
public:
    // The table of data[0, n), made on up to `threads` threads (the same table for any number).
    FarMatcher(const uint8_t* data, uint32_t n, unsigned threads);

    // The far matches (at least MinLength bytes, from at least minOffset back) that start and
    // end in [start, end), in order and apart.
    std::vector<FarMatch> Find(uint32_t start, uint32_t end, uint32_t minOffset) const;

    // The bytes the table takes.
    uint64_t TableBytes() const {
        return positions_.capacity() * sizeof(uint32_t) + rests_.capacity() * sizeof(uint16_t) +
               groupStart_.capacity() * sizeof(uint32_t);
    }

private:
    static constexpr uint32_t HashSpan = 32;
    static constexpr int AnchorBits = 3;
    static constexpr uint32_t MinGap = 4;
    static constexpr uint32_t MinLength = 16;
    // A group for about every four anchors, within these: with at least MinIndexBits, the key's
    // bits below its group's are among its low 16 (its rest), so that the rest tells apart the
    // keys of a group and orders them.
    static constexpr int MinIndexBits = 32 - AnchorBits - 16;
    static constexpr int MaxIndexBits = 20;
    // The anchors of each part of the input are found on a thread of their own.
    static constexpr uint32_t PartLength = 4u << 20;
    // Calls f(anchor, key) for the anchors in [start, end); f returns where the next may be.
    template <class F>
    void ForEachAnchor(uint32_t start, uint32_t end, F&& f) const;
    // The anchors in [start, end) as if none came before start.
    std::vector<uint32_t> AnchorsIn(uint32_t start, uint32_t end) const;
    // The key of the anchor at pos (HashSpan <= pos).
    uint32_t KeyAt(uint32_t pos) const;
    uint32_t Group(uint32_t key) const { return key >> groupShift_; }
    static uint16_t Rest(uint32_t key) { return uint16_t(key); }

    const uint8_t* data_;
    int groupShift_;  // the key's bits below its group's
    std::vector<uint32_t> positions_;  // by key, then position
    std::vector<uint16_t> rests_;      // each one's key's rest
    std::vector<uint32_t> groupStart_;  // where each group's positions begin; one more at the end
};

}  // namespace packer

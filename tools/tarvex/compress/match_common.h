// What every match search of the compressor shares: the length of a common run, the hashes of
// a position's first bytes and the nearest earlier 2- and 3-byte matches (NearTables).
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

#include "format/unpack.h"

namespace packer {

constexpr uint32_t NoPosition = 0xFFFFFFFFu;

// Length of the common run of a[0..] and b[0..], at most limit bytes.
inline uint32_t MatchLen(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// The NearByte value that writes data[pos], or -1.
inline int NearValue(const uint8_t* data, uint32_t pos) {
    uint8_t c = data[pos];
    if (c == 0) return 0;
    uint32_t far = pos < NearByteMaxOffset ? pos : uint32_t(NearByteMaxOffset);
    for (uint32_t v = 1; v <= far; ++v)
        if (data[pos - v] == c) return int(v);
    return -1;
}

inline uint32_t Read16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Read24(const uint8_t* p) { return Read16(p) | uint32_t(p[2]) << 16; }
inline uint32_t Hash3(const uint8_t* p, int bits) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - bits);
}
inline uint32_t Hash4(const uint8_t* p, int bits) {
    uint32_t v;
    memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - bits);
}

// Bits of a hash table index for n positions: about two slots per position, within [lo, hi].
inline int TableBits(uint32_t n, int lo, int hi) {
    int bits = lo;
    while (bits < hi && (uint64_t(1) << bits) < 2 * uint64_t(n)) ++bits;
    return bits;
}

// A table of positions below PositionTable::Limit, or NoPosition, in 22 bits each: a parse's
// span has no more positions than that, and its hash tables take 11/16 of what 32-bit entries
// would. An entry is read and written as the 4 bytes from the one its first bit is in (the
// table has room for the last entry's): the bits around it are written back as they were read.
class PositionTable {
public:
    static constexpr int Bits = 22;
    static constexpr uint32_t Limit = (1u << Bits) - 1;  // Limit itself stands for NoPosition

    // count entries, all NoPosition; the memory of a larger table before is kept.
    void Assign(size_t count) {
        count_ = count;
        bytes_.assign(size_t(BytesFor(count)), 0xFF);
    }
    size_t Size() const { return count_; }

    uint32_t Get(size_t i) const {
        const size_t bit = i * Bits;
        uint32_t v;
        memcpy(&v, &bytes_[bit >> 3], 4);
        v = v >> (bit & 7) & Limit;
        return v == Limit ? NoPosition : v;
    }
    // pos: below Limit, or NoPosition.
    void Set(size_t i, uint32_t pos) {
        const size_t bit = i * Bits;
        const int shift = int(bit & 7);
        uint8_t* p = &bytes_[bit >> 3];
        uint32_t v;
        memcpy(&v, p, 4);
        v = (v & ~(Limit << shift)) | (pos & Limit) << shift;
        memcpy(p, &v, 4);
    }
    const uint8_t* At(size_t i) const { return &bytes_[i * Bits >> 3]; }  // for a prefetch
    // The bytes a table of count entries takes, and those this one holds.
    static uint64_t BytesFor(size_t count) { return count ? (uint64_t(count) * Bits + 7) / 8 + 3 : 0; }
    uint64_t HeldBytes() const { return bytes_.capacity(); }

private:
    size_t count_ = 0;
    std::vector<uint8_t> bytes_;
};

// A table of positions in 32 bits each, or NoPosition, for an input of any length; as
// PositionTable is used.
class WidePositionTable {
public:
    void Assign(size_t count) { entries_.assign(count, NoPosition); }
    size_t Size() const { return entries_.size(); }
    uint32_t Get(size_t i) const { return entries_[i]; }
    void Set(size_t i, uint32_t pos) { entries_[i] = pos; }
    static uint64_t BytesFor(size_t count) { return uint64_t(count) * sizeof(uint32_t); }
    uint64_t HeldBytes() const { return entries_.capacity() * sizeof(uint32_t); }

private:
    std::vector<uint32_t> entries_;
};

// Nearest earlier positions that share their first 2 and 3 bytes with the current one. The
// 2-byte table is indexed by the bytes themselves. The 3-byte one is hashed: for small inputs
// with chains that step past collisions, so the answer is exact; for large ones it stays small
// enough for the caches and may name a position that the caller's length check then drops.
// Positions: the tables' kind, PositionTable (for an input of at most its Limit bytes, as a
// parse's span is) or WidePositionTable.
template <class Positions>
class NearTablesOf {
public:
    NearTablesOf(uint32_t n, bool want3) : want3_(want3) { Reset(n); }

    // Starts over for an input of n bytes, keeping the tables' memory. The chains need no
    // clearing: a position's link is written before any later position can reach it.
    void Reset(uint32_t n) {
        chained_ = n < ExactTableLimit;
        bits3_ = chained_ ? TableBits(n, 10, 24) : 18;  // as TableBytes counts
        head2_.Assign(size_t(1) << 16);
        head3_.Assign(want3_ ? size_t(1) << bits3_ : 0);
        if (want3_ && chained_ && prev3_.size() < n) prev3_.resize(n);
    }

    // The bytes the tables take for an input of n bytes, and those they hold now.
    static uint64_t TableBytes(uint32_t n, bool want3) {
        uint64_t bytes = Positions::BytesFor(size_t(1) << 16);
        if (!want3) return bytes;
        const bool chained = n < ExactTableLimit;
        bytes += Positions::BytesFor(size_t(1) << (chained ? TableBits(n, 10, 24) : 18));
        return chained ? bytes + uint64_t(n) * sizeof(uint32_t) : bytes;
    }
    uint64_t HeldBytes() const {
        return head2_.HeldBytes() + head3_.HeldBytes() + prev3_.capacity() * sizeof(uint32_t);
    }

    // Whether positions are chained (small inputs): each keeps a link to the one before.
    bool Chained() const { return chained_; }

    // Looks up pos, then records it.
    void Update(const uint8_t* data, uint32_t pos, uint32_t n, uint32_t* at2, uint32_t* at3) {
        *at2 = *at3 = NoPosition;
        if (pos + 2 > n) return;
        uint32_t k2 = Read16(data + pos);
        *at2 = head2_.Get(k2);
        head2_.Set(k2, pos);
        if (pos + 3 > n || head3_.Size() == 0) return;
        uint32_t h = Hash3(data + pos, bits3_);
        uint32_t cand = head3_.Get(h);
        head3_.Set(h, pos);
        if (!chained_) {
            *at3 = cand;
            return;
        }
        prev3_[pos] = cand;
        uint32_t v = Read24(data + pos);
        for (int steps = 0; cand != NoPosition && Read24(data + cand) != v; cand = prev3_[cand])
            if (++steps == 8) return;
        *at3 = cand;
    }

private:
    static constexpr uint32_t ExactTableLimit = 1u << 20;
    bool want3_;
    bool chained_ = false;
    int bits3_ = 0;
    Positions head2_, head3_;
    std::vector<uint32_t> prev3_;
};

// For an input of any length, and for a parse's span (entries of 22 bits).
using NearTables = NearTablesOf<WidePositionTable>;
using SpanNearTables = NearTablesOf<PositionTable>;

}  // namespace packer

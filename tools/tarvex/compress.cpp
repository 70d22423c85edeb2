// Compressor for the packed stream that UnpackStream decodes.
//
// Every item's size in the stream is a whole number of bits that depends only on the item
// (prefix, gamma numbers, data bytes), so a parse can be priced exactly:
//   Literal      0 + byte                                  9 bits
//   NearByte     111 + 4 bits (V=0: a zero byte)           7 bits
//   ShortMatch   110 + byte, offset 1..127, length 2..3   11 bits
//   RepeatMatch  10 + gamma 2 + gamma L                    4 + g(L)
//   LongMatch    10 + gamma G + byte + gamma (len - k)     10 + g(G) + g(len - k)
// with g(v) = 2 * floor(log2 v), G = offset / 256 + 3 and k (2, 0, 1, 2) by offset range.
// The only state that carries from item to item is LastOffset, which a RepeatMatch reuses.
//
// Greedy: lazy matching over hash chains. Fast, Default and Smallest: a shortest-path parse
// (dynamic programming over every position) over candidates from a binary-tree match finder that
// spans the whole input. LastOffset is part of the state: each position keeps its cheapest
// arrival and the cheapest one that leaves a different LastOffset. Smallest counts
// bits alone; Fast and Default add weights for decoding time (see ParseParams).
#include "tools/tarvex/compress.h"

#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "format/unpack.h"

namespace {

constexpr uint32_t NoPosition = 0xFFFFFFFFu;
constexpr uint32_t Unreached = 0xFFFFFFFFu;

inline uint32_t Log2(uint32_t v) { return 31u - uint32_t(__builtin_clz(v)); }
inline uint32_t GammaBits(uint32_t v) { return 2 * Log2(v); }  // v >= 2

inline uint32_t LongMinLen(uint32_t off) { return 2 + LongMatchLengthAddition(off); }
inline uint32_t LongBase(uint32_t off) { return 10 + GammaBits((off >> 8) + 3); }
inline uint32_t LongCost(uint32_t off, uint32_t len) { return LongBase(off) + GammaBits(len - LongMatchLengthAddition(off)); }
inline uint32_t RepCost(uint32_t len) { return 4 + GammaBits(len); }
constexpr uint32_t LiteralBits = 9;
constexpr uint32_t NearByteBits = 7;
constexpr uint32_t ShortMatchBits = 11;

enum ItemKind : uint8_t { LiteralItem, NearItem, ShortItem, LongItem, RepeatItem };

struct Item {
    uint8_t kind;
    uint32_t len;
    uint32_t off;  // NearByte: V; ShortMatch and LongMatch: the offset
};

// Writes control bits into tag bytes placed where the decoder will load them, and data bytes
// in between, in the decoder's reading order.
class StreamWriter {
public:
    explicit StreamWriter(size_t reserve) { out_.reserve(reserve); }

    void Byte(uint8_t b) { out_.push_back(b); }

    void Bit(uint32_t b) {
        if (bitsLeft_ == 0) {
            tagAt_ = out_.size();
            out_.push_back(0);
            bitsLeft_ = 8;
        }
        --bitsLeft_;
        if (b) out_[tagAt_] = uint8_t(out_[tagAt_] | (1u << bitsLeft_));
    }

    void Gamma(uint32_t v) {
        for (int i = int(Log2(v)) - 1; i >= 0; --i) {
            Bit((v >> i) & 1u);
            Bit(i > 0);
        }
    }

    void Put(const Item& it, const uint8_t* data, size_t pos) {
        switch (it.kind) {
        case LiteralItem:
            Bit(0);
            Byte(data[pos]);
            break;
        case NearItem:
            Bit(1), Bit(1), Bit(1);
            for (int i = 3; i >= 0; --i) Bit((it.off >> i) & 1u);
            break;
        case ShortItem:
            Bit(1), Bit(1), Bit(0);
            Byte(uint8_t(it.off << 1 | (it.len - 2)));
            break;
        case RepeatItem:
            Bit(1), Bit(0);
            Gamma(2);
            Gamma(it.len);
            break;
        case LongItem:
            Bit(1), Bit(0);
            Gamma((it.off >> 8) + 3);
            Byte(uint8_t(it.off & 0xFF));
            Gamma(it.len - LongMatchLengthAddition(it.off));
            break;
        }
    }

    void End() {
        Bit(1), Bit(1), Bit(0);
        Byte(0);
    }

    std::vector<uint8_t> Take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
    size_t tagAt_ = 0;
    int bitsLeft_ = 0;
};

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

// Nearest earlier positions that share their first 2 and 3 bytes with the current one. The
// 2-byte table is indexed by the bytes themselves. The 3-byte one is hashed: for small inputs
// with chains that step past collisions, so the answer is exact; for large ones it stays small
// enough for the caches and may name a position that the caller's length check then drops.
class NearTables {
public:
    NearTables(uint32_t n, bool want3)
        : chained_(n < ExactTableLimit), bits3_(n < ExactTableLimit ? TableBits(n, 10, 24) : 18), head2_(1u << 16, NoPosition),
          head3_(want3 ? size_t(1) << bits3_ : 0, NoPosition), prev3_(want3 && chained_ ? n : 0, NoPosition) {}

    // Looks up pos, then records it.
    void Update(const uint8_t* data, uint32_t pos, uint32_t n, uint32_t* at2, uint32_t* at3) {
        *at2 = *at3 = NoPosition;
        if (pos + 2 > n) return;
        uint32_t k2 = Read16(data + pos);
        *at2 = head2_[k2];
        head2_[k2] = pos;
        if (pos + 3 > n || head3_.empty()) return;
        uint32_t h = Hash3(data + pos, bits3_);
        uint32_t cand = head3_[h];
        head3_[h] = pos;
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
    bool chained_;
    int bits3_;
    std::vector<uint32_t> head2_, head3_, prev3_;
};

//
// Lazy parse over hash chains.
//

struct Choice {
    Item item;
    int gain;  // bits saved against literals for the same bytes
};

class ChainParser {
public:
    ChainParser(const uint8_t* data, uint32_t n, uint32_t depth, uint32_t nice)
        : data_(data), n_(n), depth_(depth), nice_(nice), head_(1u << HashBits, NoPosition), prev_(n, NoPosition), near_(n, false) {}

    std::vector<uint8_t> Run() {
        StreamWriter w(n_ / 2 + 16);
        w.Byte(data_[0]);
        uint32_t rep = 0;
        uint32_t pos = 1;
        Choice cur{};
        if (pos < n_) cur = Best(pos, rep);
        while (pos < n_) {
            if (cur.item.len >= 2 && cur.item.len < nice_ && pos + 1 < n_) {
                Choice next = Best(pos + 1, rep);
                Choice single = Single(pos);
                if (next.gain + single.gain > cur.gain) {
                    w.Put(single.item, data_, pos);
                    ++pos;
                    cur = next;
                    continue;
                }
            }
            w.Put(cur.item, data_, pos);
            if (cur.item.kind == ShortItem || cur.item.kind == LongItem) rep = cur.item.off;
            pos += cur.item.len;
            if (pos < n_) cur = Best(pos, rep);
        }
        w.End();
        return w.Take();
    }

private:
    static constexpr int HashBits = 17;

    // Records every position before pos (in order, each once).
    void InsertUpTo(uint32_t pos) {
        for (; inserted_ < pos; ++inserted_) Insert(inserted_);
    }

    void Insert(uint32_t pos) {
        uint32_t at2, at3;
        near_.Update(data_, pos, n_, &at2, &at3);
        last2_ = at2;
        if (pos + 3 > n_) return;
        uint32_t h = Hash3(data_ + pos, HashBits);
        prev_[pos] = head_[h];
        head_[h] = pos;
    }

    Choice Single(uint32_t pos) const {
        int v = NearValue(data_, pos);
        if (v >= 0) return {{NearItem, 1, uint32_t(v)}, int(LiteralBits - NearByteBits)};
        return {{LiteralItem, 1, 0}, 0};
    }

    static void Consider(Choice& best, uint8_t kind, uint32_t len, uint32_t off, uint32_t cost) {
        int gain = int(len * LiteralBits) - int(cost);
        if (gain > best.gain || (gain == best.gain && len > best.item.len))
            best = {{kind, len, off}, gain};
    }

    // The best item at pos; records the positions up to pos.
    Choice Best(uint32_t pos, uint32_t rep) {
        Choice best = Single(pos);
        uint32_t avail = n_ - pos;
        const uint8_t* p = data_ + pos;
        if (rep && rep <= pos && avail >= 2) {
            uint32_t len = MatchLen(p, p - rep, avail);
            if (len >= 2) Consider(best, RepeatItem, len, 0, RepCost(len));
        }
        InsertUpTo(pos + 1);
        uint32_t chain = (pos + 3 <= n_) ? prev_[pos] : NoPosition;
        if (last2_ != NoPosition && avail >= 2) {
            uint32_t off = pos - last2_;
            uint32_t len = MatchLen(p, p - off, avail < 3 ? avail : 3);
            if (off <= ShortMatchMaxOffset) Consider(best, ShortItem, len, off, ShortMatchBits);
            else if (len >= LongMinLen(off)) Consider(best, LongItem, len, off, LongCost(off, len));
        }
        uint32_t bestLen = 0;
        for (uint32_t d = depth_; chain != NoPosition && d; --d, chain = prev_[chain]) {
            uint32_t off = pos - chain;
            if (p[bestLen] != data_[chain + bestLen]) continue;  // cannot be longer
            uint32_t len = MatchLen(p, data_ + chain, avail);
            if (len < 2) continue;
            if (off <= ShortMatchMaxOffset) Consider(best, ShortItem, len < 3 ? len : 3, off, ShortMatchBits);
            if (len >= LongMinLen(off)) {
                if (off == rep) Consider(best, RepeatItem, len, 0, RepCost(len));
                else Consider(best, LongItem, len, off, LongCost(off, len));
            }
            if (len > bestLen) {
                bestLen = len;
                if (len >= nice_ || len == avail) break;
            }
        }
        return best;
    }

    const uint8_t* data_;
    uint32_t n_, depth_, nice_;
    std::vector<uint32_t> head_, prev_;
    NearTables near_;
    uint32_t last2_ = NoPosition;
    uint32_t inserted_ = 0;
};

//
// Shortest-path parse.
//

struct Match {
    uint32_t len, off;
};

// Binary-tree match finder over the whole input (LZ77 literature's "bt4"): each position's
// suffix is inserted into a tree ordered by content, with the newest positions nearest the
// root, so one walk yields matches of growing length at growing distance.
class TreeFinder {
public:
    TreeFinder(const uint8_t* data, uint32_t n, uint32_t depth, uint32_t nice)
        : data_(data), n_(n), depth_(depth), nice_(nice), bits_(TableBits(n, 10, 22)),
          head_(size_t(1) << bits_, NoPosition), son_(size_t(n) * 2, NoPosition) {}

    // Inserts pos; when out is given, stores the matches of growing length (each at most
    // nice bytes long) and returns their count.
    uint32_t Insert(uint32_t pos, Match* out) {
        uint32_t avail = n_ - pos;
        if (avail < 4) return 0;
        uint32_t limit = avail < nice_ ? avail : nice_;
        const uint8_t* p = data_ + pos;
        if (avail >= PrefetchDistance + 4) __builtin_prefetch(&head_[Hash4(p + PrefetchDistance, bits_)]);
        uint32_t h = Hash4(p, bits_);
        uint32_t cur = head_[h];
        head_[h] = pos;
        uint32_t* ptrLess = &son_[2 * size_t(pos)];
        uint32_t* ptrMore = &son_[2 * size_t(pos) + 1];
        uint32_t lenLess = 0, lenMore = 0, best = 3, count = 0;
        for (uint32_t d = depth_;; --d) {
            if (cur == NoPosition || d == 0) {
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
                *ptrLess = son_[2 * size_t(cur)];
                *ptrMore = son_[2 * size_t(cur) + 1];
                break;
            }
            if (q[len] < p[len]) {
                *ptrLess = cur;
                ptrLess = &son_[2 * size_t(cur) + 1];
                cur = *ptrLess;
                lenLess = len;
            } else {
                *ptrMore = cur;
                ptrMore = &son_[2 * size_t(cur)];
                cur = *ptrMore;
                lenMore = len;
            }
        }
        return count;
    }

private:
    static constexpr uint32_t PrefetchDistance = 8;  // positions ahead whose hash slot is fetched early
    const uint8_t* data_;
    uint32_t n_, depth_, nice_;
    int bits_;
    std::vector<uint32_t> head_, son_;
};

// What a shortest-path parse searches and what it minimises: the stream's bits plus a weight for
// decoding time. Each item other than a literal costs the decoder a hard-to-predict branch and a
// few control bits read one at a time (literals in a row go by a tag byte at a time), and a copy
// from far back misses the caches; weighting those keeps decoding fast at a small price in size.
struct ParseParams {
    uint32_t depth;        // tree nodes visited per position
    uint32_t nice;         // a match this long is taken as it is
    uint32_t itemWeight;   // added to every item but a literal
    uint32_t farWeight;    // added to a LongMatch from further back than farOffset
    uint32_t farOffset;
};

// One way of reaching a position: its cost, the LastOffset it leaves, and the item that ends
// there (from: which of the previous position's arrivals it follows).
struct Arrival {
    uint32_t cost;
    uint32_t rep;
    uint32_t len;
    uint32_t off;
    uint8_t kind;
    uint8_t from;
};

// The cheapest arrival, and the cheapest one that leaves another LastOffset: a dearer path can
// pay off later through a RepeatMatch at its offset.
struct Node {
    Arrival a[2];
};

class OptimalParser {
public:
    OptimalParser(const uint8_t* data, uint32_t n, const ParseParams& pp)
        : data_(data), n_(n), finder_(data, n, pp.depth, pp.nice), near_(n, true), nice_(pp.nice), pp_(pp),
          nodes_(std::min<size_t>(n, SegmentLength) + pp.nice + 8), w_(n / 2 + 16) {}

    std::vector<uint8_t> Run() {
        w_.Byte(data_[0]);
        uint32_t a2, a3;
        near_.Update(data_, 0, n_, &a2, &a3);
        finder_.Insert(0, nullptr);
        uint32_t rep = 0;
        uint32_t pos = 1;
        while (pos < n_) pos = Segment(pos, rep);
        w_.End();
        return w_.Take();
    }

private:
    // Longest stretch parsed as one; an item that would cross its end is not considered.
    static constexpr uint32_t SegmentLength = 1u << 20;
    // Room for the tree's matches at one position: at most one per node visited, and no level
    // visits more than 48.
    static constexpr uint32_t MaxTreeMatches = 80;

    void Relax(uint32_t j, uint32_t cost, uint32_t rep, uint8_t kind, uint32_t len, uint32_t off, uint8_t from) {
        Node& nd = nodes_[j];
        if (cost < nd.a[0].cost) {
            if (rep != nd.a[0].rep) nd.a[1] = nd.a[0];
            nd.a[0] = {cost, rep, len, off, kind, from};
        } else if (cost < nd.a[1].cost && rep != nd.a[0].rep) {
            nd.a[1] = {cost, rep, len, off, kind, from};
        }
    }

    // Parses from start until a segment boundary; returns where the next one begins.
    uint32_t Segment(uint32_t start, uint32_t& rep) {
        uint32_t span = n_ - start;
        if (span > SegmentLength) span = SegmentLength;
        nodes_[0].a[0] = {0, rep, 0, 0, LiteralItem, 0};
        nodes_[0].a[1].cost = Unreached;
        uint32_t ready = 1;  // nodes past this one are not set up yet

        Match found[MaxTreeMatches];
        for (uint32_t j = 0;; ++j) {
            uint32_t pos = start + j;
            if (j == span) {  // segment full or input done
                Commit(start, j, rep);
                return pos;
            }
            // Every item from here ends at most nice - 1 bytes on.
            for (; ready <= j + nice_ && ready < nodes_.size(); ++ready)
                nodes_[ready].a[0].cost = nodes_[ready].a[1].cost = Unreached;
            const Node here = nodes_[j];
            uint32_t avail = n_ - pos;
            uint32_t near2, near3;
            near_.Update(data_, pos, n_, &near2, &near3);
            uint32_t count = finder_.Insert(pos, found);

            uint32_t repLen[2] = {0, 0};
            for (int t = 0; t < 2; ++t) {
                uint32_t r = here.a[t].rep;
                if (here.a[t].cost != Unreached && r && avail >= 2)
                    repLen[t] = MatchLen(data_ + pos, data_ + pos - r, avail);
            }

            // A long match ends the segment: take it whole, the way most parsers do.
            uint32_t treeLen = count ? found[count - 1].len : 0;
            if (repLen[0] >= nice_ || treeLen >= nice_) {
                Commit(start, j, rep);
                return TakeLongMatch(pos, repLen[0], count ? found[count - 1] : Match{0, 0}, rep);
            }
            PriceSingleBytesAndRepeats(j, here, pos, repLen);
            if (avail < 2) continue;
            PriceMatches(j, here.a[0], pos, near2, near3, found, count);
        }
    }

    // Writes the match of nice bytes or more at pos (a RepeatMatch, or the tree's longest match
    // stretched as far as it goes), records the positions it covers and returns where it ends.
    uint32_t TakeLongMatch(uint32_t pos, uint32_t repLen, Match longest, uint32_t& rep) {
        const uint8_t* p = data_ + pos;
        uint32_t fullLen = longest.len >= nice_ ? MatchLen(p, p - longest.off, n_ - pos) : 0;
        Item it;
        if (repLen >= nice_ && repLen + 4 >= fullLen) {
            it = {RepeatItem, repLen, 0};
        } else {
            it = {LongItem, fullLen, longest.off};
            rep = longest.off;
        }
        w_.Put(it, data_, pos);
        uint32_t near2, near3;
        for (uint32_t q = pos + 1; q < pos + it.len; ++q) {
            near_.Update(data_, q, n_, &near2, &near3);
            finder_.Insert(q, nullptr);
        }
        return pos + it.len;
    }

    // From both arrivals at node j: a literal, a NearByte and RepeatMatches of every length up
    // to the arrival's repeat length (repLen) at its LastOffset.
    void PriceSingleBytesAndRepeats(uint32_t j, const Node& here, uint32_t pos, const uint32_t repLen[2]) {
        int v = NearValue(data_, pos);
        for (uint8_t t = 0; t < 2; ++t) {
            const Arrival& h = here.a[t];
            if (h.cost == Unreached) continue;
            Relax(j + 1, h.cost + LiteralBits, h.rep, LiteralItem, 1, 0, t);
            const uint32_t item = h.cost + pp_.itemWeight;
            if (v >= 0) Relax(j + 1, item + NearByteBits, h.rep, NearItem, 1, uint32_t(v), t);
            uint32_t rl = repLen[t] < nice_ ? repLen[t] : nice_ - 1;
            for (uint32_t l = 2; l <= rl; ++l) Relax(j + l, item + RepCost(l), h.rep, RepeatItem, l, 0, t);
        }
    }

    // From the cheapest arrival at node j (a match sets LastOffset itself, so only that one
    // need start one): ShortMatches and LongMatches over the candidates of growing length, the
    // nearest 2- and 3-byte matches (near2, near3) and then the tree's.
    void PriceMatches(uint32_t j, const Arrival& cheapest, uint32_t pos, uint32_t near2, uint32_t near3,
                      const Match* found, uint32_t count) {
        const uint8_t* p = data_ + pos;
        uint32_t avail = n_ - pos;
        const uint32_t item = cheapest.cost + pp_.itemWeight;
        Match cand[MaxTreeMatches + 2];
        uint32_t nc = 0;
        if (near2 != NoPosition) {
            uint32_t off = pos - near2;
            uint32_t len = MatchLen(p, p - off, avail < 3 ? avail : 3);
            if (off <= ShortMatchMaxOffset) {
                Relax(j + 2, item + ShortMatchBits, off, ShortItem, 2, off, 0);
                if (len == 3) Relax(j + 3, item + ShortMatchBits, off, ShortItem, 3, off, 0);
            }
            cand[nc++] = {len, off};
        }
        if (near3 != NoPosition) {
            uint32_t off = pos - near3;
            uint32_t len = MatchLen(p, p - off, avail < nice_ - 1 ? avail : nice_ - 1);
            if (len >= 3) {
                if (off <= ShortMatchMaxOffset) Relax(j + 3, item + ShortMatchBits, off, ShortItem, 3, off, 0);
                cand[nc++] = {len, off};
            }
        }
        for (uint32_t c = 0; c < count; ++c) cand[nc++] = found[c];

        uint32_t lo = UINT32_MAX, hi = 0;  // lengths already priced as LongMatch
        for (uint32_t c = 0; c < nc; ++c) {
            uint32_t off = cand[c].off, len = cand[c].len;
            uint32_t from = LongMinLen(off);
            if (from > len) continue;
            if (off == cheapest.rep) continue;  // priced as RepeatMatch already
            uint32_t base = item + LongBase(off) + (off > pp_.farOffset ? pp_.farWeight : 0);
            uint32_t k = LongMatchLengthAddition(off);
            for (uint32_t l = from; l <= len; ++l) {
                if (l >= lo && l <= hi) {
                    l = hi;
                    continue;
                }
                Relax(j + l, base + GammaBits(l - k), off, LongItem, l, off, 0);
            }
            if (from < lo) lo = from;
            if (len > hi) hi = len;
        }
    }

    // Writes the cheapest path from the segment's start to node end.
    void Commit(uint32_t start, uint32_t end, uint32_t& rep) {
        path_.clear();
        uint8_t slot = 0;
        for (uint32_t j = end; j > 0;) {
            const Arrival& a = nodes_[j].a[slot];
            path_.push_back({j, slot});
            slot = a.from;
            j -= a.len;
        }
        for (size_t i = path_.size(); i-- > 0;) {
            const Arrival& a = nodes_[path_[i].first].a[path_[i].second];
            Item it{a.kind, a.len, a.off};
            w_.Put(it, data_, start + path_[i].first - a.len);
        }
        rep = nodes_[end].a[0].rep;
    }

    const uint8_t* data_;
    uint32_t n_;
    TreeFinder finder_;
    NearTables near_;
    uint32_t nice_;
    ParseParams pp_;
    std::vector<Node> nodes_;
    std::vector<std::pair<uint32_t, uint8_t>> path_;
    StreamWriter w_;
};

}  // namespace

std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, PackLevel level) {
    if (size == 0 || size > MaxPackSize) {
        // A caller's bug: every caller checks the size first.
        std::fprintf(stderr, "PackStream: %zu bytes cannot make a stream (1 to %zu can)\n", size, MaxPackSize);
        std::abort();
    }
    uint32_t n = uint32_t(size);
    switch (level) {
    case PackLevel::Greedy:
        return ChainParser(data, n, 4, 64).Run();
    case PackLevel::Fast:
        return OptimalParser(data, n, {8, 32, 8, 32, 1u << 20}).Run();
    case PackLevel::Smallest:
        return OptimalParser(data, n, {48, 128, 0, 0, 0}).Run();
    case PackLevel::Default:
    default:
        return OptimalParser(data, n, {24, 64, 8, 32, 1u << 20}).Run();
    }
}

std::vector<uint8_t> PackPayload(const uint8_t* data, size_t size, PackLevel level) {
    std::vector<uint8_t> out = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    std::vector<uint8_t> stream = PackStream(data, size, level);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

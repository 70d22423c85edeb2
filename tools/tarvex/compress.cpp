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

#include <sched.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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

// The items of one stretch of input in order, 8 bytes each; literals in a row share one entry
// (a LiteralItem whose len counts them).
class ItemList {
public:
    void Add(const Item& it) {
        if (it.kind == LiteralItem && !v_.empty() && v_.back().lenKind >> KindShift == LiteralItem &&
            (v_.back().lenKind & LenMask) < LenMask) {
            ++v_.back().lenKind;
            return;
        }
        v_.push_back({it.len | uint32_t(it.kind) << KindShift, it.off});
    }

    template <class F>
    void ForEach(F&& f) const {
        for (const Entry& e : v_) f(Item{uint8_t(e.lenKind >> KindShift), e.lenKind & LenMask, e.off});
    }

private:
    static constexpr int KindShift = 29;
    static constexpr uint32_t LenMask = (1u << KindShift) - 1;
    struct Entry {
        uint32_t lenKind;
        uint32_t off;
    };
    std::vector<Entry> v_;
};

// Writes control bits into tag bytes placed where the decoder will load them, and data bytes
// in between, in the decoder's reading order.
class StreamWriter {
public:
    // The stream follows the bytes of head. reserve: room for the longest stream (every byte a
    // literal); the pages that are never written cost no memory.
    StreamWriter(std::vector<uint8_t> head, size_t reserve) : out_(std::move(head)) { out_.reserve(out_.size() + reserve); }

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
        case LiteralItem:  // len literals in a row
            for (uint32_t i = 0; i < it.len; ++i) {
                Bit(0);
                Byte(data[pos + i]);
            }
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

// The smallest power of two, 1024 or more, that is at least v.
inline uint32_t Pow2Ceil(uint32_t v) {
    uint32_t p = 1024;
    while (p < v && p < (1u << 31)) p *= 2;
    return p;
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
    // Chains reach back at most window bytes (a power of two): prev_ is a ring.
    ChainParser(const uint8_t* data, uint32_t n, uint32_t window, uint32_t depth, uint32_t nice)
        : data_(data), n_(n), ring_(std::min(window, Pow2Ceil(n))), depth_(depth), nice_(nice),
          head_(1u << HashBits, NoPosition), prev_(ring_, NoPosition), near_(n, false) {}

    void Run(StreamWriter& w) {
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
        prev_[pos & (ring_ - 1)] = head_[h];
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
        uint32_t chain = (pos + 3 <= n_) ? prev_[pos & (ring_ - 1)] : NoPosition;
        if (last2_ != NoPosition && avail >= 2) {
            uint32_t off = pos - last2_;
            uint32_t len = MatchLen(p, p - off, avail < 3 ? avail : 3);
            if (off <= ShortMatchMaxOffset) Consider(best, ShortItem, len, off, ShortMatchBits);
            else if (len >= LongMinLen(off)) Consider(best, LongItem, len, off, LongCost(off, len));
        }
        uint32_t bestLen = 0;
        for (uint32_t d = depth_; chain != NoPosition && pos - chain < ring_ && d; --d, chain = prev_[chain & (ring_ - 1)]) {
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
    uint32_t n_, ring_, depth_, nice_;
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

// Binary-tree match finder (LZ77 literature's "bt4") over a sliding window: each position's
// suffix is inserted into a tree ordered by content, with the newest positions nearest the
// root, so one walk yields matches of growing length at growing distance. The tree keeps two
// links for each of the last `window` positions only (a ring); an older node ends the walk.
class TreeFinder {
public:
    TreeFinder(const uint8_t* data, uint32_t n, uint32_t window, uint32_t depth, uint32_t nice)
        : data_(data), n_(n), ring_(RingSize(n, window)), depth_(depth), nice_(nice), bits_(TableBits(std::min(n, ring_) / 2, 10, 22)),
          head_(size_t(1) << bits_, NoPosition), son_(size_t(ring_) * 2, NoPosition) {}

    // Inserts pos; when out is given, stores the matches of growing length (each at most
    // nice bytes long, from at most window - 1 bytes back) and returns their count.
    uint32_t Insert(uint32_t pos, Match* out) {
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

private:
    static constexpr uint32_t PrefetchDistance = 8;  // positions ahead whose hash slot is fetched early

    // The ring's length: the window (a power of two), or less when the whole input fits.
    static uint32_t RingSize(uint32_t n, uint32_t window) {
        uint32_t size = 1024;
        while (size < window && size < n) size *= 2;
        return size;
    }
    size_t Slot(uint32_t pos) const { return 2 * size_t(pos & (ring_ - 1)); }

    const uint8_t* data_;
    uint32_t n_, ring_, depth_, nice_;
    int bits_;
    std::vector<uint32_t> head_, son_;
};

// A match from further back than the tree's window reaches: at pos, len bytes from off back.
struct FarMatch {
    uint32_t pos, len, off;
};

// Long-distance matches over the whole input, found through anchors: positions whose rolling
// hash of the 64 bytes before them has its top AnchorBits bits clear (about one in 32, at
// least MinGap apart). The same content gives the same anchors wherever it is, so two copies
// of a stretch of some hundred bytes share anchors however far apart they are. The table holds
// one 8-byte entry per anchor (about a quarter of a byte per input byte), sorted by hash, and
// is only read while the chunks are parsed.
class FarMatcher {
public:
    FarMatcher(const uint8_t* data, uint32_t n) : data_(data) {
        size_t count = 0;  // counted first, so that the table takes no more than it holds
        ForEachAnchor(0, n, [&](uint32_t at, uint32_t) {
            ++count;
            return at + MinGap;
        });
        table_.reserve(count);
        ForEachAnchor(0, n, [&](uint32_t at, uint32_t key) {
            table_.push_back({key, at});
            return at + MinGap;
        });
        std::sort(table_.begin(), table_.end(), [](const Entry& a, const Entry& b) {
            return a.key != b.key ? a.key < b.key : a.pos < b.pos;
        });
    }

    size_t Bytes() const { return table_.capacity() * sizeof(Entry); }

    // The far matches (at least MinLength bytes, from at least minOffset back) that start and
    // end in [start, end), in order and apart.
    std::vector<FarMatch> Find(uint32_t start, uint32_t end, uint32_t minOffset) const {
        std::vector<FarMatch> found;
        uint32_t covered = start;  // the last match's end
        ForEachAnchor(start, end, [&](uint32_t at, uint32_t key) {
            if (at < covered) return at + 1;
            auto range = std::equal_range(table_.begin(), table_.end(), Entry{key, 0},
                                          [](const Entry& a, const Entry& b) { return a.key < b.key; });
            // The nearest earlier anchors with this hash, newest first.
            auto it = std::lower_bound(range.first, range.second, Entry{key, at},
                                       [](const Entry& a, const Entry& b) { return a.pos < b.pos; });
            for (int tries = 0; tries < 4 && it != range.first; ++tries) {
                --it;
                uint32_t from = it->pos, off = at - from;
                if (off < minOffset) continue;
                uint32_t len = MatchLen(data_ + at, data_ + from, end - at);
                if (len < 8) continue;
                uint32_t back = 0;
                while (at - back > covered && from > back && data_[at - back - 1] == data_[from - back - 1]) ++back;
                if (len + back < MinLength) continue;
                found.push_back({at - back, len + back, off});
                covered = at + len;
                return covered;
            }
            return at + MinGap;
        });
        return found;
    }

private:
    static constexpr uint32_t HashSpan = 32;
    static constexpr int AnchorBits = 4;
    static constexpr uint32_t MinGap = 8;
    static constexpr uint32_t MinLength = 16;
    struct Entry {
        uint32_t key, pos;
    };

    static uint64_t Gear(uint8_t b) {
        uint64_t z = (uint64_t(b) + 1) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Calls f(anchor, key) for the anchors in [start, end); f returns where the next may be.
    template <class F>
    void ForEachAnchor(uint32_t start, uint32_t end, F&& f) const {
        static const std::array<uint64_t, 256> gear = [] {
            std::array<uint64_t, 256> g{};
            for (int b = 0; b < 256; ++b) g[size_t(b)] = Gear(uint8_t(b));
            return g;
        }();
        if (start < HashSpan) start = HashSpan;
        if (start >= end) return;
        uint32_t h = 0;
        for (uint32_t i = start - HashSpan; i < start; ++i) h = (h << 1) + uint32_t(gear[data_[i]]);
        uint32_t next = start;
        for (uint32_t at = start; at < end; ++at) {
            // h covers data[at - HashSpan, at).
            if (at >= next && (h >> (32 - AnchorBits)) == 0) next = f(at, h);
            h = (h << 1) + uint32_t(gear[data_[at]]);
        }
    }

    const uint8_t* data_;
    std::vector<Entry> table_;
};

// What a shortest-path parse searches and what it minimises: the stream's bits plus a weight for
// decoding time. Each item other than a literal costs the decoder a hard-to-predict branch and a
// few control bits read one at a time (literals in a row go by a tag byte at a time), and a copy
// from far back misses the caches; weighting those keeps decoding fast at a small price in size.
struct ParseParams {
    uint32_t window;       // how far back a match may reach (a power of two)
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
    // Parses data[from, n) with data[0, from) as the history its matches may reach into, and
    // no LastOffset at the start.
    // far: the far matches in [from, n), in order.
    OptimalParser(const uint8_t* data, uint32_t n, uint32_t from, const ParseParams& pp, std::vector<FarMatch> far)
        : data_(data), n_(n), from_(from), far_(std::move(far)), finder_(data, n, pp.window, pp.depth, pp.nice), near_(n, true), nice_(pp.nice),
          pp_(pp), nodes_(std::min<size_t>(n - from, SegmentLength) + pp.nice + 8) {}

    ItemList Run() {
        uint32_t a2, a3;
        for (uint32_t pos = 0; pos < from_; ++pos) {
            near_.Update(data_, pos, n_, &a2, &a3);
            finder_.Insert(pos, nullptr);
        }
        uint32_t rep = 0;
        uint32_t pos = from_;
        while (pos < n_) pos = Segment(pos, rep);
        return std::move(w_);
    }

private:
    // Longest stretch parsed as one; an item that would cross its end is not considered.
    static constexpr uint32_t SegmentLength = 1u << 17;
    // Room for the tree's matches at one position: at most one per node visited, and no level
    // visits more than 48.
    static constexpr uint32_t MaxTreeMatches = 80;
    static constexpr uint32_t MaxMatches = MaxTreeMatches + 1;  // and a far match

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

        Match found[MaxMatches];
        for (uint32_t j = 0;; ++j) {
            uint32_t pos = start + j;
            if (j == span) {  // segment full or input done
                Commit(j, rep);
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

            Match far = FarMatchAt(pos);
            Match longest = count ? found[count - 1] : Match{0, 0};
            if (far.len > longest.len) longest = far;
            // A long match ends the segment: take it whole, the way most parsers do.
            if (repLen[0] >= nice_ || longest.len >= nice_) {
                Commit(j, rep);
                return TakeLongMatch(pos, repLen[0], longest, rep);
            }
            PriceSingleBytesAndRepeats(j, here, pos, repLen);
            if (avail < 2) continue;
            if (far.len >= 4) found[count++] = far;
            PriceMatches(j, here.a[0], pos, near2, near3, found, count);
        }
    }

    // The rest of the far match that covers pos, or a length of 0.
    Match FarMatchAt(uint32_t pos) {
        while (farAt_ < far_.size() && far_[farAt_].pos + far_[farAt_].len <= pos) ++farAt_;
        if (farAt_ == far_.size() || far_[farAt_].pos > pos) return {0, 0};
        return {far_[farAt_].pos + far_[farAt_].len - pos, far_[farAt_].off};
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
        w_.Add(it);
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
        Match cand[MaxMatches + 2];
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
    void Commit(uint32_t end, uint32_t& rep) {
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
            w_.Add(it);
        }
        rep = nodes_[end].a[0].rep;
    }

    const uint8_t* data_;
    uint32_t n_, from_;
    std::vector<FarMatch> far_;
    size_t farAt_ = 0;  // the first far match that does not end before the current position
    TreeFinder finder_;
    NearTables near_;
    uint32_t nice_;
    ParseParams pp_;
    std::vector<Node> nodes_;
    std::vector<std::pair<uint32_t, uint8_t>> path_;
    ItemList w_;
};

// The input is parsed in chunks of ChunkLength bytes, each by a parser of its own that starts
// afresh window bytes before its chunk (or at the input's start) with no LastOffset: a chunk's
// items depend on the input alone, never on which thread parsed it or when. Worker threads
// take the chunks in order; the calling thread writes their items in order and frees them.
// At most 2 * threads chunks' items wait to be written.
constexpr uint32_t ChunkLength = 2u << 20;
// What one worker holds: the tree (8 bytes for each of the window's positions), its hash table
// (4 MiB), the parse's nodes (5 MiB), its near tables (1.3 MiB) and a chunk's items.
constexpr uint64_t WorkerMemory = 20u << 20;

ItemList ParseChunk(const uint8_t* data, uint32_t n, uint32_t chunk, const ParseParams& pp, const FarMatcher& farMatcher) {
    uint32_t start = chunk * ChunkLength;
    uint32_t end = n - start > ChunkLength ? start + ChunkLength : n;
    uint32_t history = std::min(start, pp.window);
    uint32_t from = start == 0 ? 1 : history;  // the stream begins with the first byte as it is
    uint32_t base = start - history;
    std::vector<FarMatch> far = farMatcher.Find(start + (from - history), end, pp.window);
    for (FarMatch& f : far) f.pos -= base;
    return OptimalParser(data + base, end - base, from, pp, std::move(far)).Run();
}

void WriteChunk(StreamWriter& w, const ItemList& items, const uint8_t* data, uint32_t chunk) {
    uint32_t pos = chunk == 0 ? 1 : chunk * ChunkLength;
    items.ForEach([&](const Item& it) {
        w.Put(it, data, pos);
        pos += it.len;
    });
}

void ParseInChunks(const uint8_t* data, uint32_t n, const ParseParams& pp, unsigned jobs, uint64_t memoryLimit, StreamWriter& w) {
    const uint32_t chunks = uint32_t((uint64_t(n) + ChunkLength - 1) / ChunkLength);
    const FarMatcher farMatcher(data, n);
    w.Byte(data[0]);
    // Each worker's tables take about WorkerMemory bytes. A build holds the input, the far
    // matcher's table, the stream (about a quarter of the input) and some fixed 4 MiB besides:
    // as many workers run at once as fit in the rest of three times the input (at least one),
    // so that the whole build stays within three times the product's size. The output is the
    // same for any number.
    uint64_t budget = memoryLimit ? memoryLimit : uint64_t(n) * 3, held = uint64_t(n) + n / 4 + farMatcher.Bytes() + (4u << 20);
    uint64_t fit = std::max<uint64_t>(1, budget > held ? (budget - held) / WorkerMemory : 0);
    if (jobs > fit) jobs = unsigned(fit);
    if (jobs > chunks) jobs = chunks;
    std::vector<ItemList> results(chunks);
    std::vector<uint8_t> ready(chunks, 0);
    std::mutex m;
    std::condition_variable changed;
    uint32_t next = 0, written = 0;
    bool stop = false;
    std::exception_ptr failure;
    unsigned ahead = jobs + 1;
    auto worker = [&] {
        for (;;) {
            uint32_t k;
            {
                std::unique_lock<std::mutex> lock(m);
                changed.wait(lock, [&] { return stop || next >= chunks || next < written + ahead; });
                if (stop || next >= chunks) return;
                k = next++;
            }
            try {
                ItemList items = ParseChunk(data, n, k, pp, farMatcher);
                std::lock_guard<std::mutex> lock(m);
                results[k] = std::move(items);
                ready[k] = 1;
            } catch (...) {
                std::lock_guard<std::mutex> lock(m);
                if (!failure) failure = std::current_exception();
                stop = true;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    if (jobs > 1) {
        try {
            while (threads.size() < jobs) threads.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer threads than asked for (the output is the same).
        }
    }
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : threads) t.join();
    };
    if (threads.empty()) {
        for (uint32_t k = 0; k < chunks; ++k) WriteChunk(w, ParseChunk(data, n, k, pp, farMatcher), data, k);
        return;
    }
    try {
        for (uint32_t k = 0; k < chunks; ++k) {
            ItemList items;
            {
                std::unique_lock<std::mutex> lock(m);
                changed.wait(lock, [&] { return stop || ready[k]; });
                if (!ready[k]) break;
                items = std::move(results[k]);
            }
            WriteChunk(w, items, data, k);
            {
                std::lock_guard<std::mutex> lock(m);
                written = k + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure) std::rethrow_exception(failure);
}

// The window of every level but Greedy's: how far back a match may reach.
constexpr uint32_t Window = 1u << 20;

void Pack(const uint8_t* data, uint32_t n, PackLevel level, unsigned jobs, uint64_t memoryLimit, StreamWriter& w) {
    if (jobs == 0) jobs = AvailableCores();
    switch (level) {
    case PackLevel::Greedy:
        ChainParser(data, n, Window, 4, 64).Run(w);
        break;
    case PackLevel::Fast:
        ParseInChunks(data, n, {Window, 8, 32, 8, 32, 1u << 20}, jobs, memoryLimit, w);
        break;
    case PackLevel::Smallest:
        ParseInChunks(data, n, {Window, 48, 128, 0, 0, 0}, jobs, memoryLimit, w);
        break;
    case PackLevel::Default:
    default:
        ParseInChunks(data, n, {Window, 48, 128, 5, 32, 1u << 20}, jobs, memoryLimit, w);
        break;
    }
    w.End();
}

void CheckSize(size_t size) {
    if (size == 0 || size > MaxPackSize) {
        // A caller's bug: every caller checks the size first.
        std::fprintf(stderr, "PackStream: %zu bytes cannot make a stream (1 to %zu can)\n", size, MaxPackSize);
        std::abort();
    }
}

}  // namespace

unsigned AvailableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return unsigned(count);
    }
    unsigned hw = std::thread::hardware_concurrency();
    return hw ? hw : 1;
}

std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, PackLevel level, unsigned jobs, uint64_t memoryLimit) {
    CheckSize(size);
    StreamWriter w({}, size + size / 8 + 64);
    Pack(data, uint32_t(size), level, jobs, memoryLimit, w);
    return w.Take();
}

std::vector<uint8_t> PackPayload(const uint8_t* data, size_t size, PackLevel level, unsigned jobs, uint64_t memoryLimit) {
    CheckSize(size);
    StreamWriter w({uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)}, size + size / 8 + 64);
    Pack(data, uint32_t(size), level, jobs, memoryLimit, w);
    return w.Take();
}

// The shortest-path parse (see optimal_parser.h). LastOffset is part of the state: each
// position keeps its cheapest arrival and the cheapest one that leaves a different LastOffset.
#include "tools/tarvex/compress/optimal_parser.h"

#include <algorithm>
#include <utility>

#include "tools/tarvex/compress/costs.h"
#include "tools/tarvex/compress/match_common.h"
#include "tools/tarvex/compress/tree_finder.h"

namespace packer {
namespace {

constexpr uint32_t Unreached = 0xFFFFFFFFu;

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

}  // namespace

ItemList ParseOptimally(const uint8_t* data, uint32_t n, uint32_t from, const ParseParams& pp, std::vector<FarMatch> far) {
    return OptimalParser(data, n, from, pp, std::move(far)).Run();
}

}  // namespace packer

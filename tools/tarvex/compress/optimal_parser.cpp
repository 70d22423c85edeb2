// The shortest-path parse (see optimal_parser.h). LastOffset is part of the state: each
// position keeps its cheapest arrival and the cheapest one that leaves a different LastOffset.
#include "tools/tarvex/compress/optimal_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "tools/tarvex/compress/costs.h"
#include "tools/tarvex/compress/match_common.h"
#include "tools/tarvex/compress/steps_back.h"
#include "tools/tarvex/compress/tree_finder.h"

namespace packer {
namespace {

constexpr uint32_t Unreached = 0xFFFFFFFFu;

// One way of reaching a position, as the parse ahead of it needs it: its cost and the
// LastOffset it leaves.
struct Reach {
    uint32_t cost;
    uint32_t rep;
};

// The cheapest arrival at a position, and the cheapest one that leaves another LastOffset: a
// dearer path can pay off later through a RepeatMatch at its offset. What the parse ahead needs
// (Front) is kept only for the positions that items from the current one can reach, in a ring;
// the steps back (StepsBack, 8 bytes) for every position of the segment.
struct Front {
    Reach a[2];
};
static_assert(MaxNice - 1 <= StepsBack::MaxLen, "a node's item fits in its steps back");
static_assert(MaxSpan <= StepsBack::FarOffset && MaxSpan <= PositionTable::Limit,
              "only a far match reaches FarOffset back, and a position (below the span) fits in the tables");
static_assert(ShortMatchMaxOffset <= StepsBack::MaxShortOffset && NearByteMaxOffset <= StepsBack::MaxShortOffset,
              "a short item's offset fits in its steps back");

// The ring's length for items shorter than nice bytes: a power of two above nice.
uint32_t FrontRingSize(uint32_t nice) {
    uint32_t size = 2;
    while (size <= nice) size *= 2;
    return size;
}

}  // namespace

class OptimalParser::Impl {
public:
    explicit Impl(const ParseParams& pp)
        : finder_(pp.window, pp.depth, pp.nice), near_(0, true), nice_(pp.nice), pp_(pp), front_(FrontRingSize(pp.nice)),
          frontMask_(uint32_t(front_.size()) - 1) {}

    // Parses data[from, n) with data[0, from) as the history its matches may reach into, and
    // no LastOffset at the start. far: the far matches in [from, n), in order. The tables of
    // the last input are reused.
    ItemList Parse(const uint8_t* data, uint32_t n, uint32_t from, std::vector<FarMatch> far) {
        if (n > MaxSpan) {
            std::fprintf(stderr, "OptimalParser: an input of %u bytes is longer than a parse takes\n", n);  // a caller's bug
            std::abort();
        }
        data_ = data;
        n_ = n;
        from_ = from;
        far_ = std::move(far);
        farAt_ = 0;
        finder_.Reset(data, n);
        near_.Reset(n);
        nodeCount_ = NodeCount(n - from, nice_);
        if (back_.size() < nodeCount_) back_.resize(nodeCount_);
        w_ = ItemList();
        return Run();
    }

    static uint64_t TableBytes(const ParseParams& pp, uint32_t n) {
        return TreeFinder::TableBytes(pp.window, n) + SpanNearTables::TableBytes(n, true) +
               FrontRingSize(pp.nice) * sizeof(Front) + NodeCount(n, pp.nice) * sizeof(StepsBack);
    }
    uint64_t HeldBytes() const {
        return finder_.HeldBytes() + near_.HeldBytes() + front_.capacity() * sizeof(Front) + back_.capacity() * sizeof(StepsBack);
    }

private:
    // The nodes that the parse of span bytes sets up: node j + l for every item from node j, and
    // items are shorter than nice bytes.
    static uint32_t NodeCount(uint32_t span, uint32_t nice) { return std::min(span, SegmentLength) + nice + 8; }

    ItemList Run() {
        InsertStretch(0, from_);
        uint32_t rep = 0;
        uint32_t pos = from_;
        while (pos < n_) pos = Segment(pos, rep);
        return std::move(w_);
    }

    // Longest stretch parsed as one; an item that would cross its end is not considered.
    static constexpr uint32_t SegmentLength = 1u << 17;
    // Room for the tree's matches at one position: at most one per node visited, and no level
    // visits more than 48.
    static constexpr uint32_t MaxTreeMatches = 80;
    static constexpr uint32_t MaxMatches = MaxTreeMatches + 1;  // and a far match

    void Relax(uint32_t j, uint32_t cost, uint32_t rep, uint8_t kind, uint32_t len, uint32_t off, uint8_t from) {
        Front& f = front_[j & frontMask_];
        StepsBack& b = back_[j];
        if (cost < f.a[0].cost) {
            if (rep != f.a[0].rep) {
                f.a[1] = f.a[0];
                b.KeepSecond();
            }
            f.a[0] = {cost, rep};
            b.Set(0, {off, len, kind, from});
        } else if (cost < f.a[1].cost && rep != f.a[0].rep) {
            f.a[1] = {cost, rep};
            b.Set(1, {off, len, kind, from});
        }
    }

    // Parses from start until a segment boundary; returns where the next one begins.
    uint32_t Segment(uint32_t start, uint32_t& rep) {
        uint32_t span = n_ - start;
        if (span > SegmentLength) span = SegmentLength;
        front_[0].a[0] = {0, rep};
        front_[0].a[1].cost = Unreached;
        back_[0].Set(0, {0, 0, LiteralItem, 0});
        uint32_t ready = 1;  // nodes past this one are not set up yet

        Match found[MaxMatches];
        for (uint32_t j = 0;; ++j) {
            uint32_t pos = start + j;
            if (j == span) {  // segment full or input done
                Commit(start, j, rep);
                return pos;
            }
            // Every item from here ends at most nice - 1 bytes on; the ring's slots behind j are
            // free again.
            for (; ready <= j + nice_ && ready < nodeCount_; ++ready)
                front_[ready & frontMask_].a[0].cost = front_[ready & frontMask_].a[1].cost = Unreached;
            const Front here = front_[j & frontMask_];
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
                Commit(start, j, rep);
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
        InsertStretch(pos + 1, pos + it.len);
        return pos + it.len;
    }

    // Records the positions [from, to) that the parse does not price (the history, a long
    // match's inside) in the tree and the near tables. Within a run of one byte value, a
    // position whose next nice bytes are all in the run meets the one before it at the root of
    // its tree and equal as far as the tree looks, and takes its place; in the near tables too
    // it takes the one before's place. The last such position of a run, recorded right behind
    // the first, leaves every table as the whole row of them would: the ones between are
    // skipped. (Not so where the near tables chain their positions, for small inputs.)
    void InsertStretch(uint32_t from, uint32_t to) {
        uint32_t near2, near3;
        for (uint32_t q = from; q < to; ++q) {
            near_.Update(data_, q, n_, &near2, &near3);
            finder_.Insert(q, nullptr);
            if (q == 0 || q + 2 >= to || data_[q] != data_[q - 1] || near_.Chained()) continue;
            uint32_t runEnd = q + MatchLen(data_ + q, data_ + q - 1, n_ - q);  // data[q - 1, runEnd): one value
            if (runEnd - q < nice_ + 2) continue;
            uint32_t last = std::min(runEnd - nice_, to - 1);
            if (last > q + 1) q = last - 1;  // the loop records last next
        }
    }

    // From both arrivals at node j: a literal, a NearByte and RepeatMatches of every length up
    // to the arrival's repeat length (repLen) at its LastOffset.
    void PriceSingleBytesAndRepeats(uint32_t j, const Front& here, uint32_t pos, const uint32_t repLen[2]) {
        int v = NearValue(data_, pos);
        for (uint8_t t = 0; t < 2; ++t) {
            const Reach& h = here.a[t];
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
    void PriceMatches(uint32_t j, const Reach& cheapest, uint32_t pos, uint32_t near2, uint32_t near3,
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

    // Writes the cheapest path from the segment's start (at pos start) to node end. The path is
    // found from its end back; each node on it then keeps, as its first step, the item that
    // leaves it, so that the items are written from the start on.
    void Commit(uint32_t start, uint32_t end, uint32_t& rep) {
        Step a = back_[end].Get(0);
        for (uint32_t j = end; j > 0;) {
            const uint32_t i = j - a.len;
            const Step before = i > 0 ? back_[i].Get(a.from) : Step{};
            back_[i].Set(0, a);
            j = i;
            a = before;
        }
        for (uint32_t j = 0; j < end;) {
            const Step s = back_[j].Get(0);
            const bool far = s.kind == LongItem && s.off == StepsBack::FarOffset;
            w_.Add(Item{s.kind, s.len, far ? FarOffsetAt(start + j) : s.off});
            j += s.len;
        }
        rep = front_[end & frontMask_].a[0].rep;
    }

    // The offset of the far match that covers pos: a step back of FarOffset names one.
    uint32_t FarOffsetAt(uint32_t pos) const {
        auto after = std::upper_bound(far_.begin(), far_.end(), pos, [](uint32_t p, const FarMatch& f) { return p < f.pos; });
        if (after == far_.begin() || pos >= (after - 1)->pos + (after - 1)->len) {
            std::fprintf(stderr, "OptimalParser: no far match covers %u\n", pos);  // never so
            std::abort();
        }
        return (after - 1)->off;
    }

    const uint8_t* data_ = nullptr;
    uint32_t n_ = 0, from_ = 0;
    std::vector<FarMatch> far_;
    size_t farAt_ = 0;  // the first far match that does not end before the current position
    TreeFinder finder_;
    SpanNearTables near_;
    uint32_t nice_;
    ParseParams pp_;
    std::vector<Front> front_;
    uint32_t frontMask_;
    std::vector<StepsBack> back_;
    uint32_t nodeCount_ = 0;  // back_'s entries in use for this input
    ItemList w_;
};

OptimalParser::OptimalParser(const ParseParams& pp) : impl_(std::make_unique<Impl>(pp)) {}
OptimalParser::~OptimalParser() = default;

uint64_t OptimalParser::TableBytes(const ParseParams& pp, uint32_t n) { return Impl::TableBytes(pp, n); }
uint64_t OptimalParser::HeldBytes() const { return impl_->HeldBytes(); }

ItemList OptimalParser::Parse(const uint8_t* data, uint32_t n, uint32_t from, std::vector<FarMatch> far) {
    return impl_->Parse(data, n, from, std::move(far));
}

}  // namespace packer

// Lazy matching over hash chains (see chain_parser.h).
#include "tools/tarvex/compress/chain_parser.h"

#include <algorithm>
#include <vector>

#include "tools/tarvex/compress/costs.h"
#include "tools/tarvex/compress/match_common.h"

namespace packer {
namespace {

// The smallest power of two, 1024 or more, that is at least v.
uint32_t Pow2Ceil(uint32_t v) {
    // For example 1500 gives 2048. Doubling stops at 2^31, since one step more would wrap to 0 and
    // never end; a larger v gets 2^31.
    uint32_t p = 1024;
    while (p < v && p < (1u << 31)) p *= 2;
    return p;
}

struct Choice {
    Item item;
    int gain;  // bits saved against literals for the same bytes
};

// Walks the input once, front to back. Best must be called with rising positions, each once,
// because it also records them in the tables it searches.
class ChainParser {
public:
    // Chains reach back at most window bytes (a power of two): prev_ is a ring.
    ChainParser(const uint8_t* data, uint32_t n, const ChainParams& params)
        : data_(data), n_(n), ring_(std::min(params.window, Pow2Ceil(n))), depth_(params.depth), nice_(params.nice),
          head_(1u << HashBits, NoPosition), prev_(ring_, NoPosition), near_(n, false) {}

    void Run(StreamWriter& w) {
        w.Byte(data_[0]);
        uint32_t rep = 0;
        uint32_t pos = 1;
        Choice cur{};
        if (pos < n_) cur = Best(pos, rep);
        while (pos < n_) {
            // A one-byte item has nothing to gain by waiting, and a match of nice_ bytes or more
            // is taken at once.
            if (cur.item.len >= 2 && cur.item.len < nice_ && pos + 1 < n_) {
                Choice next = Best(pos + 1, rep);
                Choice single = Single(pos);
                // With gains of 10 here, 0 for the single byte and 11 at the next position, the
                // byte goes out alone; at 10 the match here is kept.
                if (next.gain + single.gain > cur.gain) {
                    w.Put(single.item, data_, pos);
                    ++pos;
                    cur = next;
                    continue;
                }
            }
            w.Put(cur.item, data_, pos);
            // Repeats and single bytes leave rep as it was.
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
        // Done before the length test, so last2_ is set even for the last two positions, which
        // have no three bytes to hash.
        near_.Update(data_, pos, n_, &at2, &at3);
        last2_ = at2;
        if (pos + 3 > n_) return;
        uint32_t h = Hash3(data_ + pos, HashBits);
        // Positions ring_ apart share a slot, so this overwrites the link of pos - ring_.
        prev_[pos & (ring_ - 1)] = head_[h];
        head_[h] = pos;
    }

    Choice Single(uint32_t pos) const {
        int v = NearValue(data_, pos);
        if (v >= 0) return {{NearItem, 1, uint32_t(v)}, int(LiteralBits - NearByteBits)};
        return {{LiteralItem, 1, 0}, 0};
    }

    static void Consider(Choice& best, uint8_t kind, uint32_t len, uint32_t off, uint32_t cost) {
        // Signed, as an item may cost more than its literals; it then loses to a literal's 0.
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
        // Including pos itself: this sets its chain link and leaves last2_ belonging to pos.
        InsertUpTo(pos + 1);
        uint32_t chain = (pos + 3 <= n_) ? prev_[pos & (ring_ - 1)] : NoPosition;
        if (last2_ != NoPosition && avail >= 2) {
            uint32_t off = pos - last2_;
            // Finds the two-byte matches that a three-byte hash misses; longer ones are left to
            // the chain.
            uint32_t len = MatchLen(p, p - off, avail < 3 ? avail : 3);
            if (off <= ShortMatchMaxOffset) Consider(best, ShortItem, len, off, ShortMatchBits);
            else if (len >= LongMinLen(off)) Consider(best, LongItem, len, off, LongCost(off, len));
        }
        uint32_t bestLen = 0;
        // At a distance of ring_ the slot already holds pos's own link, so the walk stops short of
        // it.
        for (uint32_t d = depth_; chain != NoPosition && pos - chain < ring_ && d; --d, chain = prev_[chain & (ring_ - 1)]) {
            uint32_t off = pos - chain;
            // With bestLen 5, a difference at byte 5 limits this match to 5. The skipped link
            // still counts against depth_.
            if (p[bestLen] != data_[chain + bestLen]) continue;  // cannot be longer
            uint32_t len = MatchLen(p, data_ + chain, avail);
            if (len < 2) continue;
            // A near match of 20 bytes is weighed twice, as a short item of 3 and in full below.
            if (off <= ShortMatchMaxOffset) Consider(best, ShortItem, len < 3 ? len : 3, off, ShortMatchBits);
            if (len >= LongMinLen(off)) {
                if (off == rep) Consider(best, RepeatItem, len, 0, RepCost(len));
                else Consider(best, LongItem, len, off, LongCost(off, len));
            }
            if (len > bestLen) {
                bestLen = len;
                // Stopping at avail also keeps p[bestLen] inside the input.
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
    // The next position to record; it starts at 0 so that matches can reach the first byte.
    uint32_t inserted_ = 0;
};

}  // namespace

void ParseWithChains(const uint8_t* data, uint32_t n, const ChainParams& params, StreamWriter& w) {
    ChainParser(data, n, params).Run(w);
}

}  // namespace packer

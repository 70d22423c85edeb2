// Long-distance matches through anchors (see far_matcher.h).
#include "tools/tarvex/compress/far_matcher.h"

#include <algorithm>
#include <array>

#include "tools/tarvex/compress/match_common.h"

namespace packer {
namespace {

uint64_t Gear(uint8_t b) {
    uint64_t z = (uint64_t(b) + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

template <class F>
void FarMatcher::ForEachAnchor(uint32_t start, uint32_t end, F&& f) const {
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

FarMatcher::FarMatcher(const uint8_t* data, uint32_t n) : data_(data) {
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

std::vector<FarMatch> FarMatcher::Find(uint32_t start, uint32_t end, uint32_t minOffset) const {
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

}  // namespace packer

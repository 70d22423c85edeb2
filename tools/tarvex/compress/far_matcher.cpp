// Long-distance matches through anchors (see far_matcher.h).
#include "tools/tarvex/compress/far_matcher.h"

#include <algorithm>
#include <array>
#include <vector>

#include "tools/tarvex/compress/match_common.h"
#include "tools/tarvex/compress/threads.h"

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
    for (uint32_t at = start; at < end && next < end; ++at) {
        // h covers data[at - HashSpan, at).
        if (at >= next && (h >> (32 - AnchorBits)) == 0) next = f(at, h);
        h = (h << 1) + uint32_t(gear[data_[at]]);
    }
}

std::vector<FarMatcher::Entry> FarMatcher::AnchorsIn(uint32_t start, uint32_t end) const {
    std::vector<Entry> found;
    ForEachAnchor(start, end, [&](uint32_t at, uint32_t key) {
        found.push_back({key, at});
        return at + MinGap;
    });
    return found;
}

FarMatcher::FarMatcher(const uint8_t* data, uint32_t n, unsigned threads) : data_(data) {
    // The anchors of each part of the input are found on a thread of their own as if none came
    // before the part; then, part by part, the few at a part's start that an anchor of the
    // part before rules out (closer than MinGap) are found again from where the rule allows,
    // until they meet the part's own anchors: from there on both take the same ones.
    uint32_t parts = std::max(1u, std::min<uint32_t>(threads, n / (1u << 20)));
    std::vector<std::vector<Entry>> anchors(parts);
    auto partStart = [&](uint32_t i) { return uint32_t(uint64_t(n) * i / parts); };
    RunOnThreads(parts, [&](uint32_t i) { anchors[i] = AnchorsIn(partStart(i), partStart(i + 1)); });
    for (uint32_t i = 1; i < parts; ++i) {
        uint32_t last = NoPosition;
        for (uint32_t k = i; k-- > 0 && last == NoPosition;)
            if (!anchors[k].empty()) last = anchors[k].back().pos;
        if (last == NoPosition || last + MinGap <= partStart(i)) continue;
        std::vector<Entry>& own = anchors[i];
        std::vector<Entry> redone;
        size_t meet = own.size();  // the first of the part's own anchors that the rule keeps
        ForEachAnchor(last + MinGap, partStart(i + 1), [&](uint32_t at, uint32_t key) {
            auto it = std::lower_bound(own.begin(), own.end(), at, [](const Entry& e, uint32_t pos) { return e.pos < pos; });
            if (it != own.end() && it->pos == at) {
                meet = size_t(it - own.begin());
                return partStart(i + 1);
            }
            redone.push_back({key, at});
            return at + MinGap;
        });
        redone.insert(redone.end(), own.begin() + ptrdiff_t(meet), own.end());
        own.swap(redone);
    }
    size_t count = 0;
    for (const std::vector<Entry>& a : anchors) count += a.size();
    table_.reserve(count);
    std::vector<size_t> bounds = {0};  // where each part's anchors begin in table_
    for (std::vector<Entry>& a : anchors) {
        table_.insert(table_.end(), a.begin(), a.end());
        std::vector<Entry>().swap(a);
        bounds.push_back(table_.size());
    }
    // Each part sorted on a thread of its own, then neighbouring runs merged two by two.
    auto byKey = [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.pos < b.pos; };
    auto at = [&](size_t i) { return table_.begin() + ptrdiff_t(i); };
    RunOnThreads(parts, [&](uint32_t i) { std::sort(at(bounds[i]), at(bounds[i + 1]), byKey); });
    while (bounds.size() > 2) {
        std::vector<size_t> merged;
        for (size_t i = 0; i + 1 < bounds.size(); i += 2) merged.push_back(bounds[i]);
        merged.push_back(bounds.back());
        uint32_t pairs = uint32_t((bounds.size() - 1) / 2);
        RunOnThreads(pairs, [&](uint32_t i) { std::inplace_merge(at(bounds[2 * i]), at(bounds[2 * i + 1]), at(bounds[2 * i + 2]), byKey); });
        bounds.swap(merged);
    }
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

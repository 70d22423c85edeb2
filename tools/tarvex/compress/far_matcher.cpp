// Long-distance matches through anchors (see far_matcher.h).
#include "tools/tarvex/compress/far_matcher.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <utility>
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

// What each byte adds to the rolling hash.
const std::array<uint32_t, 256>& GearTable() {
    static const std::array<uint32_t, 256> gear = [] {
        std::array<uint32_t, 256> g{};
        for (int b = 0; b < 256; ++b) g[size_t(b)] = uint32_t(Gear(uint8_t(b)));
        return g;
    }();
    return gear;
}

}  // namespace

template <class F>
void FarMatcher::ForEachAnchor(uint32_t start, uint32_t end, F&& f) const {
    const std::array<uint32_t, 256>& gear = GearTable();
    if (start < HashSpan) start = HashSpan;
    if (start >= end) return;
    uint32_t h = 0;
    for (uint32_t i = start - HashSpan; i < start; ++i) h = (h << 1) + gear[data_[i]];
    uint32_t next = start;
    for (uint32_t at = start; at < end && next < end; ++at) {
        // h covers data[at - HashSpan, at): each byte's share is shifted out HashSpan bytes on.
        if (at >= next && (h >> (32 - AnchorBits)) == 0) next = f(at, h);
        h = (h << 1) + gear[data_[at]];
    }
}

uint32_t FarMatcher::KeyAt(uint32_t pos) const {
    const std::array<uint32_t, 256>& gear = GearTable();
    uint32_t h = 0;
    for (uint32_t i = pos - HashSpan; i < pos; ++i) h = (h << 1) + gear[data_[i]];
    return h;
}

std::vector<uint32_t> FarMatcher::AnchorsIn(uint32_t start, uint32_t end) const {
    std::vector<uint32_t> found;
    ForEachAnchor(start, end, [&](uint32_t at, uint32_t) {
        found.push_back(at);
        return at + MinGap;
    });
    return found;
}

FarMatcher::FarMatcher(const uint8_t* data, uint32_t n, unsigned threads)
    : data_(data), groupShift_(32 - AnchorBits - TableBits(n / 64, MinIndexBits, MaxIndexBits)) {
    // The anchors of each part of the input are found as if none came before the part; then,
    // part by part, the few at a part's start that an anchor of the part before rules out
    // (closer than MinGap) are found again from where the rule allows, until they meet the
    // part's own anchors: from there on both take the same ones.
    const uint32_t parts = std::max<uint32_t>(1, uint32_t((uint64_t(n) + PartLength - 1) / PartLength));
    const uint32_t workers = std::max(1u, std::min<uint32_t>(threads, parts));
    auto partStart = [&](uint32_t i) { return uint32_t(std::min<uint64_t>(uint64_t(i) * PartLength, n)); };
    std::vector<std::vector<uint32_t>> anchors(parts);
    std::atomic<uint32_t> next{0};
    auto eachPart = [&](auto&& f) {
        next = 0;
        RunOnThreads(workers, [&](uint32_t) {
            for (uint32_t i; (i = next++) < parts;) f(i);
        });
    };
    eachPart([&](uint32_t i) { anchors[i] = AnchorsIn(partStart(i), partStart(i + 1)); });
    for (uint32_t i = 1; i < parts; ++i) {
        uint32_t last = NoPosition;
        for (uint32_t k = i; k-- > 0 && last == NoPosition;)
            if (!anchors[k].empty()) last = anchors[k].back();
        if (last == NoPosition || last + MinGap <= partStart(i)) continue;
        std::vector<uint32_t>& own = anchors[i];
        std::vector<uint32_t> redone;
        size_t meet = own.size();  // the first of the part's own anchors that the rule keeps
        ForEachAnchor(last + MinGap, partStart(i + 1), [&](uint32_t at, uint32_t) {
            auto it = std::lower_bound(own.begin(), own.end(), at);
            if (it != own.end() && *it == at) {
                meet = size_t(it - own.begin());
                return partStart(i + 1);
            }
            redone.push_back(at);
            return at + MinGap;
        });
        redone.insert(redone.end(), own.begin() + ptrdiff_t(meet), own.end());
        own.swap(redone);
    }
    // The anchors counted by group, placed in their group's room (each part's as soon as the
    // rooms are known, and then let go), and each group sorted by key and position: the same
    // table whatever order the threads place them in.
    const size_t groups = size_t(1) << (32 - AnchorBits - groupShift_);
    std::unique_ptr<std::atomic<uint32_t>[]> fill(new std::atomic<uint32_t>[groups]());
    eachPart([&](uint32_t i) {
        for (uint32_t pos : anchors[i]) fill[Group(KeyAt(pos))].fetch_add(1, std::memory_order_relaxed);
    });
    groupStart_.resize(groups + 1);
    uint32_t total = 0;
    for (size_t g = 0; g < groups; ++g) {
        groupStart_[g] = total;
        total += fill[g].load(std::memory_order_relaxed);
        fill[g].store(groupStart_[g], std::memory_order_relaxed);
    }
    groupStart_[groups] = total;
    positions_.resize(total);
    eachPart([&](uint32_t i) {
        for (uint32_t pos : anchors[i]) positions_[fill[Group(KeyAt(pos))].fetch_add(1, std::memory_order_relaxed)] = pos;
        std::vector<uint32_t>().swap(anchors[i]);
    });
    fill.reset();
    // The rests are worked out once the parts' lists are gone, so that the two are never held
    // at once.
    rests_.resize(total);
    constexpr uint32_t GroupsAtOnce = 4096;
    std::atomic<uint32_t> nextGroups{0};
    RunOnThreads(workers, [&](uint32_t) {
        std::vector<std::pair<uint16_t, uint32_t>> group;  // rest and position
        for (uint32_t g0; (g0 = nextGroups.fetch_add(GroupsAtOnce)) < groups;) {
            for (size_t g = g0; g < std::min<size_t>(g0 + GroupsAtOnce, groups); ++g) {
                const uint32_t first = groupStart_[g], end = groupStart_[g + 1];
                group.clear();
                for (uint32_t at = first; at < end; ++at) group.emplace_back(Rest(KeyAt(positions_[at])), positions_[at]);
                std::sort(group.begin(), group.end());
                for (uint32_t at = first; at < end; ++at) {
                    rests_[at] = group[at - first].first;
                    positions_[at] = group[at - first].second;
                }
            }
        }
    });
}

std::vector<FarMatch> FarMatcher::Find(uint32_t start, uint32_t end, uint32_t minOffset) const {
    std::vector<FarMatch> found;
    uint32_t covered = start;  // the last match's end
    ForEachAnchor(start, end, [&](uint32_t at, uint32_t key) {
        if (at < covered) return at + 1;
        // The nearest earlier anchors with this key, newest first: those before (key, at) in its group.
        const uint32_t first = groupStart_[Group(key)];
        uint32_t lo = first, hi = groupStart_[Group(key) + 1];
        const uint16_t rest = Rest(key);
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (rests_[mid] != rest ? rests_[mid] < rest : positions_[mid] < at)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (int tries = 0; tries < 4 && lo != first; ++tries) {
            --lo;
            if (rests_[lo] != rest) break;
            uint32_t from = positions_[lo], off = at - from;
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

// The items a parser chooses, in the order the stream writer puts them (costs.h prices them).
#pragma once
#include <stdint.h>

#include <vector>

namespace packer {

enum ItemKind : uint8_t { LiteralItem, NearItem, ShortItem, LongItem, RepeatItem };

struct Item {
    uint8_t kind;
    uint32_t len;
    uint32_t off;  // NearByte: V; ShortMatch and LongMatch: the offset
};

// The items of one stretch of input in order, 8 bytes each; literals in a row share one entry
// (a LiteralItem whose len counts them). They are kept in blocks of BlockEntries, so that a
// chunk's list takes what its items need and not up to twice as much, as a doubling array would.
class ItemList {
public:
    void Add(const Item& it) {
        if (it.kind == LiteralItem && !blocks_.empty()) {  // a block in the list is never empty
            Entry& last = blocks_.back().back();
            if (last.lenKind >> KindShift == LiteralItem && (last.lenKind & LenMask) < LenMask) {
                ++last.lenKind;
                return;
            }
        }
        if (blocks_.empty() || blocks_.back().size() == BlockEntries) {
            blocks_.emplace_back();
            blocks_.back().reserve(BlockEntries);
        }
        blocks_.back().push_back({it.len | uint32_t(it.kind) << KindShift, it.off});
    }

    template <class F>
    void ForEach(F&& f) const {
        for (const std::vector<Entry>& block : blocks_)
            for (const Entry& e : block) f(Item{uint8_t(e.lenKind >> KindShift), e.lenKind & LenMask, e.off});
    }

private:
    static constexpr int KindShift = 29;
    static constexpr uint32_t LenMask = (1u << KindShift) - 1;
    static constexpr size_t BlockEntries = 16384;  // 128 KiB: such blocks come from fresh pages and go back when freed
    struct Entry {
        uint32_t lenKind;
        uint32_t off;
    };
    std::vector<std::vector<Entry>> blocks_;
};

}  // namespace packer

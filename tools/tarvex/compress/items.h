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

}  // namespace packer

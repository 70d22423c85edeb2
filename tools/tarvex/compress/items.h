// The items a parser chooses, in the order the stream writer puts them (costs.h prices them).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace packer {

enum ItemKind : uint8_t { LiteralItem, NearItem, ShortItem, LongItem, RepeatItem };

struct Item {
    uint8_t kind;
    uint32_t len;
    uint32_t off;  // NearByte: V; ShortMatch and LongMatch: the offset
};

// The items of one stretch of input in order; literals in a row are one item (a LiteralItem
// whose len counts them). A chunk's list is held while it waits to be written, so the items
// are kept as bytes: a head byte with the kind and a short length, a longer length after it in
// 7-bit groups, then the offset so (for a NearByte, a ShortMatch and a LongMatch; a literal's
// and a RepeatMatch's offset is not kept: the writer needs none, and it reads back as 0). An
// item takes 1 to 3 bytes mostly, at most MaxItemBytes. The bytes are kept in blocks of
// BlockBytes, so that the list takes what its items need and not up to twice as much, as a
// doubling array would.
class ItemList {
public:
    void Add(const Item& it) {
        if (it.kind == LiteralItem) {
            literals_ += it.len;  // written once the run ends
            return;
        }
        EndLiterals();
        Put(it);
    }

    template <class F>
    void ForEach(F&& f) const {
        for (const std::vector<uint8_t>& block : blocks_) {
            const uint8_t* p = block.data();
            const uint8_t* const end = p + block.size();
            while (p < end) f(Next(p));
        }
        if (literals_) f(Item{LiteralItem, literals_, 0});
    }

    // The bytes the list holds: its blocks, each taken whole.
    uint64_t HeldBytes() const { return uint64_t(blocks_.size()) * BlockBytes; }

private:
    static constexpr int KindShift = 5;
    static constexpr uint32_t ShortLen = (1u << KindShift) - 1;  // a head's length field; ShortLen: more follows
    static constexpr size_t MaxItemBytes = 1 + 5 + 5;
    static constexpr size_t BlockBytes = 128 * 1024;  // such blocks come from fresh pages and go back when freed

    static bool KeepsOffset(uint8_t kind) { return kind == NearItem || kind == ShortItem || kind == LongItem; }

    void EndLiterals() {
        if (literals_ == 0) return;
        Put(Item{LiteralItem, literals_, 0});
        literals_ = 0;
    }

    void Put(const Item& it) {
        if (blocks_.empty() || BlockBytes - blocks_.back().size() < MaxItemBytes) {
            blocks_.emplace_back();
            blocks_.back().reserve(BlockBytes);
        }
        std::vector<uint8_t>& out = blocks_.back();
        out.push_back(uint8_t(it.kind << KindShift | (it.len < ShortLen ? it.len : ShortLen)));
        if (it.len >= ShortLen) PutNumber(out, it.len - ShortLen);
        if (KeepsOffset(it.kind)) PutNumber(out, it.off);
    }

    static void PutNumber(std::vector<uint8_t>& out, uint32_t v) {
        for (; v >= 0x80; v >>= 7) out.push_back(uint8_t(v | 0x80));
        out.push_back(uint8_t(v));
    }

    // A number as PutNumber wrote it: at most five groups of 7 bits.
    static uint32_t GetNumber(const uint8_t*& p) {
        uint32_t v = 0;
        for (int shift = 0;; shift += 7) {
            uint8_t b = *p++;
            v |= uint32_t(b & 0x7F) << shift;
            if (b < 0x80) return v;
        }
    }

    static Item Next(const uint8_t*& p) {
        uint8_t head = *p++;
        Item it{uint8_t(head >> KindShift), head & ShortLen, 0};
        if (it.len == ShortLen) it.len += GetNumber(p);
        if (KeepsOffset(it.kind)) it.off = GetNumber(p);
        return it;
    }

    std::vector<std::vector<uint8_t>> blocks_;
    uint32_t literals_ = 0;  // the literals in a row at the end, not yet written
};

}  // namespace packer

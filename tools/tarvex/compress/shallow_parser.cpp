// The check for incompressible chunks and their parse (see shallow_parser.h).
#include "tools/tarvex/compress/shallow_parser.h"

#include <string.h>

#include "format/unpack.h"
#include "tools/tarvex/compress/costs.h"
#include "tools/tarvex/compress/match_common.h"

namespace packer {
namespace {

// The chunk's bytes count as evenly spread when the chance that two of them are equal (the
// sum of the squared shares of the values) is at most 5/4 of an even spread's 1/256.
bool EvenlySpread(const uint8_t* p, uint32_t len) {
    uint64_t counts[256] = {};
    for (uint32_t i = 0; i < len; ++i) ++counts[p[i]];
    uint64_t squares = 0;
    for (uint64_t c : counts) squares += c * c;
    return squares * 256 * 4 <= uint64_t(len) * len * 5;
}

uint32_t Hash8(const uint8_t* p, int bits) {
    uint64_t v;
    memcpy(&v, p, 8);
    return uint32_t((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

}  // namespace

bool IncompressibleCheck::Incompressible(const uint8_t* data, uint32_t n, uint32_t from) {
    uint32_t len = n - from;
    if (len < 4096 || !EvenlySpread(data + from, len)) return false;
    // Every eighth position is recorded; a stretch that comes again from anywhere before meets
    // one of them at least every 8 bytes. Repeats covering more than 1/128 of the chunk pay.
    table_.assign(size_t(1) << TableBits, NoPosition);
    const uint32_t last = n - 8;
    for (uint32_t pos = 0; pos < from && pos <= last; pos += 8) table_[Hash8(data + pos, TableBits)] = pos;
    uint64_t repeated = 0;
    for (uint32_t pos = from; pos <= last; ++pos) {
        uint32_t h = Hash8(data + pos, TableBits);
        uint32_t earlier = table_[h];
        if (earlier != NoPosition && memcmp(data + earlier, data + pos, 8) == 0) {
            repeated += 8;
            if (repeated * 128 > len) return false;
        }
        if (pos % 8 == 0) table_[h] = pos;
    }
    return true;
}

ItemList ParseShallow(const uint8_t* data, uint32_t n, uint32_t from, const std::vector<FarMatch>& far, uint32_t itemWeight) {
    ItemList items;
    NearTables near(n, false);
    uint32_t near2, unused;
    for (uint32_t pos = from > ShortMatchMaxOffset ? from - ShortMatchMaxOffset : 0; pos < from; ++pos)
        near.Update(data, pos, n, &near2, &unused);
    size_t next = 0;  // the first far match not yet taken
    auto take = [&](const Item& it, uint32_t& pos) {
        items.Add(it);
        for (uint32_t end = pos + it.len; ++pos < end;) near.Update(data, pos, n, &near2, &unused);
    };
    for (uint32_t pos = from; pos < n;) {
        near.Update(data, pos, n, &near2, &unused);
        if (next < far.size() && far[next].pos == pos) {
            take({LongItem, far[next].len, far[next].off}, pos);
            ++next;
        } else if (near2 != NoPosition && pos - near2 <= ShortMatchMaxOffset && ShortMatchBits + itemWeight < 2 * LiteralBits) {
            uint32_t len = pos + 3 <= n && data[pos + 2] == data[near2 + 2] ? 3 : 2;
            take({ShortItem, len, pos - near2}, pos);
        } else if (int v = NearValue(data, pos); v >= 0 && NearByteBits + itemWeight < LiteralBits) {
            take({NearItem, 1, uint32_t(v)}, pos);
        } else {
            take({LiteralItem, 1, 0}, pos);
        }
    }
    return items;
}

}  // namespace packer

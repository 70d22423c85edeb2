// What each item of the packed stream costs, in bits. Every item's size is a whole number of
// bits that depends only on the item (prefix, gamma numbers, data bytes), so a parse can be
// priced exactly:
//   Literal      0 + byte                                  9 bits
//   NearByte     111 + 4 bits (V=0: a zero byte)           7 bits
//   ShortMatch   110 + byte, offset 1..127, length 2..3   11 bits
//   RepeatMatch  10 + gamma 2 + gamma L                    4 + g(L)
//   LongMatch    10 + gamma G + byte + gamma (len - k)     10 + g(G) + g(len - k)
// with g(v) = 2 * floor(log2 v), G = offset / 256 + 3 and k (2, 0, 1, 2) by offset range.
// The only state that carries from item to item is LastOffset, which a RepeatMatch reuses.
#pragma once
#include <stdint.h>

#include "format/unpack.h"

namespace packer {

inline uint32_t Log2(uint32_t v) { return 31u - uint32_t(__builtin_clz(v)); }
inline uint32_t GammaBits(uint32_t v) { return 2 * Log2(v); }  // v >= 2

inline uint32_t LongMinLen(uint32_t off) { return 2 + LongMatchLengthAddition(off); }
inline uint32_t LongBase(uint32_t off) { return 10 + GammaBits((off >> 8) + 3); }
inline uint32_t LongCost(uint32_t off, uint32_t len) { return LongBase(off) + GammaBits(len - LongMatchLengthAddition(off)); }
inline uint32_t RepCost(uint32_t len) { return 4 + GammaBits(len); }
constexpr uint32_t LiteralBits = 9;
constexpr uint32_t NearByteBits = 7;
constexpr uint32_t ShortMatchBits = 11;

}  // namespace packer

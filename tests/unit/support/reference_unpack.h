// The plainest decoder of the packed stream: bit by bit, copies byte by byte, every read
// checked. The tests and the fuzz target hold the real decoder (format/unpack.cpp) to it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "format/unpack.h"

// The size of `out` is the room for the result and stays unchanged. True comes only from the end
// mark, and input left behind that mark is not looked at. `*produced` is set on failure too, to
// the bytes written until then.
inline bool ReferenceUnpack(const uint8_t* in, size_t inLen, std::vector<uint8_t>& out, size_t* produced) {
    size_t ip = 0, op = 0;
    uint32_t tag = 0, left = 0;
    uint64_t last = 0;
    bool fail = false;
    // A read past the end gives 0 and leaves `fail` set, so it can be tested after several reads.
    auto byte = [&]() -> uint32_t {
        if (ip == inLen) return fail = true, 0;
        return in[ip++];
    };
    auto bit = [&]() -> uint32_t {
        if (left == 0) tag = byte(), left = 8;
        return tag >> --left & 1;
    };
    // Bits come in pairs, value then go-on: 1,1,0,0 gives 3, then 6. The least result is 2, and
    // the bound keeps v from overflowing.
    auto gamma = [&]() -> uint64_t {
        uint64_t v = 1;
        do v = 2 * v + bit();
        while (bit() && !fail && v < (uint64_t(1) << 40));
        return v;
    };
    // Copying forward byte by byte lets source and target overlap: d = 1, n = 3 repeats the last
    // byte three times.
    auto copy = [&](uint64_t d, uint64_t n) {
        if (fail || d == 0 || d > op || n > out.size() - op) return false;
        for (; n; --n, ++op) out[op] = out[op - d];
        return true;
    };
    bool ok = false;
    if (inLen && !out.empty()) {
        out[op++] = in[ip++];
        for (;;) {
            if (!bit()) {
                uint32_t v = byte();
                if (fail || op == out.size()) break;
                out[op++] = uint8_t(v);
            } else if (!bit()) {
                uint64_t g = gamma();
                // 2 reuses the last distance, without the length addition. Otherwise g = 5 and a
                // byte of 16 give 2 * 256 + 16 = 528.
                if (g == 2) {
                    uint64_t l = gamma();
                    if (last == 0 || !copy(last, l)) break;
                } else {
                    uint64_t off = (g - 3) * 256 + byte();
                    uint64_t l = gamma();
                    l += LongMatchLengthAddition(off);
                    last = off;
                    if (!copy(off, l)) break;
                }
            } else if (!bit()) {
                uint32_t b = byte();
                if (fail) break;
                // Byte 7 means distance 3, length 3; 0 and 1 both end the stream.
                if ((b >> 1) == 0) {
                    ok = true;
                    break;
                }
                last = b >> 1;
                if (!copy(b >> 1, 2 + (b & 1))) break;
            } else {
                uint32_t v = bit() << 3;
                v |= bit() << 2;
                v |= bit() << 1;
                v |= bit();
                if (fail || op == out.size()) break;
                if (v == 0) out[op++] = 0;
                else if (!copy(v, 1)) break;
            }
        }
    }
    *produced = op;
    return ok;
}

inline bool ReferenceUnpack(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t* produced) {
    return ReferenceUnpack(in.data(), in.size(), out, produced);
}

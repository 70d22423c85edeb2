// The decoder on arbitrary input into an arbitrary capacity: it must stay inside both buffers
// (ASan sees the exact heap blocks), report what it wrote, and give what the byte-by-byte
// rules give, zeros past the end included.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "setup/database/unpack.h"

namespace {

bool Reference(const uint8_t* in, size_t inLen, std::vector<uint8_t>& out, size_t* produced) {
    size_t ip = 0, op = 0;
    uint32_t tag = 0, left = 0;
    uint64_t last = 0;
    bool fail = false;
    auto byte = [&]() -> uint32_t {
        if (ip == inLen) return fail = true, 0;
        return in[ip++];
    };
    auto bit = [&]() -> uint32_t {
        if (left == 0) tag = byte(), left = 8;
        return tag >> --left & 1;
    };
    auto gamma = [&]() -> uint64_t {
        uint64_t v = 1;
        do v = 2 * v + bit();
        while (bit() && !fail && v < (uint64_t(1) << 40));
        return v;
    };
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
                if (g == 2) {
                    uint64_t l = gamma();
                    if (last == 0 || !copy(last, l)) break;
                } else {
                    uint64_t off = (g - 3) * 256 + byte();
                    uint64_t l = gamma();
                    l += off >= 32000 ? 2 : off >= 1280 ? 1 : off >= 128 ? 0 : 2;
                    last = off;
                    if (!copy(off, l)) break;
                }
            } else if (!bit()) {
                uint32_t b = byte();
                if (fail) break;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t cap = size_t(data[0]) << 8 | data[1];  // 0 to 65535
    std::vector<uint8_t> in(data + 2, data + size);  // an exact heap block
    std::vector<uint8_t> out(cap, 0), want(cap, 0);
    size_t produced = 0, wantProduced = 0;
    bool ok = UnpackStream(in.data(), in.size(), out.data(), out.size(), &produced);
    bool wantOk = Reference(in.data(), in.size(), want, &wantProduced);
    if (produced > cap || ok != wantOk) __builtin_trap();
    if (ok && (produced != wantProduced || out != want)) __builtin_trap();
    return 0;
}

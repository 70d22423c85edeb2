// The stream: a first literal byte, then items opened by 1 to 3 control bits taken from tag
// bytes interleaved with the data bytes, in the order the decoder asks for them.
//   0            Literal      one data byte
//   10 G(=2) L   RepeatMatch  copy L from LastOffset back
//   10 G(>2) B L LongMatch    offset (G-3)*256+B, copy L+k
//   110 B        ShortMatch   offset B>>1 (0 = EndMarker), copy 2+(B&1)
//   111 VVVV     NearByte     V=0: a zero byte; else copy one byte from V back
// LastOffset is the only state carried from one item to the next.
#include "setup/database/unpack.h"

#include <string.h>

namespace {

// A gamma number larger than this cannot be a valid length or offset high part for any
// output this program can hold, so it is damage (and it keeps the arithmetic in range).
constexpr uint32_t GAMMA_LIMIT = 0x40000000u;

struct StreamIn {
    const uint8_t* ip;
    const uint8_t* iend;
    uint32_t tag;
    uint32_t bitsLeft;

    // The next control bit, or -1 when the input has run out.
    int Bit() {
        if (bitsLeft == 0) {
            if (ip == iend) return -1;
            tag = *ip++;
            bitsLeft = 8;
        }
        --bitsLeft;
        return int((tag >> bitsLeft) & 1u);
    }

    int DataByte() {
        if (ip == iend) return -1;
        return *ip++;
    }

    // Gamma number (at least 2), or 0 when the input runs out or the value is absurd.
    uint32_t Gamma() {
        uint32_t value = 1;
        for (;;) {
            int digit = Bit();
            if (digit < 0) return 0;
            value = 2 * value + uint32_t(digit);
            int more = Bit();
            if (more < 0) return 0;
            if (!more) return value;
            if (value >= GAMMA_LIMIT) return 0;
        }
    }
};

// Copies n bytes from d back. Offsets and lengths are checked as room, never by forming
// an out-of-range pointer. A non-overlapping copy moves as a block; an overlapping one
// repeats the last d bytes, exactly as a byte-by-byte copy would.
inline bool CopyBack(uint8_t* dst, uint8_t*& op, uint8_t* const oend, uint32_t d, uint32_t n) {
    if (d == 0 || d > size_t(op - dst)) return false;
    if (n > size_t(oend - op)) return false;
    const uint8_t* from = op - d;
    if (d >= n) {
        memcpy(op, from, n);
        op += n;
        return true;
    }
    if (d == 1) {
        memset(op, *from, n);
        op += n;
        return true;
    }
    // Grow the copied run in blocks: each block's source lies wholly before its target.
    uint8_t* const stop = op + n;
    while (op < stop) {
        size_t chunk = size_t(op - from);
        if (chunk > size_t(stop - op)) chunk = size_t(stop - op);
        memcpy(op, from, chunk);
        op += chunk;
    }
    return true;
}

}  // namespace

bool UnpackStream(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstCap,
                  size_t* produced) {
    StreamIn in{src, src + srcLen, 0, 0};
    uint8_t* op = dst;
    uint8_t* const oend = dst + dstCap;
    uint32_t lastOffset = 0;  // 0: not set (no valid item sets it to 0)
    bool ok = false;

    // The first byte of the stream is always a literal, taken before any control bit.
    if (in.ip == in.iend || op == oend) {
        if (produced) *produced = 0;
        return false;
    }
    *op++ = *in.ip++;

    for (;;) {
        int b = in.Bit();
        if (b < 0) break;
        if (b == 0) {  // Literal
            int v = in.DataByte();
            if (v < 0 || op == oend) break;
            *op++ = uint8_t(v);
            continue;
        }
        b = in.Bit();
        if (b < 0) break;
        if (b == 0) {
            uint32_t g = in.Gamma();
            if (g == 0) break;
            if (g == 2) {  // RepeatMatch
                uint32_t len = in.Gamma();
                if (len == 0 || lastOffset == 0) break;
                if (!CopyBack(dst, op, oend, lastOffset, len)) break;
                continue;
            }
            int low = in.DataByte();
            if (low < 0) break;
            uint32_t offset = (g - 3) * 256u + uint32_t(low);
            uint32_t len = in.Gamma();
            if (len == 0 || offset == 0) break;
            if (offset >= 32000) len += 2;
            else if (offset >= 1280) len += 1;
            else if (offset < 128) len += 2;
            lastOffset = offset;
            if (!CopyBack(dst, op, oend, offset, len)) break;
            continue;
        }
        b = in.Bit();
        if (b < 0) break;
        if (b == 0) {  // ShortMatch or EndMarker
            int v = in.DataByte();
            if (v < 0) break;
            uint32_t offset = uint32_t(v) >> 1;
            if (offset == 0) { ok = true; break; }
            lastOffset = offset;
            if (!CopyBack(dst, op, oend, offset, 2 + (uint32_t(v) & 1u))) break;
            continue;
        }
        // NearByte: four bits, most significant first.
        uint32_t v = 0;
        int i = 0;
        for (; i < 4; ++i) {
            int bit = in.Bit();
            if (bit < 0) break;
            v = v << 1 | uint32_t(bit);
        }
        if (i < 4 || op == oend) break;
        if (v == 0) {
            *op++ = 0;
        } else {
            if (v > size_t(op - dst)) break;
            *op = op[-ptrdiff_t(v)];
            ++op;
        }
    }
    if (produced) *produced = size_t(op - dst);
    return ok;
}

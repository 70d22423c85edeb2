// The stream: a first literal byte, then items opened by 1 to 3 control bits taken from tag
// bytes interleaved with the data bytes, in the order the decoder asks for them.
//   0            Literal      one data byte
//   10 G(=2) L   RepeatMatch  copy L from LastOffset back
//   10 G(>2) B L LongMatch    offset (G-3)*256+B, copy L+k
//   110 B        ShortMatch   offset B>>1 (0 = EndMarker), copy 2+(B&1)
//   111 VVVV     NearByte     V=0: a zero byte; else copy one byte from V back
// LastOffset is the only state carried from one item to the next.
//
// Speed: while at least InputMargin input bytes are left, no single item can run out of
// input, so the hot loop reads without input checks; the last items go through the checked
// variant of the same code. Copies with room to spare move in 8- or 16-byte blocks and may
// write up to WildCopy - 1 bytes past their end; those bytes are overwritten by later output
// or zeroed again when the stream ends, so the result equals a byte-by-byte copy.
#include "format/unpack.h"

#include <string.h>

namespace {

// A gamma number above this is damage: no offset or length of an image whose size fits a
// u32 (or, in a 32-bit program, half the address space) can be that large. It keeps every gamma
// number within 33 digits (9 tag bytes) and every sum below in range.
constexpr size_t GammaLimit = sizeof(size_t) > 4 ? size_t(0x100000003ull) : ~size_t(0) / 2;

// Most input one step can take: 3 prefix bits, two gamma numbers of up to 66 bits each and one
// data byte make at most 18 tag bytes and 1 data byte; a run of literals reads a tag byte and
// then 8 bytes at once.
constexpr size_t InputMargin = 32;

constexpr size_t WildCopy = 16;

// Tag register: the control bits not yet handed out at the top, then one marker bit. Holding
// only the marker, it is empty.
constexpr uint32_t TagEmpty = 0x80000000u;
constexpr uint32_t TagMarker = 0x00800000u;  // the marker's place below a freshly loaded byte

enum Status { Going, Ended, Damaged };

struct Decoder {
    const uint8_t* ip;
    const uint8_t* iend;
    uint8_t* dst;
    uint8_t* op;
    uint8_t* oend;
    uint8_t* dirty;  // end of the bytes that block copies wrote past op
    uint32_t tag;  // control bits not yet handed out, at the top, then TagMarker's bit
    size_t lastOffset;  // 0: not set (no valid item sets it to 0)
};

// Copies n bytes from d back, as a byte-by-byte copy from the lowest position upward would.
// Offsets and lengths are checked as room, never by forming an out-of-range pointer.
inline bool CopyBack(Decoder& s, size_t d, size_t n) {
    uint8_t* op = s.op;
    if (d == 0 || d > size_t(op - s.dst)) return false;
    size_t room = size_t(s.oend - op);
    if (n > room) return false;
    const uint8_t* from = op - d;
    uint8_t* const stop = op + n;
    if (room - n >= WildCopy) {
        if (d >= 16) {
            do {
                memcpy(op, from, 16);
                op += 16;
                from += 16;
            } while (op < stop);
        } else if (d >= 8) {
            do {
                memcpy(op, from, 8);
                op += 8;
                from += 8;
            } while (op < stop);
        } else if (d == 1) {
            memset(op, *from, n);
            op = stop;
        } else {
            do *op++ = *from++;
            while (op < stop);
        }
        if (op > s.dirty) s.dirty = op;
        s.op = stop;
        return true;
    }
    // Near the end of the output: exact copies only.
    if (d >= n) {
        memcpy(op, from, n);
    } else if (d == 1) {
        memset(op, *from, n);
    } else {
        // Grow the copied run in blocks: each block's source lies wholly before its target.
        while (op < stop) {
            size_t chunk = size_t(op - from);
            if (chunk > size_t(stop - op)) chunk = size_t(stop - op);
            memcpy(op, from, chunk);
            op += chunk;
        }
    }
    s.op = stop;
    return true;
}

// Decodes items. Checked: exactly one item, with every input read checked. Otherwise items
// while the input margin lasts, with no input checks, and runs of literals taken a tag byte at a
// time: the zero bits at the top of the tag register are that many literals in a row, whose
// bytes lie next to each other in the input, since no tag byte can come between them.
template <bool Checked>
Status Run(Decoder& s) {
    const uint8_t* ip = s.ip;
    const uint8_t* const iend = s.iend;
    uint32_t tag = s.tag;
    bool shortInput = false;

    auto byte = [&]() -> uint32_t {
        if (Checked && ip == iend) {
            shortInput = true;
            return 0;
        }
        return *ip++;
    };
    auto bit = [&]() -> uint32_t {
        if (tag == TagEmpty) tag = byte() << 24 | TagMarker;
        uint32_t b = tag >> 31;
        tag <<= 1;
        return b;
    };
    // 0 when damaged.
    auto gamma = [&]() -> size_t {
        size_t v = 1;
        do {
            v = 2 * v + bit();
            if (v > GammaLimit) return 0;
        } while (bit());
        return v;
    };

    Status result = Going;
    do {
        if (!Checked) {
            if (tag == TagEmpty) tag = uint32_t(*ip++) << 24 | TagMarker;
            uint32_t run = uint32_t(__builtin_clz(tag));  // stops at the marker bit at the latest
            if (run) {
                if (size_t(s.oend - s.op) < 8) {
                    // Near the end of the output: one literal at a time.
                    tag <<= 1;
                    if (s.op == s.oend) goto damaged;
                    *s.op++ = *ip++;
                    continue;
                }
                memcpy(s.op, ip, 8);
                if (s.op + 8 > s.dirty) s.dirty = s.op + 8;
                s.op += run;
                ip += run;
                tag <<= run;
                continue;
            }
            tag <<= 1;  // the 1 bit of a match or NearByte prefix
        } else {
            if (!bit()) {  // Literal
                uint32_t v = byte();
                if (shortInput || s.op == s.oend) goto damaged;
                *s.op++ = uint8_t(v);
                continue;
            }
        }
        if (!bit()) {
            size_t g = gamma();
            if (g == 2) {  // RepeatMatch
                size_t len = gamma();
                if (shortInput || len == 0 || s.lastOffset == 0) goto damaged;
                if (!CopyBack(s, s.lastOffset, len)) goto damaged;
                continue;
            }
            uint32_t low = byte();
            size_t len = gamma();
            if (shortInput || g == 0 || len == 0 || g - 3 > GammaLimit / 256) goto damaged;
            size_t offset = (g - 3) * 256u + low;
            if (offset == 0) goto damaged;
            len += LongMatchLengthAddition(offset);
            s.lastOffset = offset;
            if (!CopyBack(s, offset, len)) goto damaged;
            continue;
        }
        if (!bit()) {  // ShortMatch or EndMarker
            uint32_t v = byte();
            if (shortInput) goto damaged;
            uint32_t offset = v >> 1;
            if (offset == 0) {
                result = Ended;
                break;
            }
            s.lastOffset = offset;
            if (!CopyBack(s, offset, 2 + (v & 1u))) goto damaged;
            continue;
        }
        // NearByte: four bits, most significant first.
        {
            uint32_t v = bit() << 3;
            v |= bit() << 2;
            v |= bit() << 1;
            v |= bit();
            if (shortInput || s.op == s.oend) goto damaged;
            if (v == 0) {
                *s.op++ = 0;
            } else {
                if (v > size_t(s.op - s.dst)) goto damaged;
                *s.op = s.op[-ptrdiff_t(v)];
                ++s.op;
            }
        }
    } while (!Checked && size_t(iend - ip) >= InputMargin);
    s.ip = ip;
    s.tag = tag;
    return result;
damaged:
    return Damaged;
}

}  // namespace

bool UnpackStream(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstCap,
                  size_t* produced, size_t* consumed) {
    Decoder s{src, src + srcLen, dst, dst, dst + dstCap, dst, TagEmpty, 0};
    Status status = Damaged;
    // The first byte of the stream is always a literal, taken before any control bit.
    if (srcLen != 0 && dstCap != 0) {
        *s.op++ = *s.ip++;
        do {
            status = size_t(s.iend - s.ip) >= InputMargin ? Run<false>(s) : Run<true>(s);
        } while (status == Going);
    }
    // Bytes past the output that block copies touched get their zeros back.
    if (s.dirty > s.op) memset(s.op, 0, size_t(s.dirty - s.op));
    if (produced) *produced = size_t(s.op - dst);
    if (consumed) *consumed = size_t(s.ip - src);
    return status == Ended;
}

#if !defined(_WIN32)
static_assert(UnpackSomeMargin == InputMargin, "the margin the tool's steps are sized by");

UnpackProgress UnpackSome(UnpackCursor* cursor, const uint8_t* src, size_t srcLen, bool last, uint8_t* dst,
                          size_t dstCap, size_t* consumed) {
    Decoder s{src, src + srcLen, dst, dst + cursor->produced, dst + dstCap, dst + cursor->dirty, cursor->tag,
              cursor->lastOffset};
    Status status = Going;
    if (!cursor->started) {
        if (srcLen == 0 && !last) {
            *consumed = 0;
            return UnpackProgress::NeedsInput;
        }
        if (srcLen == 0 || dstCap == 0) {
            status = Damaged;
        } else {
            *s.op++ = *s.ip++;
            s.tag = TagEmpty;
            cursor->started = true;
        }
    }
    while (status == Going) {
        if (size_t(s.iend - s.ip) >= InputMargin)
            status = Run<false>(s);
        else if (last)
            status = Run<true>(s);
        else
            break;
    }
    if (status != Going && s.dirty > s.op) memset(s.op, 0, size_t(s.dirty - s.op));
    cursor->produced = size_t(s.op - dst);
    cursor->dirty = size_t(s.dirty - dst);
    cursor->tag = s.tag;
    cursor->lastOffset = s.lastOffset;
    *consumed = size_t(s.ip - src);
    return status == Going ? UnpackProgress::NeedsInput : status == Ended ? UnpackProgress::Ended : UnpackProgress::Damaged;
}
#endif

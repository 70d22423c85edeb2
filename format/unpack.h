// Decoder of the packed stream appended to the setup program, and the stream's limits that the
// compressor must keep too.
#pragma once
#include <stddef.h>
#include <stdint.h>

// A LongMatch stores its length less an addition that depends on how far back it reaches: a near
// match must be long to beat a ShortMatch, a far one to pay for its offset bytes.
constexpr size_t LongMatchNearLimit = 128;   // below: +2
constexpr size_t LongMatchMidLimit = 1280;   // from here: +1 (from LongMatchNearLimit: +0)
constexpr size_t LongMatchFarLimit = 32000;  // from here: +2
constexpr uint32_t LongMatchLengthAddition(size_t offset) {
    return offset >= LongMatchFarLimit ? 2 : offset >= LongMatchMidLimit ? 1 : offset >= LongMatchNearLimit ? 0 : 2;
}

// The largest offsets of the short forms: a ShortMatch (7 bits) and a NearByte (4 bits).
constexpr size_t ShortMatchMaxOffset = 127;
constexpr size_t NearByteMaxOffset = 15;

// Decodes the stream src[0, srcLen) into dst[0, dstCap), which the caller has zero-filled.
// Returns true when the EndMarker is reached, false at the first damaging step: reading past
// the input, writing past dstCap, copying from before the start of the output, a RepeatMatch
// before any offset was set, or a LongMatch offset of 0. Allocates nothing and keeps no state
// between calls. When produced is given it receives the number of bytes written either way;
// when consumed is given and the stream ended, the number of input bytes up to and including the
// EndMarker (the bytes behind it are not the stream's).
bool UnpackStream(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstCap,
                  size_t* produced = nullptr, size_t* consumed = nullptr);

#if !defined(_WIN32)
// The decode of a stream that comes in pieces, as the tool checks the stream it is writing (not
// compiled into the Windows programs, which take their stream whole). The cursor is where the
// decode stands between pieces; it starts before the stream's first byte.
struct UnpackCursor {
    bool started = false;   // the stream's first byte (a literal) is taken
    size_t produced = 0;    // output bytes written
    size_t dirty = 0;       // end of the output bytes that block copies wrote past produced
    uint32_t tag = 0;       // the control bits not yet handed out
    size_t lastOffset = 0;  // 0: not set
};

// UnpackSome decodes while at least this many bytes are left (the most one item takes), so that
// a few bytes more than this make it decode an item or a few.
constexpr size_t UnpackSomeMargin = 32;

enum class UnpackProgress {
    NeedsInput,  // give the bytes that follow (those of src not consumed first)
    Ended,       // the EndMarker is reached
    Damaged,     // as UnpackStream refuses a stream
};

// Decodes items from src[0, srcLen), the stream's bytes that follow those the cursor took, into
// dst[0, dstCap) (the same buffer at every call), as UnpackStream decodes the whole stream, and
// moves the cursor on. Unless last (the stream ends at srcLen), it stops with NeedsInput where
// fewer bytes are left than one item may take. *consumed receives the bytes of src taken; when
// the stream ended, up to and including the EndMarker. The decoder reads no output past what it
// has produced, so dst's bytes there may hold anything: whatever they hold, the same bytes come
// out.
UnpackProgress UnpackSome(UnpackCursor* cursor, const uint8_t* src, size_t srcLen, bool last, uint8_t* dst,
                          size_t dstCap, size_t* consumed);
#endif

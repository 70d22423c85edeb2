// Decoder of the packed stream appended to the setup program.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Decodes the stream src[0, srcLen) into dst[0, dstCap), which the caller has zero-filled.
// Returns true when the EndMarker is reached, false at the first damaging step: reading past
// the input, writing past dstCap, copying from before the start of the output, a RepeatMatch
// before any offset was set, or a LongMatch offset of 0. Allocates nothing and keeps no state
// between calls. When produced is given it receives the number of bytes written either way.
bool UnpackStream(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstCap,
                  size_t* produced = nullptr);

// The packaging tool's compressor for the setup program's packed stream.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

enum class PackLevel {
    Greedy,   // lazy matching over hash chains: the quickest, a little larger
    Fast,     // shortest-path parse over a shallow match search
    Default,  // shortest-path parse over a deep match search, weighted for fast decoding
    Smallest, // shortest-path parse for the fewest bits alone; decodes more slowly
};

// The most bytes one stream can hold: the range of UnpackedSize.
constexpr size_t MaxPackSize = 0xFFFFFFFFu;

// The PackedStream (without the four-byte UnpackedSize) of `size` bytes, 1 to MaxPackSize; the
// caller checks the size (any other size stops the program). Any such stream decodes back to
// exactly the input with UnpackStream.
std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, PackLevel level = PackLevel::Default);

// The whole PackedPayload: u32 UnpackedSize, then the stream.
std::vector<uint8_t> PackPayload(const uint8_t* data, size_t size, PackLevel level = PackLevel::Default);

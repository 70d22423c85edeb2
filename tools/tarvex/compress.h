// The packaging tool's compressor for the setup program's packed stream.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

enum class PackLevel {
    Fast,     // quick builds
    Default,  // the best ratio at a few MB/s
};

// The PackedStream (without the four-byte UnpackedSize) of `size` bytes, one or more. Any
// such stream decodes back to exactly the input with UnpackStream.
std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, PackLevel level = PackLevel::Default);

// The whole PackedPayload: u32 UnpackedSize, then the stream.
std::vector<uint8_t> PackPayload(const uint8_t* data, size_t size, PackLevel level = PackLevel::Default);

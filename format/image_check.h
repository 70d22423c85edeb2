// The check of the unpacked image that a setup file carries right behind its packed stream's
// end marker: ImageCheckMarker, then the CRC-32 of the image (the common reflected polynomial
// 0xEDB88320, as zlib's crc32), u32 little-endian. Readers before the check never looked behind
// the end marker, so a setup file without it loads as before, and one with it loads in them too.
// Freestanding.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr uint8_t ImageCheckMarker[4] = {'T', 'x', 'C', 'k'};
constexpr size_t ImageCheckSize = sizeof ImageCheckMarker + 4;

uint32_t Crc32(const uint8_t* data, size_t size);

enum class ImageCheck : uint8_t {
    Absent,   // the bytes behind the stream hold no check: nothing to compare
    Matches,
    Differs,  // the image is not the one the check was made of: the payload is damaged
};

// behind[0, left): the bytes behind the stream's end marker (anything, or nothing).
ImageCheck CheckImage(const uint8_t* behind, size_t left, const uint8_t* image, size_t size);

// The check of an image whose CRC-32 is crc (Crc32, or the CRCs of its parts combined) into
// out[0, ImageCheckSize).
void WriteImageCheck(uint32_t crc, uint8_t* out);

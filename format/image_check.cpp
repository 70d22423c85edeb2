// The image check behind the packed stream (see image_check.h).
#include "format/image_check.h"

uint32_t Crc32(const uint8_t* data, size_t size) {
    // The table costs 1 KB of stack and 8 steps a byte once; the image then takes one step a byte.
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

ImageCheck CheckImage(const uint8_t* behind, size_t left, const uint8_t* image, size_t size) {
    if (left < ImageCheckSize) return ImageCheck::Absent;
    for (size_t i = 0; i < sizeof ImageCheckMarker; ++i)
        if (behind[i] != ImageCheckMarker[i]) return ImageCheck::Absent;
    const uint8_t* p = behind + sizeof ImageCheckMarker;
    uint32_t stored = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return stored == Crc32(image, size) ? ImageCheck::Matches : ImageCheck::Differs;
}

void WriteImageCheck(uint32_t crc, uint8_t* out) {
    for (size_t i = 0; i < sizeof ImageCheckMarker; ++i) out[i] = ImageCheckMarker[i];
    for (int b = 0; b < 4; ++b) out[sizeof ImageCheckMarker + b] = uint8_t(crc >> (8 * b));
}

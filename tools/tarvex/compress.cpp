// Placeholder compressor: literals only, which is a valid stream. Replaced by the real parser.
#include "tools/tarvex/compress.h"

std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, PackLevel) {
    std::vector<uint8_t> out;
    if (size == 0) return out;
    out.push_back(data[0]);
    size_t tagAt = 0;
    int bitsLeft = 0;
    auto bit = [&](int b) {
        if (bitsLeft == 0) {
            tagAt = out.size();
            out.push_back(0);
            bitsLeft = 8;
        }
        --bitsLeft;
        if (b) out[tagAt] |= uint8_t(1u << bitsLeft);
    };
    for (size_t i = 1; i < size; ++i) {
        bit(0);
        out.push_back(data[i]);
    }
    bit(1);
    bit(1);
    bit(0);
    out.push_back(0);
    return out;
}

std::vector<uint8_t> PackPayload(const uint8_t* data, size_t size, PackLevel level) {
    std::vector<uint8_t> out = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    std::vector<uint8_t> stream = PackStream(data, size, level);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

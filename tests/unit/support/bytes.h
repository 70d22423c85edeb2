// Small helpers for building and printing byte images in tests.
#pragma once
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The text's bytes, without a terminator.
inline Bytes Raw(const std::string& text) { return Bytes(text.begin(), text.end()); }
// The text's bytes and its terminator, as the database and the log store strings.
inline Bytes Str(const std::string& text) {
    Bytes b = Raw(text);
    b.push_back(0);
    return b;
}
inline Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// Pieces joined in order.
inline Bytes Join(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What the dialog and version resources' data share: UTF-16 texts with their terminator, and
// parts that start at a multiple of 4 bytes.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/tarvex/common/le_bytes.h"

inline void PutText16(std::vector<uint8_t>& b, const std::u16string& text) {
    for (char16_t c : text) Put16(b, c);
    Put16(b, 0);
}

inline void Pad4(std::vector<uint8_t>& b) { b.resize((b.size() + 3) / 4 * 4, 0); }

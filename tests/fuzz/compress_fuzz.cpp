// Compress then decode: the stream must give back exactly the input at every level, into a
// buffer of exactly the input's size.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "format/unpack.h"
#include "tools/tarvex/compress/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const PackLevel levels[] = {PackLevel::Greedy, PackLevel::Fast, PackLevel::Default, PackLevel::Smallest};
    PackLevel level = levels[data[0] % 4];
    std::vector<uint8_t> input(data + 1, data + size);
    std::vector<uint8_t> packed = PackStream(input.data(), input.size(), level);
    std::vector<uint8_t> out(input.size(), 0);
    size_t produced = 0;
    if (!UnpackStream(packed.data(), packed.size(), out.data(), out.size(), &produced)) __builtin_trap();
    if (produced != input.size() || out != input) __builtin_trap();
    return 0;
}

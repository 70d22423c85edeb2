// The decoder on arbitrary input into an arbitrary capacity: it must stay inside both buffers
// (ASan sees the exact heap blocks), report what it wrote, and give what the byte-by-byte
// rules give, zeros past the end included.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "format/unpack.h"
#include "tests/unit/support/reference_unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t cap = size_t(data[0]) << 8 | data[1];  // 0 to 65535
    std::vector<uint8_t> in(data + 2, data + size);  // an exact heap block
    std::vector<uint8_t> out(cap, 0), want(cap, 0);
    size_t produced = 0, wantProduced = 0;
    bool ok = UnpackStream(in.data(), in.size(), out.data(), out.size(), &produced);
    bool wantOk = ReferenceUnpack(in.data(), in.size(), want, &wantProduced);
    if (produced > cap || ok != wantOk) __builtin_trap();
    if (ok && (produced != wantProduced || out != want)) __builtin_trap();
    return 0;
}

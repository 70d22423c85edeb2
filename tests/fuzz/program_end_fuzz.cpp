// The reader of a program's end on arbitrary bytes (an installed Uninstall.exe that others may
// have changed): it never reads outside the file, and an end it finds lies inside it, behind
// the DOS header.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "format/program_end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's length, so any read past it is caught.
    std::vector<uint8_t> file(data, data + size);
    size_t end = 0;
    if (FindProgramEnd(file.data(), file.size(), &end) && (end > size || end < 0x40)) abort();
    return 0;
}

// The shell link reader on arbitrary bytes (a .lnk file that the program under test wrote): it
// never reads outside the file.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "tools/tarvex/wine_test/shell_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's length, so any read past it is caught.
    std::vector<uint8_t> file(data, data + size);
    Expected<ShellLink> link = ReadShellLink(file);
    (void)link;
    return 0;
}

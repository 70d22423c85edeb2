// Wine's registry file reader on arbitrary text (a prefix's system.reg and user.reg, which the
// programs under test fill): it never reads outside the text, and every key it keeps is found
// again by its own path.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "tools/tarvex/wine_test/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    RegHive hive;
    ReadRegFile(text, "HKEY_LOCAL_MACHINE\\", &hive);
    for (const auto& [folded, key] : hive.keys) {
        if (hive.Find(key.path) != &key || !hive.Exists(key.path)) abort();
        for (const auto& [name, value] : key.values) value.Describe();
    }
    return 0;
}

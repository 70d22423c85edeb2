// The uninstall log reader on arbitrary bytes: every walk ends, never reads past the log, and
// gives only items that a writer could have made, each with its span of the log, one behind
// the other. A strict walk gives the same items as far as it goes, and completes only where
// the lenient one does.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "format/uninstall_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's length, so any read past it is caught.
    std::vector<uint8_t> log(data, data + size);
    UninstallLogReader reader(log.data(), log.size());
    UninstallLogReader strict(log.data(), log.size(), LogReading::Strict);
    LogItem item, strictItem;
    size_t items = 0, groups = 0, spanEnd = 0;
    bool strictWalking = true;
    while (reader.Next(&item)) {
        ++items;
        if (item.begin < spanEnd || item.end <= item.begin || item.end != reader.Consumed()) abort();
        spanEnd = item.end;
        if (strictWalking) {
            strictWalking = strict.Next(&strictItem);
            if (strictWalking && (strictItem.begin != item.begin || strictItem.end != item.end ||
                                  strictItem.kind != item.kind))
                abort();
        }
        if (item.kind == LogGroupFolder) ++groups;
        if (item.kind == LogRegistry) {
            if (item.disposition != KeyOpened && item.disposition != KeyCreated) abort();
            if (item.rootKey < RootKeyFirst || item.rootKey > RootKeyLast) abort();
        }
        if (reader.Consumed() > log.size() || items > log.size()) abort();
    }
    if (reader.Result() == LogWalking || groups > 1) abort();
    if (reader.Result() == LogComplete && groups != 1) abort();
    if (strictWalking) strict.Next(&strictItem);
    if (strict.Result() == LogComplete && reader.Result() != LogComplete) abort();
    return 0;
}

// Minimal appends of the uninstall log writer, so that the loader links until the install
// run's full writer arrives (which replaces this file).
#include "common/uninstall_log.h"

namespace {

bool Room(UninstallLogWriter& log, size_t more) {
    if (log.capacity - log.length >= more) return true;
    if (log.grow && more <= ~size_t(0) - log.length && log.grow(log, log.length + more)) return true;
    log.failed = true;
    return false;
}

}  // namespace

bool UninstallLogWriter::AppendString(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    if (!Room(*this, n + 1)) return false;
    for (size_t i = 0; i <= n; ++i) start[length++] = uint8_t(text[i]);
    return true;
}

bool UninstallLogWriter::AppendByte(uint8_t value) {
    if (!Room(*this, 1)) return false;
    start[length++] = value;
    return true;
}

bool UninstallLogWriter::AppendU32(uint32_t value) {
    if (!Room(*this, 4)) return false;
    for (int i = 0; i < 4; ++i) start[length++] = uint8_t(value >> (8 * i));
    return true;
}

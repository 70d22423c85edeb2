// The manifest's execution level (format/execution_level.h).
#include "format/execution_level.h"

#include "format/placement.h"

namespace {

// Indexed by ExecutionLevel, so the order must follow the enum.
const char* const LevelNames[ExecutionLevelCount] = {"requireAdministrator", "highestAvailable", "asInvoker"};

// The attribute as the programs are built with it, the longest of the three.
const char BuiltAttribute[] = "level=\"requireAdministrator\"";
// Without the terminator: 28 characters, 7 for level=", 20 for the name, 1 for the closing quote.
constexpr size_t BuiltAttributeLength = sizeof BuiltAttribute - 1;

// Needs BuiltAttributeLength readable bytes at `at`; the search's upper bound sees to that.
bool BuiltAttributeAt(const uint8_t* at) {
    for (size_t i = 0; i < BuiltAttributeLength; ++i)
        if (at[i] != uint8_t(BuiltAttribute[i])) return false;
    return true;
}

}  // namespace

// A level out of range gets the administrator's name.
const char* ExecutionLevelName(uint8_t level) {
    return level < ExecutionLevelCount ? LevelNames[level] : LevelNames[LevelRequireAdministrator];
}

uint8_t ExecutionLevelForScope(uint8_t scope) {
    switch (scope) {
    case ScopeUser: return LevelAsInvoker;
    case ScopeEither: return LevelHighestAvailable;
    default: return LevelRequireAdministrator;
    }
}

// Only the first match is changed. Once a shorter level is in place the built text is gone, so a
// second call finds nothing there.
bool SetExecutionLevel(uint8_t* bytes, size_t size, uint8_t level) {
    // Keeps the subtraction in the loop's bound from wrapping below zero.
    if (size < BuiltAttributeLength) return false;
    for (size_t at = 0; at <= size - BuiltAttributeLength; ++at) {
        if (!BuiltAttributeAt(bytes + at)) continue;
        // level="NAME" and blanks up to the built attribute's end.
        uint8_t* out = bytes + at;
        size_t n = 0;
        for (const char* p = "level=\""; *p; ++p) out[n++] = uint8_t(*p);
        for (const char* p = ExecutionLevelName(level); *p; ++p) out[n++] = uint8_t(*p);
        // asInvoker ends after 17 of the 28 bytes, leaving 11 blanks, so nothing behind the
        // attribute moves.
        out[n++] = '"';
        while (n < BuiltAttributeLength) out[n++] = ' ';
        return true;
    }
    return false;
}

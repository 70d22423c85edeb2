// The setup-path substitution and its text routines.
#include "setup/install/substitute.h"

// Word reads of a text may take in bytes before its start and after its terminator. They stay
// inside the aligned word that holds a byte of the text, and so inside its page; the address
// sanitizer would still call them out of bounds, so this one routine is left unchecked.
#define WORD_READS __attribute__((no_sanitize("address")))

typedef uint32_t __attribute__((may_alias)) AliasedWord;

WORD_READS uint32_t StringLength(const char* text) {
    uintptr_t at = reinterpret_cast<uintptr_t>(text);
    uintptr_t lead = at & 3;
    const AliasedWord* word = reinterpret_cast<const AliasedWord*>(at - lead);
    // Bytes of the first word that lie before the text are set to 0xFF (least significant
    // byte first), so that they never pass for its terminator.
    uint32_t w = *word | ((uint32_t(1) << (lead * 8)) - 1);
    for (;;) {
        // Non-zero exactly when w holds a zero byte; its lowest set bit marks the first one.
        uint32_t zero = (w - 0x01010101u) & ~w & 0x80808080u;
        if (zero) {
            uintptr_t end = reinterpret_cast<uintptr_t>(word) + (__builtin_ctz(zero) >> 3);
            return uint32_t(end - at);
        }
        w = *++word;
    }
}

int32_t FindSubstring(int32_t start, const char* text, const char* pattern) {
    uint32_t n = StringLength(text);
    uint32_t m = StringLength(pattern);
    if (start < 1) return -2;
    if (m >= n) return -1;
    uint32_t last = n - m + 1;
    if (uint32_t(start) > last) return -2;
    for (uint32_t i = uint32_t(start); i <= last; ++i) {
        const char* at = text + i - 1;
        if (*at != *pattern) continue;
        uint32_t k = 1;
        while (k < m && at[k] == pattern[k]) ++k;
        if (k == m) return int32_t(i);
    }
    return 0;
}

BuiltText JoinText(char* buffer, const TextPiece* pieces, int count) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += pieces[i].length;
    BuiltText built;
    char* to = buffer;
    if (total >= PathBufferSize) {
        built.heap = HeapCreate(0, 0, 0);
        to = built.heap ? static_cast<char*>(HeapAlloc(built.heap, HEAP_ZERO_MEMORY, total + 1))
                        : nullptr;
        if (!to) {
            FreeBuiltText(built);
            return built;
        }
    }
    char* p = to;
    for (int i = 0; i < count; ++i)
        for (size_t k = 0; k < pieces[i].length; ++k) *p++ = pieces[i].text[k];
    *p = 0;
    built.text = to;
    return built;
}

void FreeBuiltText(BuiltText& built) {
    if (built.heap) HeapDestroy(built.heap);
    built.heap = nullptr;
}

BuiltText SubstituteSetupPath(const char* text, const char* destination, char* buffer) {
    BuiltText built;
    // First, since FindSubstring reports a text equal to the token as -1.
    if (lstrcmpA(text, SetupPathToken) == 0) {
        built.text = destination;
        return built;
    }
    int32_t p = FindSubstring(1, text, SetupPathToken);
    if (p <= 0) {
        built.text = text;
        return built;
    }
    const char* rest = text + (p - 1) + SetupPathTokenLength;
    TextPiece pieces[3] = {{text, size_t(p - 1)},
                           {destination, StringLength(destination)},
                           {rest, StringLength(rest)}};
    return JoinText(buffer, pieces, 3);
}

/*
 * Measures, copies and appends zero-terminated texts; AppendText finds the end of the text and
 * leaves the cutting to CopyText.
 */
#include "format/text.h"

size_t TextLength(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

size_t CopyText(char* to, size_t capacity, const char* from) {
    if (capacity == 0) return 0;
    size_t n = 0;
    for (; n + 1 < capacity && from[n]; ++n) to[n] = from[n];
    to[n] = 0;
    return n;
}

size_t AppendText(char* to, size_t capacity, const char* from) {
    if (capacity == 0) return 0;
    size_t n = 0;
    while (n + 1 < capacity && to[n]) ++n;
    // n is at most capacity - 1, so at least the terminator fits.
    return n + CopyText(to + n, capacity - n, from);
}

// Bounded text work for the fixed path and text buffers. Every copy or append into such a
// buffer goes through these, so that a text too long for its buffer is cut at the buffer's
// end, always with its terminator, and nothing is ever written past the buffer.
// Freestanding: no C runtime, no standard library.
#pragma once
#include <stddef.h>

// Length of a zero-terminated text.
size_t TextLength(const char* text);

// Puts `from` into `to`, a buffer of `capacity` bytes, cut to at most capacity - 1
// characters and always terminated (nothing is written when capacity is 0). Returns the
// length of the text now in `to`; it is less than TextLength(from) when the text was cut.
size_t CopyText(char* to, size_t capacity, const char* from);

// Appends `from` behind the text already in `to`, cut as CopyText cuts. A `to` without a
// terminator inside its capacity is first cut to capacity - 1 characters. Returns the length
// of the text now in `to`.
size_t AppendText(char* to, size_t capacity, const char* from);

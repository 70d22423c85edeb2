// The setup-path substitution: "<SetupPath>" in a registry value's name or data becomes the
// install folder. With the two text routines it rests on.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/names.h"
#include "format/sizes.h"
#include "platform/platform.h"

// The 1-based position of the first occurrence of pattern in text at or after start; 0 when
// there is none; -1 when the pattern is not shorter than the text; -2 when start is below 1 or
// past the last position where the pattern could begin. Tested in that order (start below 1,
// lengths, start too far), with both lengths measured first. The pattern is never empty.
int32_t FindSubstring(int32_t start, const char* text, const char* pattern);

// The number of bytes before the terminator, counted a 32-bit word at a time.
uint32_t StringLength(const char* text);

// A text that may outgrow its 260-byte buffer: built there when it fits, otherwise in a
// zero-filled block of a private heap made just for it, so it is never cut and nothing is
// written past a buffer. FreeBuiltText releases that heap (nothing to do for the buffer).
struct BuiltText {
    const char* text = nullptr;  // nullptr when the long form's memory could not be had
    HANDLE heap = nullptr;
};
struct TextPiece {
    const char* text;
    size_t length;
};
BuiltText JoinText(char* buffer /* PathBufferSize bytes */, const TextPiece* pieces, int count);
void FreeBuiltText(BuiltText& built);

// Replaces the first SetupPathToken in text by destination, the install folder. The result is
// destination itself when the text is exactly the token, the text unchanged when it holds no
// token, or the text built in buffer (or a heap block when longer than 259 characters).
BuiltText SubstituteSetupPath(const char* text, const char* destination,
                              char* buffer /* PathBufferSize bytes */);

// Where a Windows program ends in its file, as the program's own PE headers say: behind the
// raw data of the section that lies last in the file. What a file carries behind its program
// (Uninstall.exe's uninstall log) begins there, so that the program may grow in whole sectors
// of its file alignment and every reader still finds what lies behind it.
// Freestanding and bounded: nothing is read outside [file, file + size).
#pragma once
#include <stddef.h>
#include <stdint.h>

// The program's end into *end; false, and *end untouched, for headers that are damaged or
// that this reader does not know: no "MZ" or "PE" signature, headers or a section table cut
// by the file's end, no section, a section whose raw data begins among the headers or runs
// past the file's end, or no section with raw data at all.
bool FindProgramEnd(const uint8_t* file, size_t size, size_t* end);

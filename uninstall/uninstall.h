// Uninstall.exe: removes one installation as its log (stored behind this program in its own
// file) records it. Two stages, each its own process: the installed copy copies itself to the
// temporary folder and starts that copy with the removal marker; the copy does the removal.
#pragma once
#include <stddef.h>

// The two text buffers: the halves of one zero-filled block taken at start.
constexpr size_t WorkBufferSize = 1024;

// The whole program: picks the stage from the command line, ends the process with the
// outcome's exit code (format/exit_codes.h).
[[noreturn]] void RunUninstall();

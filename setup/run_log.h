// The run log that /LOG=FILE asks for: plain-text lines for support, each written to the file
// as soon as it is known, so that a run that fails or is ended half-way still leaves its log.
// Without an open log every call does nothing.
#pragma once
#include <stdint.h>

// Creates (or empties) the log file. A file that cannot be created means no log.
void OpenRunLog(const char* path);
// Text without a line end (null counts as empty).
void LogText(const char* text);
// One line: label and text (null counts as empty), then CR LF.
void LogLine(const char* label, const char* text = nullptr);
// The run's last line: "exit code <code>".
void LogExitCode(uint32_t code);
// Closes the log (host tests run the program many times in one process).
void CloseRunLog();

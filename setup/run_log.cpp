/*
 * Keeps one file handle for the run's log; LogLine and LogExitCode write through LogText, which
 * drops the text while that handle is HFILE_ERROR.
 */
#include "setup/run_log.h"

#include "format/text.h"
#include "platform/platform.h"
#include "platform/wide/wide.h"

static HFILE RunLogFile = HFILE_ERROR;

void OpenRunLog(const char* path) {
    CloseRunLog();
    if (path[0]) RunLogFile = CreateFileU(path);
}

void LogText(const char* text) {
    if (RunLogFile != HFILE_ERROR && text) _hwrite(RunLogFile, text, long(TextLength(text)));
}

void LogLine(const char* label, const char* text) {
    LogText(label);
    LogText(text);
    LogText("\r\n");
}

void LogExitCode(uint32_t code) {
    // A 32-bit code has at most 10 digits, so it fits with its terminator.
    char number[16];
    wsprintfA(number, "%u", unsigned(code));
    LogLine("exit code ", number);
}

void CloseRunLog() {
    if (RunLogFile != HFILE_ERROR) _lclose(RunLogFile);
    RunLogFile = HFILE_ERROR;
}

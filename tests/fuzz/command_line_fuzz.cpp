// setup.exe's command line over arbitrary bytes: ParseCommandLine reads the text no further
// than its terminator (the text lies in a block of exactly its size, so a read past it is
// seen), each path it gives ends inside its PathBufferSize bytes and is a piece of the line,
// and a switch that is not in the line sets nothing.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "setup/shell/command_line.h"

namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// A path of the options: it ends inside its buffer, and is a piece of the line (the parser
// copies it, it never makes one up).
void CheckPath(const char (&path)[NameBufferSize], const std::string& line) {
    size_t length = strnlen(path, NameBufferSize);
    if (length == NameBufferSize) abort();
    if (line.find(std::string(path, length)) == std::string::npos) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The line as CommandLineU gives it: up to the first zero byte, in a block of its own.
    size_t length = size ? strnlen(reinterpret_cast<const char*>(data), size) : 0;
    std::unique_ptr<char[]> text(new char[length + 1]);
    if (length) memcpy(text.get(), data, length);
    text[length] = 0;
    const std::string line(text.get(), length);

    SetupOptions options;
    memset(&options, 0xA5, sizeof options);  // whatever the caller's memory held before
    ParseCommandLine(text.get(), &options);

    CheckPath(options.destination, line);
    CheckPath(options.logFile, line);
    const std::string upper = Upper(line);
    if (options.destination[0] && !options.destinationGiven) abort();
    if (options.destinationGiven && upper.find("/D=") == std::string::npos) abort();
    if (options.logFile[0] && upper.find("/LOG=") == std::string::npos) abort();
    if (options.silent && upper.find("/S") == std::string::npos) abort();

    // The same line reads the same way every time.
    SetupOptions again;
    ParseCommandLine(text.get(), &again);
    if (again.silent != options.silent || again.destinationGiven != options.destinationGiven ||
        strcmp(again.destination, options.destination) != 0 || strcmp(again.logFile, options.logFile) != 0)
        abort();
    return 0;
}

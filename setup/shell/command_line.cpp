#include "setup/shell/command_line.h"

#include <stddef.h>

#include "format/placement.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The switch's name (upper case, '=' included where it takes a value) at `p`; a name ends
// with '=' or at a blank, the end or a quote.
bool IsSwitch(const char* p, const char* name) {
    for (; *name; ++name, ++p)
        if (Upper(*p) != *name) return false;
    return name[-1] == '=' || *p == 0 || *p == ' ' || *p == '\t' || *p == '"';
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The UTF-16 units of the UTF-8 bytes [from, to): one for each byte that begins a character,
// two for a character of four bytes.
size_t Units(const char* from, const char* to) {
    size_t units = 0;
    for (; from < to; ++from) {
        uint8_t byte = uint8_t(*from);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Copies [from, to) into `buffer` (NameBufferSize bytes, the UTF-8 form of a path); a path of
// PathBufferSize UTF-16 units or more (one Windows could not take) leaves it empty.
void Take(char* buffer, const char* from, const char* to) {
    if (to - from >= long(NameBufferSize) || Units(from, to) >= PathBufferSize) {
        buffer[0] = 0;
        return;
    }
    char* out = buffer;
    while (from < to) *out++ = *from++;
    *out = 0;
}

}  // namespace

void ParseCommandLine(const char* commandLine, SetupOptions* options) {
    char* bytes = reinterpret_cast<char*>(options);
    for (size_t i = 0; i < sizeof *options; ++i) bytes[i] = 0;
    if (!commandLine) return;
    const char* p = commandLine;
    // The program's own name: up to the closing quote, or up to the first blank.
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p) ++p;
    } else {
        while (*p && !Blank(*p)) ++p;
    }
    while (*p) {
        if (Blank(*p)) {
            ++p;
            continue;
        }
        // A switch may sit inside quotes as a whole ("/D=C:\Two Words"), as Windows quotes
        // an argument with blanks.
        bool quoted = *p == '"';
        const char* s = quoted ? p + 1 : p;
        if (IsSwitch(s, "/D=")) {
            const char* from = s + 3;
            if (!quoted && *from == '"') {
                ++from;
                quoted = true;
            }
            const char* end = from;
            options->destinationGiven = true;
            if (quoted) {
                // "/D=C:\Two Words" or /D="C:\Two Words": up to the closing quote; other
                // switches may follow.
                while (*end && *end != '"') ++end;
                Take(options->destination, from, end);
                p = *end ? end + 1 : end;
                continue;
            }
            // Bare, as NSIS has it: the rest of the line, spaces included, less trailing
            // blanks.
            while (*end) ++end;
            while (end > from && Blank(end[-1])) --end;
            Take(options->destination, from, end);
            return;
        }
        // Any other word: up to the next blank, or, inside quotes, up to the closing quote.
        const char* end = s;
        if (quoted) {
            while (*end && *end != '"') ++end;
        } else {
            while (*end && !Blank(*end)) ++end;
        }
        if (IsSwitch(s, "/S")) {
            options->silent = true;
        } else if (IsSwitch(s, "/ALLUSERS")) {
            options->scope = ScopeMachine;
        } else if (IsSwitch(s, "/CURRENTUSER")) {
            options->scope = ScopeUser;
        } else if (IsSwitch(s, "/LANG=")) {
            const char* from = s + 6;
            options->language[0] = 0;
            if (end - from <= long(MaxCodeLength)) Take(options->language, from, end);
        } else if (IsSwitch(s, "/LOG=")) {
            const char* from = s + 5;
            const char* to = end;
            // /LOG="C:\Some Place\setup.log": the quote opens after the '='.
            if (!quoted && *from == '"') {
                ++from;
                to = from;
                while (*to && *to != '"') ++to;
                end = to;
            }
            Take(options->logFile, from, to);
        }
        p = *end ? end + 1 : end;
    }
}

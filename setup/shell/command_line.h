// setup.exe's command line: /S (silent), /D=PATH (the destination: bare, the rest of the
// line, spaces included; quoted, "/D=PATH" or /D="PATH", up to the closing quote) and
// /LOG=FILE (a plain-text log of the run; "/LOG=FILE" and /LOG="FILE" for paths with blanks),
// /ALLUSERS and /CURRENTUSER (the scope of a product that offers either; the last one wins),
// /LANG=CODE (the wizard's language, in both modes).
// Switches are case-insensitive, in any order; unknown ones are passed over.
#pragma once
#include <stdint.h>

#include "format/languages.h"
#include "format/sizes.h"

// Plain data: ParseCommandLine fills all of it.
struct SetupOptions {
    bool silent;
    // /D= was given. A path that does not fit NameBufferSize leaves `destination` empty, and
    // the empty path is refused. Every text here is UTF-8.
    bool destinationGiven;
    char destination[NameBufferSize];
    // /LOG=: the file's path; empty without the switch (or when it did not fit).
    char logFile[NameBufferSize];
    // /ALLUSERS: ScopeMachine, /CURRENTUSER: ScopeUser (format/placement.h); 0 without either.
    uint8_t scope;
    // /LANG=CODE: the wizard's language (setup/language/language.h); empty without the switch
    // or for a word too long to be a code.
    char language[MaxCodeLength + 1];
};

// Reads `commandLine` in UTF-8 as CommandLineU (platform/wide) gives it: the program's own name
// first (quoted or bare), then the switches.
void ParseCommandLine(const char* commandLine, SetupOptions* options);

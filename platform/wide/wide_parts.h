// What the W/A layer's files share (platform/wide/wide.cpp, wide_setup.cpp, shell_link.cpp); nothing
// outside platform/wide/ includes it.
#pragma once
#include <stddef.h>

#include "platform/wide/wide.h"

namespace wide_parts {

// A text the system gave in UTF-16 (or, on Windows 95/98/ME, in its code page) into UTF-8:
// false (and `to` empty) when it does not fit.
bool FromWide(const WCHAR* wide, char* to, size_t capacity);
bool FromNarrow(const char* narrow, char* to, size_t capacity);

// A path the system writes into a buffer of PathBufferSize units (W) or bytes (A), with the
// count it returns: 0 for none, PathBufferSize or more when it did not fit; some calls take a
// name (`path`, UTF-8), the others are given "" and pass it over. One function for every such
// call: each caller hands its two forms as plain functions.
using WidePathCall = DWORD (*)(const WCHAR* name, WCHAR* to, DWORD size);
using NarrowPathCall = DWORD (*)(const char* name, char* to, DWORD size);
bool PathText(const char* path, WidePathCall wideCall, NarrowPathCall narrowCall, char* to, size_t capacity);

// A function of a module the program has loaded, looked up by its name: null when the system
// lacks it.
FARPROC Find(const char* module, const char* name);
template <typename Function>
Function Found(FARPROC found) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

// A value name: null stays null (the default value).
struct ValueName {
    explicit ValueName(const char* utf8) : text(utf8 ? utf8 : "") {}
    bool Ok() const { return text.ok; }
    const WCHAR* Wide(const char* utf8) const { return utf8 ? text.wide : nullptr; }
    const char* Narrow(const char* utf8) const { return utf8 ? text.narrow : nullptr; }
    SystemText text;
};

}  // namespace wide_parts

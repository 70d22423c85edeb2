// What the commands share: how they show the database's and the log's texts in JSON and name
// their registry items, and their one way of ending (see commands.h).
#pragma once
#include <stdint.h>

#include <new>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "format/registry.h"
#include "tools/tarvex/common/error.h"

// JSON with the keys in the order they are set. Database texts go in as UTF-8.
using Json = nlohmann::ordered_json;
Json JsonText(const char* text1252);
void PrintJson(const Json& json, std::ostream& out);

// A root key's long name ("HKEY_LOCAL_MACHINE"), or "?".
const char* RootKeyText(uint32_t root);
// A registry item's value form as inspect and log name it: "none", "default" or "named".
const char* ValueFormName(ValueForm form);

// The exit code of a command and its one way of reporting a failure: "tarvex: " and the text.
int ExitCode(const Status& status, std::ostream& err);

// Runs a command's work; running out of memory on the way is a failure like any other, never
// an abort. Output files are only ever written whole, after everything is in memory.
template <class Work>
Status Guarded(Work&& work, const char* consequence) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return ToolError{ErrorKind::OutOfMemory, std::string("out of memory (a build needs about twice the "
                                                             "product's size in memory); ") + consequence};
    }
}

// The tool's readers run as the tests call them: a manifest parsed with its messages as text,
// and a setup file written and inspected both ways, as text and as JSON.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/support/bytes.h"
#include "tools/tarvex/commands/commands.h"
#include "tools/tarvex/compress/compress.h"
#include "tools/tarvex/manifest/manifest.h"

// The messages, one line each.
inline std::string DiagnosticsText(const std::vector<Diagnostic>& diagnostics) {
    std::string text;
    for (const Diagnostic& d : diagnostics) text += d.Text() + "\n";
    return text;
}

// The manifest text read as m.toml of the product folder dir; *m is left empty when it fails.
inline bool ParseManifestText(const std::string& text, const std::filesystem::path& dir, Manifest* m,
                              std::string* messages, const std::vector<ManifestOverride>& overrides = {}) {
    std::vector<Diagnostic> d;
    Expected<Manifest> parsed = ParseManifest(text, "m.toml", dir, &d, overrides);
    *messages = DiagnosticsText(d);
    *m = parsed ? std::move(*parsed) : Manifest{};
    return bool(parsed);
}

// The setup program with the packed image behind it.
inline Bytes SetupFileOf(const Bytes& program, const Bytes& image) {
    Bytes file = program;
    Bytes payload = PackPayload(image.data(), image.size());
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// inspect's text and JSON of the setup file at path; both runs must succeed.
inline void InspectBothWays(const std::filesystem::path& path, std::string* text, nlohmann::json* json) {
    std::ostringstream out, js, err;
    ASSERT_EQ(InspectCommand(path.string(), false, out, err), 0) << err.str();
    ASSERT_EQ(InspectCommand(path.string(), true, js, err), 0) << err.str();
    *text = out.str();
    *json = nlohmann::json::parse(js.str());
}

// The file written at path and inspected both ways.
inline void InspectFile(const std::filesystem::path& path, const Bytes& file, std::string* text,
                        nlohmann::json* json) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    InspectBothWays(path, text, json);
}

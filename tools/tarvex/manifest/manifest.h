// The manifest: a TOML file in which a vendor describes one product. Reading it checks every
// rule the setup program relies on, so that a manifest that reads without errors always makes
// a setup file that installs as described. The format is documented in docs/manifest.md.
#pragma once
#include <stddef.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/layout_writer.h"
#include "tools/tarvex/common/error.h"
#include "tools/tarvex/pe/brand.h"

// One message about the manifest, tied to a place in it.
struct Diagnostic {
    std::string file;  // as the user named it
    size_t line = 0;   // 1-based; 0 when the message is about the file as a whole
    size_t column = 0;
    bool warning = false;
    std::string message;

    // "file:line:column: error: message"
    std::string Text() const;
};

struct ManifestFile {
    std::string path;  // in the destination folder, Windows-1252, backslashes
    std::string unicodePath;  // UTF-8, when the path needed stand-ins (Utf8ToStandIn); else empty
    std::filesystem::path source;
    size_t line = 0, column = 0;  // where the manifest asked for it
};

struct Manifest {
    // Everything but the files' contents; content.files[i] has its path set and belongs to
    // files[i].
    DatabaseContent content;
    std::vector<ManifestFile> files;
    // [brand] and the version resource's keys (version, publisher, copyright).
    BrandSpec brand;
    // The product name and the window title in UTF-8, for the version resource.
    std::string productUtf8, titleUtf8;
    std::filesystem::path licenceSource;  // empty without a licence page
};

// A top-level text key given on the command line (--set key=value), in place of the
// manifest's own value or as an addition to it.
struct ManifestOverride {
    std::string key;
    std::string value;  // UTF-8
};

// Reads "key=value" (the value may be empty, and may hold '='); false and *problem when there is
// no '=' or no key before it. Whether the key is one that can be set is the manifest reader's
// check.
bool ParseOverride(const std::string& text, ManifestOverride* override, std::string* problem);

// The top-level keys whose value is a text (a string), the keys --set can give.
const std::vector<std::string>& TextKeys();

// The UTF-8 text as a TOML basic string, in double quotes: '"', '\' and control characters
// escaped.
std::string TomlString(const std::string& utf8);

// Reads and checks the manifest text. Relative paths in it are taken from baseDir; messages
// name displayName. Every message goes to *diagnostics (warnings may be there either way); the
// manifest when there is no error, else BadManifest saying how many ("2 errors"). The overrides
// take the place of their keys before anything is read; a message about one names "--set".
Expected<Manifest> ParseManifest(const std::string& text, const std::string& displayName,
                                 const std::filesystem::path& baseDir, std::vector<Diagnostic>* diagnostics,
                                 const std::vector<ManifestOverride>& overrides = {});

// The same for a manifest file; relative paths are taken from the file's folder.
Expected<Manifest> LoadManifest(const std::string& path, std::vector<Diagnostic>* diagnostics,
                                const std::vector<ManifestOverride>& overrides = {});

// The name of the shortcut file the install run makes for a target: the target's file name
// with its last extension replaced by ".lnk".
std::string LinkFileName(const std::string& target);

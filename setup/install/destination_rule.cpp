// The install folder's rule (setup/install/destination_rule.h).
#include "setup/install/destination_rule.h"

#include "format/unicode_texts.h"

#include "format/names.h"
#include "format/text.h"

namespace {

// Characters that Windows forbids in file names (the colon is handled apart).
bool Forbidden(char c) {
    static const char forbidden[] = "\"*/<>?|";
    for (const char* f = forbidden; *f; ++f)
        if (*f == c) return true;
    return false;
}

}  // namespace

size_t LongestInstalledPath(const SetupDatabase& database) {
    size_t uninstaller = sizeof UninstallerFileName - 1;
    size_t longest = database.fileList.longestPath;
    return longest > uninstaller ? longest : uninstaller;
}

bool DestinationUsable(const SetupDatabase& database) {
    const char* folder = database.destination;
    // The folder is UTF-8; Windows counts a path's length in UTF-16 units, as the products'
    // paths are counted (their Windows-1252 fields have one byte a unit).
    size_t length = Utf16Length(folder);
    if (TextLength(folder) < 3) return false;
    if (length + 1 + LongestInstalledPath(database) >= PathBufferSize) return false;
    char root[4];
    lstrcpynA(root, folder, sizeof root);
    if (GetDriveTypeA(root) < DRIVE_REMOVABLE) return false;
    if (folder[1] != ':' || folder[2] != '\\') return false;
    bool colon = false;
    for (const char* p = folder; *p; ++p) {
        if (*p == ':') {
            if (colon) return false;
            colon = true;
        } else if (Forbidden(*p)) {
            return false;
        }
    }
    return true;
}

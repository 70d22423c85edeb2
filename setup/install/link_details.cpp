// Shortcut details and nested group folders (setup/install/link_details.h).
#include "setup/install/link_details.h"

#include "format/layout.h"
#include "format/sizes.h"
#include "format/text.h"

bool InstalledPath(char* path, const char* relative) {
    DWORD n = GetCurrentDirectoryA(PathBufferSize, path);
    if (n == 0 || n >= PathBufferSize) return false;
    if (!relative[0]) return true;
    size_t want = n + 1 + TextLength(relative);
    return AppendText(path, PathBufferSize, "\\") == n + 1 && AppendText(path, PathBufferSize, relative) == want;
}

bool ShortcutDetailsUsable(const ShortcutDetails& details) {
    return IsSingleFolderName(details.name) && (!details.workingFolder[0] || PathStaysInside(details.workingFolder)) &&
           PathStaysInside(details.iconFile);
}

bool AppendDetailsLinkName(char* path, const ShortcutDetails& details) {
    size_t want = TextLength(path) + TextLength(details.name) + 4;
    AppendText(path, PathBufferSize, details.name);
    return AppendText(path, PathBufferSize, ".lnk") == want;
}

void ApplyShortcutDetails(IShellLinkA* link, const ShortcutDetails& details) {
    char path[PathBufferSize];
    link->SetArguments(details.arguments);
    link->SetDescription(details.description);
    if (InstalledPath(path, details.workingFolder)) link->SetWorkingDirectory(path);
    if (InstalledPath(path, details.iconFile)) link->SetIconLocation(path, details.iconIndex);
}

void MakeGroupLevels(char* path, size_t from) {
    for (size_t i = from; path[i]; ++i) {
        if (path[i] != '\\') continue;
        path[i] = 0;
        CreateDirectoryA(path, nullptr);
        path[i] = '\\';
    }
    CreateDirectoryA(path, nullptr);
}

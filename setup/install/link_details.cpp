// Shortcut details and nested group folders (setup/install/link_details.h).
#include "setup/install/link_details.h"

#include "format/layout.h"
#include "format/sizes.h"
#include "format/text.h"
#include "platform/wide/wide.h"
#include "setup/unicode/run_texts.h"

bool InstalledPath(char* path, const char* relative) {
    if (!CurrentFolderU(path, NameBufferSize)) return false;
    size_t n = TextLength(path);
    if (!relative[0]) return true;
    size_t want = n + 1 + TextLength(relative);
    // An append counts only when it reaches the full length: with a 10-character folder and "bin",
    // 11 after the backslash and 14 after the name.
    return AppendName(path, "\\") == n + 1 && AppendName(path, relative) == want;
}

bool ShortcutDetailsUsable(const ShortcutDetails& details) {
    // An empty working folder passes without the path check; the icon file has no such exemption.
    return IsSingleFolderName(details.name) && (!details.workingFolder[0] || PathStaysInside(details.workingFolder)) &&
           PathStaysInside(details.iconFile);
}

bool AppendDetailsLinkName(char* path, const ShortcutDetails& details) {
    RecordText name(details.name, nullptr);
    if (!name.text) return false;
    // Taken before `path` grows, with 4 for ".lnk": 20 characters and a 4-character name want 28.
    // The one comparison at the end covers both appends.
    size_t want = TextLength(path) + TextLength(name.text) + 4;
    AppendName(path, name.text);
    return AppendName(path, ".lnk") == want;
}

void ApplyShortcutDetails(ShellLinkU& link, const ShortcutDetails& details) {
    char path[NameBufferSize];
    RecordText arguments(details.arguments, nullptr), description(details.description, nullptr);
    RecordText folder(details.workingFolder, nullptr), icon(details.iconFile, nullptr);
    if (arguments.text) link.SetArguments(arguments.text);
    if (description.text) link.SetDescription(description.text);
    // A folder or icon whose full path does not fit is skipped alone, so the icon set earlier by
    // CreateShortcut stays.
    if (folder.text && InstalledPath(path, folder.text)) link.SetWorkingDirectory(path);
    if (icon.text && InstalledPath(path, icon.text)) link.SetIconLocation(path, details.iconIndex);
}

void MakeGroupLevels(char* path, size_t from) {
    for (size_t i = from; path[i]; ++i) {
        if (path[i] != '\\') continue;
        // Cuts the path here for one call, then restores it: "C:\P\A\B" with `from` 4 makes
        // "C:\P", then "C:\P\A".
        path[i] = 0;
        CreateFolderU(path);
        path[i] = '\\';
    }
    // The last level has no backslash behind it, so the loop never makes it.
    CreateFolderU(path);
}

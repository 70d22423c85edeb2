// The shortcut writer.
#include "setup/install/shortcut.h"

#include "platform/wide/shell_link.h"
#include "setup/install/link_details.h"

void CreateShortcut(const char* target, const char* linkPath, const ShortcutDetails* details) {
    ShellLinkU link;
    if (!link.Made()) return;
    link.SetPath(target);
    link.SetIconLocation(target, 0);
    // Comes after the plain icon is set, so that an icon from the details replaces it and
    // otherwise the target's stays.
    if (details) ApplyShortcutDetails(link, *details);
    link.Save(linkPath);
}

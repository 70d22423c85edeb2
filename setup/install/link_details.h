// What a shortcut with details (format/shortcut_details.h) adds to the plain one, and the
// nested program group's folders.
#pragma once
#include "format/shortcut_details.h"
#include "platform/platform.h"
#include "platform/wide/shell_link.h"

// The current folder (the install folder) as the system reports it, a backslash and `relative`
// (nothing more when it is empty), in UTF-8 in `path`, a buffer of NameBufferSize bytes; false
// when it does not fit.
bool InstalledPath(char* path, const char* relative);

// Whether an entry can be made as it says: its name one file name, its working folder and its
// icon file inside the install folder. A database with another is damaged: the run leaves
// that shortcut out.
bool ShortcutDetailsUsable(const ShortcutDetails& details);

// The link's file name from its details: the name and ".lnk", appended to `path` (a buffer
// of NameBufferSize bytes, UTF-8); false when it does not fit.
bool AppendDetailsLinkName(char* path, const ShortcutDetails& details);

// Sets the arguments, the working folder, the description and the icon on a link whose path
// is set. The folder and the icon file are taken from the current folder, the install folder.
void ApplyShortcutDetails(ShellLinkU& link, const ShortcutDetails& details);

// Makes the group folder `path` (a full path, the group's levels behind the Programs folder's
// `from` characters) one level at a time; each level that is there already is passed over.
void MakeGroupLevels(char* path, size_t from);

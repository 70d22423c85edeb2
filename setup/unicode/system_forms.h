// Before a run on Windows 95/98/ME writes anything: every name and text it would give the
// system must have a form in the system's code page (platform/wide), so that no file, folder,
// link or registry entry is written under question marks. The NT family takes every text.
#pragma once
#include "setup/state.h"

// The first text of the product (its name, the install folder, a file's path, a shortcut's or
// the group's text, a registry key, value name or value data) that has no form in the running
// system, copied into `text` (NameBufferSize bytes, cut when longer); false when every one has
// one. A record list that runs past the image's end ends the check there (the run tells it).
bool FindTextWithoutSystemForm(const SetupDatabase& database, const char* destination, char* text);

// The shortcut writer: one shell link through the shell's own link object.
#pragma once

#include "format/shortcut_details.h"

// Writes a shortcut file at linkPath pointing at target, with the target's first icon, or with
// what its details say (null: none). Reports nothing: a link that could not be saved is
// simply missing.
void CreateShortcut(const char* target, const char* linkPath, const ShortcutDetails* details);

// The shortcut writer: one shell link through the shell's own link object.
#pragma once

// Writes a shortcut file at linkPath pointing at target, with the target's first icon. Reports
// nothing: a link that could not be saved is simply missing.
void CreateShortcut(const char* target, const char* linkPath);

// The rule for an install folder, which the wizard's destination page and a silent run share.
#pragma once
#include <stddef.h>

#include "setup/state.h"

// The longest path the run makes inside the install folder: the file list's longest FilePath,
// or Uninstall.exe's name when that is longer. The folder, a backslash and this path must fit
// in 259 characters.
size_t LongestInstalledPath(const SetupDatabase& database);

// Whether database.destination may be installed into: the root of an existing drive (X:\),
// then no character that Windows forbids in file names and no colon but the drive's, and short
// enough for the product's longest path inside it.
bool DestinationUsable(const SetupDatabase& database);

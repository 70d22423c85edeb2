// A product installed again: over an earlier installation of the same product (the same
// ProductName, so the same removal entry), in place. After the load the shell finds the
// installed copy and keeps its uninstall log; the install run carries that log forward into the
// new one, so that one uninstall removes what every version installed.
#pragma once
#include "setup/state.h"

// After the loader has set the default destination: looks for the installed product, whose
// removal entry's UninstallString names an Uninstall.exe that exists. When there is one, its
// folder becomes the destination (unless the command line gave one) and its log is read into
// ThisRun.installedLog; a damaged log is told in the run log when it is carried forward, and a
// log that is not the one whose digest the entry holds is told and left out. Null,
// or, when the database refuses to install over the newer version it found, the text that says
// so (in ThisRun.scratchText).
const char* FindInstalledProduct(SetupDatabase& database);

// At the end of the install run, the log's three sections ended: the installed copy's files,
// group folder, links and registry entries that this run did not write again are added to the
// log, and the keys that the installed copy created count as created. Without an installed
// copy (or with a damaged log) the log stays the run's alone. A registry entry is this run's own
// only when it was written in the same registry view (`ownView`, format/placement.h) as the
// installed log says its entry was; the views of the registry entries carried go to *carried
// (when given), in their order, for the log's placement block.
void CarryOldLogForward(UninstallLogWriter& log, uint8_t ownView = ViewDefault, CarriedViews* carried = nullptr);

// The product's removal entry: HKEY_LOCAL_MACHINE, the removal key and the ProductName, which
// the install run writes at its end and the uninstaller deletes by the name. It is not logged.
#pragma once
#include "setup/state.h"

// DisplayName, InstallLocation (`destination`), the numbers (EstimatedSize, the files' total in
// KB, NoModify and NoRepair) and the two uninstall commands. Without a ProductName there is no
// entry: its key would be the shared Uninstall key itself.
void WriteRemovalEntry(const SetupDatabase& database, const char* destination);

// LogDigest (format/names.h): the SHA-256 of the log as the run wrote it behind Uninstall.exe,
// into the entry that WriteRemovalEntry made. The uninstaller and a later install run trust the
// log's registry entries only while it matches.
void WriteLogDigest(const SetupDatabase& database, const UninstallLogWriter& log);

// The install run: install folder, files, shortcuts, registry values, the removal entry and
// Uninstall.exe, from the ready page.
#pragma once
#include <stdint.h>

#include "setup/state.h"

enum class InstallOutcome : uint8_t {
    // The run went through: database.records is left at FinishText.
    Done,
    // The run went through to its end but left something out (a file not written whole, a
    // shortcut or registry record it could not make, a record that would leave the install
    // folder, a record list cut by a damaged database): it has told the user, and
    // ThisRun.shortfall (setup/state.h) says what is missing.
    Incomplete,
    // The install folder could not be made the current folder: the run has told the user in a
    // message box and written nothing (no file, no log item, no registry value), and
    // database.records and database.log are as they were, so the wizard stays on the ready
    // page and RunInstall may be called again with another folder.
    FolderRefused,
    // The destination's drive has fewer free clusters than the files, Uninstall.exe and its log
    // need: told (drive, space needed, space free) and nothing written, as for FolderRefused.
    NoRoom,
    // Windows 95/98/ME: a name or text the run would write has no form in the system's code
    // page: told (the text) and nothing written, as for FolderRefused.
    TextRefused,
};

// Installs into `destination` (the whole text of the wizard's destination edit) what
// database.records lists, reading its three record lists once, in order, and appending to
// database.log as it goes.
// In a silent run (ThisRun.silent) nothing is shown: what a box would say goes to the run log.
InstallOutcome RunInstall(SetupDatabase& database, const char* destination);

// After a run that went through: the database's RebootFlag asks for a restart.
bool RestartWanted(const SetupDatabase& database);

// The install run: install folder, files, shortcuts, registry values, the removal entry and
// Uninstall.exe, from the ready page.
#pragma once
#include <stdint.h>

#include "setup/state.h"

enum class InstallOutcome : uint8_t {
    // The run went through: database.records is left at FinishText for the finished page.
    Done,
    // The run went through to its end but left something out (a file not written whole, a
    // shortcut or registry record it could not make, a record that would leave the install
    // folder, a record list cut by a damaged database): it has told the user, InstallShortfall
    // (setup/state.h) says what is missing, and database.records is left as for Done.
    Incomplete,
    // The install folder could not be made the current folder: the run has told the user in a
    // message box and written nothing (no file, no log item, no registry value), and
    // database.records and database.log are as they were, so the wizard stays on the ready
    // page and RunInstall may be called again with another folder.
    FolderRefused,
    // The destination's drive has fewer free clusters than the files, Uninstall.exe and its log
    // need: told (drive, space needed, space free) and nothing written, as for FolderRefused.
    NoRoom,
};

// The longest path the run makes inside the install folder: the file list's longest FilePath,
// or Uninstall.exe's name when that is longer (`records` at the first FileRecord). The folder, a
// backslash and this path must fit in 259 characters.
size_t LongestInstalledPath(ByteReader records);

// Installs into `destination` (the whole text of the wizard's destination edit) what
// database.records lists, reading its three record lists once, in order, and appending to
// database.log as it goes.
// In a silent run (SilentRun) nothing is shown: what a box would say goes to the run log.
InstallOutcome RunInstall(SetupDatabase& database, const char* destination);

// After a run that went through: the database's RebootFlag (the byte behind FinishText) asks
// for a restart.
bool RestartWanted(const SetupDatabase& database);

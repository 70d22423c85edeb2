// Placeholder for the install run until it lands: it installs nothing, but walks the record
// lists as the run would, so that the finished page finds FinishText at DatabaseCursor.
#include "setup/database/layout.h"
#include "setup/state.h"

bool RunInstall() {
    FileRecord file;
    do {
        ReadFileRecord(DatabaseCursor, &file);
    } while (DatabaseCursor.Ok() && MoreFileRecords(DatabaseCursor));
    ShortcutRecord shortcut;
    while (ReadShortcutRecord(DatabaseCursor, &shortcut)) {}
    RegistryRecord registry;
    while (ReadRegistryRecord(DatabaseCursor, &registry)) {}
    ShowFinishedPage();
    return true;
}

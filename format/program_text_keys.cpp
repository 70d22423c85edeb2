/*
 * Maps text ids to their translation-file keys and back through one table indexed by id. The two
 * lookups mirror each other, each with its own answer for a miss: an empty text for an unknown id,
 * ProgramTextCount for an unknown key.
 */
#include "format/program_text_keys.h"

#include <string.h>

#include "format/program_texts.h"

namespace {

// Entries stand in ProgramTextId's order, because the position is the id. A missing entry still
// compiles: the later keys move down one id and the last slot is null, which FindProgramTextKey
// would hand to strcmp.
const char* const Keys[ProgramTextCount] = {
    "welcome-title",
    "welcome-subtitle",
    "welcome-hint",
    "next-button",
    "back-button",
    "cancel-button",
    "licence-title",
    "licence-subtitle",
    "licence-hint",
    "licence-accept",
    "agree-button",
    "destination-title",
    "destination-subtitle",
    "destination-text",
    "destination-group",
    "browse-button",
    "destination-hint",
    "scope-machine",
    "scope-user",
    "ready-title",
    "ready-subtitle",
    "ready-body",
    "ready-hint",
    "install-button",
    "finished-title",
    "finished-subtitle",
    "incomplete-subtitle",
    "finished-hint",
    "run-box",
    "finish-button",
    "exit-question",
    "exit-caption",
    "browse-title",
    "browse-folder-label",
    "default-caption",
    "retry-file",
    "folder-refused",
    "no-room",
    "no-uninstaller",
    "incomplete",
    "damaged-run",
    "error-caption",
    "database-damaged",
    "out-of-memory",
    "no-system-form",
    "needs-64-bit",
    "unsupported-os",
    "newer-installed",
    "restart-question",
    "restart-caption",
    "uninstall-caption",
    "uninstall-question",
    "uninstall-done",
    "uninstall-done-caption",
    "uninstall-not-all",
    "uninstall-error-caption",
    "uninstall-no-copy",
    "uninstall-foreign-log",
    "uninstall-changed-log",
    "uninstall-log-damaged",
};

}  // namespace

const char* ProgramTextKey(uint16_t id) { return id < ProgramTextCount ? Keys[id] : ""; }

uint16_t FindProgramTextKey(const char* key) {
    for (uint16_t id = 0; id < ProgramTextCount; ++id)
        if (strcmp(Keys[id], key) == 0) return id;
    // The count is one past the last id, so ProgramTextKey turns this result into "".
    return ProgramTextCount;
}

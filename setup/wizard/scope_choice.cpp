// The destination page's scope choice (setup/wizard/scope_choice.h).
#include "setup/wizard/scope_choice.h"

#include "platform/wide/wide.h"

#include "format/text.h"
#include "setup/database/loader.h"
#include "setup/wizard/controls.h"

namespace {

bool Offered() { return Session->database->placement.offered == ScopeEither; }

// The installed copy's folder, as its log names it (the copy the loader found, whether its log
// waits aside or not); "" without one.
const char* InstalledFolder() {
    const RunPlacement& placement = Session->database->placement;
    const uint8_t* log = ThisRun.installedLog ? ThisRun.installedLog : placement.setAsideLog;
    size_t length = ThisRun.installedLog ? ThisRun.installedLogLength : placement.setAsideLength;
    if (!log) return "";
    UninstallLogReader reader(log, length);
    LogItem item;
    if (!reader.Next(&item) || !reader.Next(&item) || item.kind != LogInstallFolder) return "";
    return item.text;
}

void ShowChecks() {
    const uint8_t scope = Session->database->placement.scope;
    HWND machine = GetDlgItem(WizardWindow, ScopeMachineButtonId);
    HWND user = GetDlgItem(WizardWindow, ScopeUserButtonId);
    SendMessageA(machine, BM_SETCHECK, scope == ScopeMachine ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(user, BM_SETCHECK, scope == ScopeUser ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace

void ShowScopeChoice() {
    if (!Offered()) return;
    ShowChecks();
    HWND machine = GetDlgItem(WizardWindow, ScopeMachineButtonId);
    EnableWindow(machine, UserIsAdministrator());
    ShowWindow(machine, SW_SHOW);
    ShowWindow(GetDlgItem(WizardWindow, ScopeUserButtonId), SW_SHOW);
}

void HideScopeChoice() {
    ShowWindow(GetDlgItem(WizardWindow, ScopeMachineButtonId), SW_HIDE);
    ShowWindow(GetDlgItem(WizardWindow, ScopeUserButtonId), SW_HIDE);
}

void ChooseScope(int buttonId) {
    SetupDatabase& database = *Session->database;
    RunPlacement& placement = database.placement;
    const uint8_t scope = buttonId == ScopeMachineButtonId ? ScopeMachine : ScopeUser;
    if (!Offered() || scope == placement.scope) return;
    // The folder follows the scope unless the user (or /D=) gave another: it is the scope's
    // default, or the installed copy's folder, which is the default of the copy's scope.
    char folder[NameBufferSize];
    DefaultDestination(database, folder);
    const char* installed = InstalledFolder();
    bool followsScope = CompareNamesU(folder, database.destination) == 0 ||
                        (installed[0] && !database.destinationOverride &&
                         CompareNamesU(installed, database.destination) == 0);
    // The installed copy's log goes with the scope it was found in.
    if (scope == placement.loadedScope) {
        ThisRun.installedLog = placement.setAsideLog;
        ThisRun.installedLogLength = placement.setAsideLength;
    } else if (ThisRun.installedLog) {
        placement.setAsideLog = ThisRun.installedLog;
        placement.setAsideLength = ThisRun.installedLogLength;
        ThisRun.installedLog = nullptr;
    }
    placement.scope = scope;
    ShowChecks();
    if (!followsScope) return;
    if (scope == placement.loadedScope && installed[0])
        CopyText(folder, NameBufferSize, installed);
    else
        DefaultDestination(database, folder);
    // Runs ValidateDestination through the edit's change notification.
    SetWindowTextU(DestinationEdit, folder);
}

// The destination page's scope choice (setup/wizard/scope_choice.h).
#include "setup/wizard/scope_choice.h"

#include "format/text.h"
#include "setup/database/loader.h"
#include "setup/wizard/controls.h"

namespace {

bool Offered() { return Session->database->placement.offered == ScopeEither; }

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
    const uint8_t scope = buttonId == ScopeMachineButtonId ? ScopeMachine : ScopeUser;
    if (!Offered() || scope == database.placement.scope) return;
    // The folder follows the scope unless the user (or /D=, or the installed copy) gave another.
    char folder[PathBufferSize];
    DefaultDestination(database, folder);
    bool followsScope = lstrcmpiA(folder, database.destination) == 0;
    database.placement.scope = scope;
    ShowChecks();
    if (!followsScope) return;
    DefaultDestination(database, folder);
    // Runs ValidateDestination through the edit's change notification.
    SetWindowTextA(DestinationEdit, folder);
}

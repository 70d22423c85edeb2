// The destination page's choice of scope, for a product that offers either: "for all users"
// (only an administrator may choose it) or "just for me". The choice is the run's scope
// (database.placement.scope); the destination follows it while it is still the default one (or
// the installed copy's folder), and the installed copy's log is carried forward only into an
// install of the scope it was found in.
#pragma once
#include <stdint.h>

// Shows the two buttons, the run's scope checked, when the product offers either scope.
void ShowScopeChoice();
void HideScopeChoice();
// A click on ScopeMachineButtonId or ScopeUserButtonId.
void ChooseScope(int buttonId);

// The destination page's choice of scope, for a product that offers either: "for all users"
// (only an administrator may choose it) or "just for me". The choice is the run's scope
// (database.placement.scope); the destination follows it while it is still the default one.
#pragma once
#include <stdint.h>

// Shows the two buttons, the run's scope checked, when the product offers either scope.
void ShowScopeChoice();
void HideScopeChoice();
// A click on ScopeMachineButtonId or ScopeUserButtonId.
void ChooseScope(int buttonId);

// Placeholder for the wizard's finished page, so that the install run links.
#include "setup/state.h"

void ShowFinishedPage() {}

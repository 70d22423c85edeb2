// Placeholder for the install run until it lands: the ready page's Install goes straight to
// the finished page.
#include "setup/state.h"

void RunInstall() { ShowFinishedPage(); }

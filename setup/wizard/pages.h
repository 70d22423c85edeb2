// The wizard's pages: one dialog whose shared controls each page fills, shows and hides.
#pragma once
#include <stdint.h>

enum WizardPage : uint8_t {
    PageNone = 0,
    PageWelcome = 1,
    PageLicence = 2,
    PageDestination = 3,
    PageReady = 4,
    PageFinished = 5,
};

// The page on show; set by the Show...Page routines alone.
extern WizardPage ShownPage;

// Next from the ready page starts the install run and, when it went through, shows the
// finished page.
void ShowNextPage();
void ShowPreviousPage();
// The page after a finished install run: FinishText, read where the run left the records.
void ShowFinishedPage();

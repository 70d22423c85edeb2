// The wizard's pages: one dialog whose shared controls each page fills, shows and hides.
#pragma once
#include <stdint.h>

enum WizardPageValue : uint8_t {
    PageNone = 0,
    PageWelcome = 1,
    PageLicence = 2,
    PageDestination = 3,
    PageReady = 4,
    PageFinished = 5,
};

extern uint8_t WizardPage;

void ShowNextPage();
void ShowPreviousPage();
// ShowFinishedPage is declared in setup/state.h: the install run enters it.

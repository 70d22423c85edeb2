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
    PageInstalling = 6,  // the ready page while the install run works
};

// How often the install run's progress is shown, in ms.
constexpr uint32_t ProgressPeriod = 50;

// The page on show; set by the Show...Page routines alone.
extern WizardPage ShownPage;

// Next from the ready page starts the install run and, when it went through, shows the
// finished page.
void ShowNextPage();
void ShowPreviousPage();
// The page after a finished install run: FinishText (or what the run left out) and the box that
// offers the database's RunTarget when there is one.
void ShowFinishedPage();

// The progress bar's fill: ProgressDone of ProgressTotal bytes of the image are behind the
// run (nothing is filled while ProgressTotal is 0).
extern uint32_t ProgressDone, ProgressTotal;

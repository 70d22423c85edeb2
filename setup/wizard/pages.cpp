#include "setup/wizard/pages.h"

#include "platform/wide/wide.h"

#include "setup/install/install.h"
#include "setup/language/language.h"
#include "setup/wizard/controls.h"
#include "setup/wizard/scope_choice.h"

WizardPage ShownPage;
uint32_t ProgressDone, ProgressTotal;
static DWORD ProgressShownAt;

static void Show(HWND control) { ShowWindow(control, SW_SHOW); }
static void Hide(HWND control) { ShowWindow(control, SW_HIDE); }
static void SetText(HWND control, const char* text) { SetWindowTextU(control, text); }

static void ShowWelcomePage() {
    SetFormattedRunText(PageTitle, TextWelcomeTitle);
    SetFormattedRunText(PageSubtitle, TextWelcomeSubtitle);
    SetText(PageBody, RunProductTextOr(ProductTextWelcome, Session->database->welcomeText));
    SetRunText(PageHint, TextWelcomeHint);
    SetRunText(NextButton, TextNextButton);
    ShownPage = PageWelcome;
}

// The welcome page's controls as the template has them, then its texts.
static void ReturnToWelcomePage() {
    SetRunText(NextButton, TextNextButton);
    Show(PageBody);
    Show(PageHint);
    Show(BrandLabel);
    Hide(LicenceHint);
    Hide(AcceptText);
    Hide(LicenceBox);
    Hide(BackButton);
    ShowWelcomePage();
}

static void ShowDestinationPage() {
    SetFormattedRunText(PageSubtitle, TextDestinationSubtitle);
    SetRunText(PageTitle, TextDestinationTitle);
    // Setting the edit runs ValidateDestination, which sets NextButton's state.
    SetText(DestinationEdit, Session->database->destination);
    SetRunText(NextButton, TextNextButton);
    SetRunText(PageHint, TextDestinationHint);
    Show(PageHint);
    Show(DestinationText);
    Show(DestinationGroup);
    Show(DestinationEdit);
    Show(BrowseButton);
    ShowScopeChoice();
    Hide(LicenceHint);
    Hide(AcceptText);
    Hide(LicenceBox);
    Hide(PageBody);
    ShownPage = PageDestination;
}

static void ShowLicencePage() {
    Show(BackButton);
    Hide(BrandLabel);
    Hide(PageBody);
    const SetupDatabase& database = *Session->database;
    if (!database.licencePresent) {
        ShowDestinationPage();
        return;
    }
    SetFormattedRunText(PageSubtitle, TextLicenceSubtitle);
    SetRunText(PageTitle, TextLicenceTitle);
    SetRunText(NextButton, TextAgreeButton);
    SetText(LicenceBox, ShownLicence());
    Show(LicenceBox);
    Show(LicenceHint);
    Show(AcceptText);
    Hide(PageHint);
    SetFocus(LicenceBox);
    ShownPage = PageLicence;
}

static void ShowReadyPage() {
    SetRunText(PageTitle, TextReadyTitle);
    SetFormattedRunText(PageSubtitle, TextReadySubtitle);
    SetRunText(PageBody, TextReadyBody);
    SetRunText(PageHint, TextReadyHint);
    SetRunText(NextButton, TextInstallButton);
    Show(PageBody);
    ShownPage = PageReady;
    Hide(DestinationText);
    Hide(DestinationEdit);
    Hide(BrowseButton);
    Hide(DestinationGroup);
    HideScopeChoice();
}

void ShowFinishedPage() {
    // After a run that left something out, the page says so in place of the vendor's text.
    const char* shortfall = ThisRun.shortfall;
    SetFormattedRunText(PageSubtitle, shortfall ? TextIncompleteSubtitle : TextFinishedSubtitle);
    SetRunText(PageTitle, TextFinishedTitle);
    const DatabaseTail& tail = Session->database->tail;
    SetText(PageBody, shortfall ? shortfall : RunProductTextOr(ProductTextFinish, tail.finishText));
    SetRunText(PageHint, TextFinishedHint);
    // The program to offer: its box takes the hint's place, checked.
    if (*tail.runTarget) {
        SetFormattedRunText(RunBox, TextRunBox);
        SendMessageA(RunBox, BM_SETCHECK, BST_CHECKED, 0);
        Hide(PageHint);
        Show(RunBox);
    }
    SetRunText(CancelButton, TextFinishButton);
    Hide(BackButton);
    Hide(NextButton);
    ShownPage = PageFinished;
}

// Between two files, at most every ProgressPeriod ms: the file in the hint, the bar
// repainted, and the messages that came meanwhile handled, so the wizard keeps answering.
static void ShowProgress(const char* path, uint32_t done, uint32_t total) {
    DWORD now = GetTickCount();
    if (now - ProgressShownAt < ProgressPeriod) return;
    ProgressShownAt = now;
    ProgressDone = done;
    ProgressTotal = total;
    SetText(PageHint, path);
    InvalidateRect(ProgressBar, nullptr, FALSE);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

static void EnableButtons(BOOL enable) {
    EnableWindow(NextButton, enable);
    EnableWindow(BackButton, enable);
    EnableWindow(CancelButton, enable);
}

void ShowNextPage() {
    switch (ShownPage) {
    case PageNone: ShowWelcomePage(); return;
    case PageWelcome: ShowLicencePage(); return;
    case PageLicence: ShowDestinationPage(); return;
    case PageDestination: ShowReadyPage(); return;
    case PageReady: {
        // The run installs into all of the edit's text. When it could not use the folder it
        // has said so, and the wizard simply stays on the ready page.
        SetupDatabase& database = *Session->database;
        GetWindowTextU(DestinationEdit, database.destination, NameBufferSize);
        // While the run works, only the bar and the hint change: no button takes a click,
        // and PageInstalling turns away the close box and every command.
        ShownPage = PageInstalling;
        ProgressDone = 0;
        ProgressShownAt = 0;
        EnableButtons(FALSE);
        Show(ProgressBar);
        ThisRun.installProgress = ShowProgress;
        InstallOutcome outcome = RunInstall(database, database.destination);
        Hide(ProgressBar);
        EnableButtons(TRUE);
        ShownPage = PageReady;
        if (outcome == InstallOutcome::FolderRefused || outcome == InstallOutcome::NoRoom ||
            outcome == InstallOutcome::TextRefused)
            return;
        Session->exitCode = outcome == InstallOutcome::Done ? ExitSuccess : ExitFailed;
        ShowFinishedPage();
        return;
    }
    default: return;
    }
}

void ShowPreviousPage() {
    switch (ShownPage) {
    case PageLicence: ReturnToWelcomePage(); return;
    case PageDestination:
        Hide(DestinationText);
        Hide(DestinationEdit);
        Hide(BrowseButton);
        Hide(DestinationGroup);
        HideScopeChoice();
        // The destination page may have left it disabled for an invalid folder.
        EnableWindow(NextButton, TRUE);
        if (Session->database->licencePresent)
            ShowLicencePage();
        else
            ReturnToWelcomePage();
        return;
    case PageReady: ShowDestinationPage(); return;
    default: return;
    }
}

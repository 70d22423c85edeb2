#include "setup/wizard/pages.h"

#include "setup/state.h"
#include "setup/wizard/wizard.h"

uint8_t WizardPage;

static void Show(HWND control) { ShowWindow(control, SW_SHOW); }
static void Hide(HWND control) { ShowWindow(control, SW_HIDE); }
static void SetText(HWND control, const char* text) { SetWindowTextA(control, text); }
static void SetFormatted(HWND control, const char* format) {
    FormatWithProductName(format);
    SetWindowTextA(control, ScratchText);
}

static const char NextCaption[] = "Next >";

static void ShowWelcomePage() {
    SetFormatted(PageTitle, "Welcome to the %s Setup program");
    SetFormatted(PageSubtitle, "This program will install %s on your computer.");
    SetText(PageBody, WelcomeText);
    SetText(PageHint,
            "To continue installation, click 'Next'. To exit without installing, click 'Cancel'.");
    SetText(NextButton, NextCaption);
    WizardPage = PageWelcome;
}

// The welcome page's controls as the template has them, then its texts.
static void ReturnToWelcomePage() {
    SetText(NextButton, NextCaption);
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
    SetFormatted(PageSubtitle, "Choose the folder in which to install %s.");
    SetText(PageTitle, "Destination Location");
    // Setting the edit runs ValidateDestination, which sets NextButton's state.
    SetText(DestinationEdit, DestinationPath);
    SetText(NextButton, NextCaption);
    SetText(PageHint, "Click 'Next' to continue...");
    Show(PageHint);
    Show(DestinationText);
    Show(DestinationGroup);
    Show(DestinationEdit);
    Show(BrowseButton);
    Hide(LicenceHint);
    Hide(AcceptText);
    Hide(LicenceBox);
    Hide(PageBody);
    WizardPage = PageDestination;
}

static void ShowLicencePage() {
    Show(BackButton);
    Hide(BrandLabel);
    Hide(PageBody);
    if (!LicencePresent) {
        ShowDestinationPage();
        return;
    }
    SetFormatted(PageSubtitle, "Please review the licence terms before installing %s.");
    SetText(PageTitle, "License Agreement");
    SetText(NextButton, "I Agree");
    SetText(LicenceBox, LicenceText);
    Show(LicenceBox);
    Show(LicenceHint);
    Show(AcceptText);
    Hide(PageHint);
    SetFocus(LicenceBox);
    WizardPage = PageLicence;
}

static void ShowReadyPage() {
    SetText(PageTitle, "Start Installation");
    SetFormatted(PageSubtitle, "You are now ready to install %s.");
    SetText(PageBody, "It will take a little time.");
    SetText(PageHint,
            "Click the 'Install' to begin the installation or 'Back' to reenter the installation "
            "information.");
    SetText(NextButton, "Install");
    Show(PageBody);
    WizardPage = PageReady;
    Hide(DestinationText);
    Hide(DestinationEdit);
    Hide(BrowseButton);
    Hide(DestinationGroup);
}

void ShowFinishedPage() {
    SetFormatted(PageSubtitle, "%s has been successfully installed on your computer.");
    SetText(PageTitle, "Completing setup wizard");
    // FinishText is read through a copy: the cursor stays at it for the Finish handling.
    ByteReader finish = DatabaseCursor;
    SetText(PageBody, finish.String());
    SetText(PageHint, "Click 'Finish' to exit this installation.");
    SetText(CancelButton, "Finish");
    Hide(BackButton);
    Hide(NextButton);
    WizardPage = PageFinished;
}

void ShowNextPage() {
    switch (WizardPage) {
    case PageNone: ShowWelcomePage(); return;
    case PageWelcome: ShowLicencePage(); return;
    case PageLicence: ShowDestinationPage(); return;
    case PageDestination: ShowReadyPage(); return;
    case PageReady:
        // The run enters the finished page itself; when it could not use the folder it has
        // said so and the wizard simply stays on the ready page.
        RunInstall();
        return;
    default: return;
    }
}

void ShowPreviousPage() {
    switch (WizardPage) {
    case PageLicence: ReturnToWelcomePage(); return;
    case PageDestination:
        Hide(DestinationText);
        Hide(DestinationEdit);
        Hide(BrowseButton);
        Hide(DestinationGroup);
        // The destination page may have left it disabled for an invalid folder.
        EnableWindow(NextButton, TRUE);
        if (LicencePresent)
            ShowLicencePage();
        else
            ReturnToWelcomePage();
        return;
    case PageReady: ShowDestinationPage(); return;
    default: return;
    }
}

// Identifiers of setup.exe's resources and of the wizard's controls. One list for the .rc files
// (the resource compiler reads this header too, so it holds #define lines only), the program
// and the end-to-end tests, which read these lines to find the controls.
#ifndef TARVEX_RESOURCE_IDS_H
#define TARVEX_RESOURCE_IDS_H

// Resources (all of them number 1 of their type).
#define SplashBitmapId 1
#define SetupIconId 1
#define UninstallerFileId 1
#define WizardDialogId 1
#define ProgramManifestId 1

// The splash window's size in pixels, which BITMAP 1 must have.
#define SplashWidth 243
#define SplashHeight 106

// Controls of the wizard dialog.
#define BrandLabelId 1
#define PageTitleId 2
#define PageSubtitleId 3
#define PageBodyId 4
#define PageHintId 5
#define LicenceHintId 6
#define AcceptTextId 7
#define DestinationTextId 8
#define ProgressBarId 9
#define CancelButtonId 15
#define NextButtonId 16
#define BackButtonId 17
#define DestinationGroupId 18
#define BrowseButtonId 19
#define LicenceBoxId 20
#define DestinationEditId 21
#define RunBoxId 22
#define ScopeMachineButtonId 23
#define ScopeUserButtonId 24

#endif

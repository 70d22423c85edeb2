// The wizard dialog: its procedure, its window and the handles of its controls.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

// Control identifiers of DIALOG 1 (resources/wizard.rc).
enum WizardControlId : int {
    BrandLabelId = 1,
    PageTitleId = 2,
    PageSubtitleId = 3,
    PageBodyId = 4,
    PageHintId = 5,
    LicenceHintId = 6,
    AcceptTextId = 7,
    DestinationTextId = 8,
    CancelButtonId = 15,
    NextButtonId = 16,
    BackButtonId = 17,
    DestinationGroupId = 18,
    BrowseButtonId = 19,
    LicenceBoxId = 20,
    DestinationEditId = 21,
};

extern HWND WizardWindow;
extern HFONT TitleFont;
// DestinationEdit lives in setup/state.h: the install run reads it too.
extern HWND BrandLabel, PageTitle, PageSubtitle, PageBody, PageHint, LicenceHint, AcceptText,
    DestinationText, CancelButton, NextButton, BackButton, DestinationGroup, BrowseButton,
    LicenceBox;

extern const char ExitConfirmationText[];
extern const char ExitConfirmationCaption[];

INT_PTR CALLBACK WizardDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Formats `format` (one %s) with ProductName into ScratchText. A name too long for the
// buffer is cut so that the whole text still fits.
void FormatWithProductName(const char* format);

// Host tests open the wizard many times in one process.
void ResetWizardState();

// The wizard dialog: its procedure, its window and the handles of its controls.
#pragma once
#include <stdint.h>

#include "platform/platform.h"
#include "resources/resource_ids.h"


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

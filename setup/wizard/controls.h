// The open wizard's shared state: the session it was opened with, its window and the handles
// of its controls. The dialog procedure (wizard.cpp) sets them; the pages and the destination
// entry read them.
#pragma once
#include <stdint.h>

#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "setup/state.h"

// What the shell hands the wizard through DialogBoxParamA's parameter, and what it gets back.
struct WizardSession {
    // The loaded database. The wizard keeps its destination in step with the destination
    // edit, and hands the whole database to the install run.
    SetupDatabase* database = nullptr;
    // Set when the wizard was finished and the database asks for a restart.
    bool restartRequested = false;
    // How the wizard ended (ExitCode): ExitCancelled after Cancel and Yes; after the install
    // run ExitSuccess, or ExitFailed when the run left something out. A wizard that never
    // ended by either (it could not be shown) leaves ExitFailed.
    uint32_t exitCode = ExitFailed;
};

// The open wizard's session: the WM_INITDIALOG parameter, kept until the next WM_INITDIALOG.
extern WizardSession* Session;

extern HWND WizardWindow;
extern HFONT TitleFont;
extern HWND BrandLabel, PageTitle, PageSubtitle, PageBody, PageHint, LicenceHint, AcceptText,
    DestinationText, CancelButton, NextButton, BackButton, DestinationGroup, BrowseButton,
    LicenceBox, DestinationEdit, ProgressBar, RunBox;

// Formats `format` (UTF-8, one %s) with the product's name as the run shows it into
// ThisRun.scratchText. A name too long for the buffer is cut so that the whole text still fits.
void FormatWithProductName(const char* format);

// A control's text: the run's text of `id` (setup/language/language.h), or that text
// formatted with the product's name.
void SetRunText(HWND control, uint16_t id);
// The licence as the run shows it: the run's language's, else the database's own.
const char* ShownLicence();
void SetFormattedRunText(HWND control, uint16_t id);


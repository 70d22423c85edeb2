#include "setup/wizard/controls.h"

#include "format/unicode_texts.h"
#include "platform/wide/wide.h"
#include "setup/language/language.h"

WizardSession* Session;
HWND WizardWindow;
HFONT TitleFont;
HWND BrandLabel, PageTitle, PageSubtitle, PageBody, PageHint, LicenceHint, AcceptText,
    DestinationText, CancelButton, NextButton, BackButton, DestinationGroup, BrowseButton,
    LicenceBox, DestinationEdit, ProgressBar, RunBox;

void FormatWithProductName(const char* format) {
    // wsprintfA knows no bound of its own: the name is cut first so that the format's other
    // characters and the name together stay within PathBufferSize - 1 UTF-16 units, which
    // ThisRun.scratchText holds in UTF-8 whatever the script. Both are UTF-8: the name is cut
    // at a character's end, counted in UTF-16 units as Windows counts the text.
    char name[NameBufferSize];
    int room = int(PathBufferSize) - 1 - (int(Utf16Length(format)) - 2);
    if (room < 0) room = 0;
    const char* productName = RunProductTextOr(ProductTextName, Session->database->productName);
    name[0] = 0;
    AppendNameWithin(name, productName ? productName : "", size_t(room));
    wsprintfA(ThisRun.scratchText, format, name);
}

void SetRunText(HWND control, uint16_t id) { SetWindowTextU(control, RunTextUtf8(id)); }

const char* ShownLicence() { return RunProductTextOr(ProductTextLicence, Session->database->licenceText); }

void SetFormattedRunText(HWND control, uint16_t id) {
    FormatWithProductName(RunTextUtf8(id));
    SetWindowTextU(control, ThisRun.scratchText);
}

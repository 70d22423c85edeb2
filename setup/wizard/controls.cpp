#include "setup/wizard/controls.h"

#include "format/unicode_texts.h"

WizardSession* Session;
HWND WizardWindow;
HFONT TitleFont;
HWND BrandLabel, PageTitle, PageSubtitle, PageBody, PageHint, LicenceHint, AcceptText,
    DestinationText, CancelButton, NextButton, BackButton, DestinationGroup, BrowseButton,
    LicenceBox, DestinationEdit, ProgressBar, RunBox;

void FormatWithProductName(const char* format) {
    // wsprintfA knows no bound of its own: the name is cut first so that the format's other
    // characters and the name together stay within ThisRun.scratchText.
    // The name is UTF-8: it is cut at a character's end, counted in UTF-16 units as Windows
    // counts the text.
    char name[NameBufferSize];
    int room = int(PathBufferSize) - 1 - (lstrlenA(format) - 2);
    if (room < 0) room = 0;
    const char* productName = Session->database->productName;
    name[0] = 0;
    AppendNameWithin(name, productName ? productName : "", size_t(room));
    wsprintfA(ThisRun.scratchText, format, name);
}

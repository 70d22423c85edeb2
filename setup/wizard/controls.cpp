#include "setup/wizard/controls.h"

WizardSession* Session;
HWND WizardWindow;
HFONT TitleFont;
HWND BrandLabel, PageTitle, PageSubtitle, PageBody, PageHint, LicenceHint, AcceptText,
    DestinationText, CancelButton, NextButton, BackButton, DestinationGroup, BrowseButton,
    LicenceBox, DestinationEdit, ProgressBar, RunBox;

void FormatWithProductName(const char* format) {
    // wsprintfA knows no bound of its own: the name is cut first so that the format's other
    // characters and the name together stay within ThisRun.scratchText.
    char name[PathBufferSize];
    int room = int(PathBufferSize) - 1 - (lstrlenA(format) - 2);
    if (room < 0) room = 0;
    const char* productName = Session->database->productName;
    lstrcpynA(name, productName ? productName : "", room + 1);
    wsprintfA(ThisRun.scratchText, format, name);
}

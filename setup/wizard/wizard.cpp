#include "setup/wizard/wizard.h"

#include "platform/wide/shell_link.h"
#include "platform/wide/wide.h"

#include "setup/install/install.h"
#include "setup/language/language.h"
#include "setup/wizard/destination.h"
#include "setup/wizard/pages.h"
#include "setup/wizard/scope_choice.h"
#ifdef _WIN32
#include <shellapi.h>
#endif


// The handles kept at initialisation (PageTitle is looked up first, for its font), in one
// table so that the lookup is one loop.
static HWND* const ControlSlots[] = {
    &BrandLabel,  &PageSubtitle, &PageBody,         &PageHint,     &LicenceHint,
    &AcceptText,  &DestinationText, &CancelButton,  &NextButton,   &BackButton,
    &DestinationGroup, &BrowseButton, &LicenceBox,  &DestinationEdit, &ProgressBar, &RunBox,
};
static const uint8_t ControlIds[] = {
    BrandLabelId, PageSubtitleId, PageBodyId,        PageHintId,     LicenceHintId,
    AcceptTextId, DestinationTextId, CancelButtonId, NextButtonId,   BackButtonId,
    DestinationGroupId, BrowseButtonId, LicenceBoxId, DestinationEditId, ProgressBarId, RunBoxId,
};
static_assert(sizeof ControlSlots / sizeof ControlSlots[0] == sizeof ControlIds,
              "one identifier per kept handle");

// The texts the dialog template gives its controls, in the chosen language.
static void SetTemplateTexts(HWND dialog) {
    static const struct {
        uint8_t control;
        uint8_t text;
    } Texts[] = {
        {BackButtonId, TextBackButton},          {CancelButtonId, TextCancelButton},
        {LicenceHintId, TextLicenceHint},        {DestinationGroupId, TextDestinationGroup},
        {BrowseButtonId, TextBrowseButton},      {ScopeMachineButtonId, TextScopeMachine},
        {ScopeUserButtonId, TextScopeUser},
    };
    for (const auto& entry : Texts) SetRunText(GetDlgItem(dialog, entry.control), entry.text);
}

// Every dialog starts from the welcome page, with nothing of an earlier one's run shown.
static void InitialiseWizard(HWND dialog, WizardSession* session) {
    Session = session;
    ShownPage = PageNone;
    ProgressDone = ProgressTotal = 0;
    WizardWindow = dialog;
    SetWindowTextU(dialog, RunProductTextOr(ProductTextTitle, session->database->windowTitle));
    // DEFAULT_CHARSET: the system maps the face to the script of the chosen language's titles.
    TitleFont = CreateFontA(16, 7, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    PageTitle = GetDlgItem(dialog, PageTitleId);
    SendMessageA(PageTitle, WM_SETFONT, WPARAM(TitleFont), 0);
    for (unsigned i = 0; i < sizeof ControlIds; ++i)
        *ControlSlots[i] = GetDlgItem(dialog, ControlIds[i]);
    SetFormattedRunText(AcceptText, TextLicenceAccept);
    SetFormattedRunText(DestinationText, TextDestinationText);
    if (RunLanguageChosen()) SetTemplateTexts(dialog);
    ShowNextPage();
}

// Cancel on pages 1 to 4 asks first; Finish ends at once and passes on the restart wish.
static void CancelOrFinish() {
    if (ShownPage == PageInstalling) return;
    if (ShownPage == PageFinished) {
        // The run target is relative to the install folder, which the run left the current one.
        const char* runTarget = Session->database->tail.runTarget;
        if (*runTarget && SendMessageA(RunBox, BM_GETCHECK, 0, 0) == BST_CHECKED)
            ShellOpenU(WizardWindow, runTarget);
        if (RestartWanted(*Session->database)) Session->restartRequested = true;
        EndDialog(WizardWindow, 0);
        return;
    }
    if (MessageBoxU(WizardWindow, RunTextUtf8(TextExitQuestion), RunTextUtf8(TextExitCaption),
                    MB_YESNO | MB_ICONWARNING) == IDYES) {
        Session->exitCode = ExitCancelled;
        EndDialog(WizardWindow, 0);
    }
}

static void HandleCommand(WPARAM wParam) {
    switch (LOWORD(wParam)) {
    case CancelButtonId: CancelOrFinish(); return;
    case NextButtonId: ShowNextPage(); return;
    case BackButtonId: ShowPreviousPage(); return;
    case BrowseButtonId: BrowseForDestination(); return;
    case ScopeMachineButtonId:
    case ScopeUserButtonId: ChooseScope(LOWORD(wParam)); return;
    case LicenceBoxId:
        // The licence can be read, scrolled and copied, but every edit is undone at once.
        if (HIWORD(wParam) == EN_CHANGE) SetWindowTextU(LicenceBox, ShownLicence());
        return;
    case DestinationEditId:
        if (HIWORD(wParam) == EN_CHANGE) ValidateDestination();
        return;
    default:
        // IDOK (Enter with no button focused) and IDCANCEL (Esc) do nothing.
        return;
    }
}

INT_PTR CALLBACK WizardDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitialiseWizard(dialog, reinterpret_cast<WizardSession*>(lParam));
        return FALSE;  // the pages place the focus themselves
    case WM_COMMAND:
        HandleCommand(wParam);
        return FALSE;
    case WM_CLOSE:
        CancelOrFinish();
        return FALSE;
    case WM_DRAWITEM: {
        // The progress bar: the part behind the run in the highlight colour, the rest in the
        // window colour (system colours given as brushes by their index and one).
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        RECT done = item->rcItem;
        done.right = MulDiv(done.right, int(ProgressDone), int(ProgressTotal));
        FillRect(item->hDC, &item->rcItem, HBRUSH(COLOR_WINDOW + 1));
        FillRect(item->hDC, &done, HBRUSH(COLOR_HIGHLIGHT + 1));
        return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
        int id = GetDlgCtrlID(HWND(lParam));
        if (id == PageTitleId || id == PageSubtitleId)
            return INT_PTR(GetStockObject(WHITE_BRUSH));
        return FALSE;
    }
    default:
        return FALSE;
    }
}

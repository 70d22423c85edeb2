// The dialog procedure: initialisation, the banner colours, and how the wizard ends.
#include "tests/unit/support/wizard_fixture.h"

namespace {

// Checks the wizard's dialog procedure against a simulated window system, from WM_INITDIALOG to
// the end of the dialog. A test first prepares the finish text where it matters, then calls Open()
// and moves on with Next(), Back() and Cancel(), which report whether the click was taken. Results
// are read back from the wizard's globals such as ShownPage, from the shared session, and from
// what the simulation recorded: fonts, message boxes and the dialog's end. The parameterised
// WizardEnd cases cover leaving from different pages.
TEST_F(WizardTest, InitialisationSetsCaptionTitleFontAndWelcomePage) {
    Open();
    EXPECT_EQ(WizardWindow, dialog);
    EXPECT_EQ(sim::Text(dialog), "Demo Setup");
    ASSERT_EQ(sim::Fonts().size(), 1u);
    const sim::FontRequest& f = sim::Fonts()[0];
    EXPECT_EQ(std::vector<int>({f.height, f.width, f.escapement, f.orientation, f.weight}),
              std::vector<int>({16, 7, 0, 0, 700}));
    // DEFAULT_CHARSET: the face is mapped to the script of the titles' language.
    EXPECT_EQ(std::vector<unsigned>({f.italic, f.underline, f.strikeOut, f.charSet, f.outPrecision,
                                     f.clipPrecision, f.quality, f.pitchAndFamily}),
              std::vector<unsigned>({0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0}));
    EXPECT_EQ(f.face, "Arial");
    EXPECT_EQ(sim::Font(C(PageTitleId)), TitleFont);
    EXPECT_EQ(sim::Font(C(PageSubtitleId)), nullptr);
    EXPECT_EQ(ShownPage, PageWelcome);
    EXPECT_EQ(DestinationEdit, C(DestinationEditId));
    EXPECT_EQ(NextButton, C(NextButtonId));
    EXPECT_EQ(sim::Focus(), nullptr);
}

TEST_F(WizardTest, InitDialogReturnsFalse) {
    Open();
    // Open() has already initialised the dialog; the message is sent again to read its return
    // value. FALSE tells Windows not to set the default focus itself.
    EXPECT_EQ(sim::SendToDialog(dialog, WM_INITDIALOG, 0, LPARAM(&session)), FALSE);
}

TEST_F(WizardTest, OnlyTitleAndSubtitleArePaintedOnWhite) {
    Open();
    HWND white = HWND(GetStockObject(WHITE_BRUSH));
    for (HWND w = FindWindowExA(dialog, nullptr, nullptr, nullptr); w;
         w = FindWindowExA(dialog, w, nullptr, nullptr)) {
        int id = GetDlgCtrlID(w);
        // Each child gets the static-colour message, buttons and edits included, so a brush
        // returned for the wrong control shows up. 0 leaves the colours to Windows.
        INT_PTR brush = sim::SendToDialog(dialog, WM_CTLCOLORSTATIC, 0, LPARAM(w));
        EXPECT_EQ(brush, (id == PageTitleId || id == PageSubtitleId) ? INT_PTR(white) : 0) << id;
    }
}

struct EndCase {
    const char* name;
    int steps;         // Next clicks before ending
    bool viaClose;     // close box instead of Cancel/Finish
    int answer;        // queued ExitConfirmation answer, 0 for none expected
    int rebootFlag;    // -1: FinishText is the last byte of the image
    bool ended;
    bool restart;
};

class WizardEnd : public WizardTest, public ::testing::WithParamInterface<EndCase> {};

// With the licence page present, 1 step reaches the licence, 2 the destination, 3 the ready page
// and 4 the finished page, where the Cancel button serves as Finish.
TEST_P(WizardEnd, CancelAsksFinishDoesNot) {
    const EndCase& c = GetParam();
    SetFinish("All done.", c.rebootFlag);
    Open();
    for (int i = 0; i < c.steps; ++i) ASSERT_TRUE(Next());
    const int page = ShownPage;
    const std::string title = Text(PageTitleId);
    // The answer must be queued before the click, because the question is put and answered while
    // the click is being handled.
    if (c.answer) sim::QueueAnswer(c.answer);
    if (c.viaClose) {
        sim::Close(dialog);
    } else {
        ASSERT_TRUE(Cancel());
    }
    EXPECT_EQ(sim::DialogEnded(dialog), c.ended);
    if (c.ended) {
        // Cancelling and finishing both give 0, so a wanted restart can be told from
        // session.restartRequested but not from the result.
        EXPECT_EQ(sim::DialogResult(dialog), 0);
    }
    EXPECT_EQ(session.restartRequested, c.restart);
    if (page == PageFinished) {
        EXPECT_TRUE(sim::Boxes().empty());
    } else {
        ASSERT_EQ(sim::Boxes().size(), 1u);
        const sim::ShownBox& box = sim::Boxes()[0];
        EXPECT_EQ(box.text,
                  "Setup is not complete.\r\nYou may run the setup program at later time to "
                  "complete the operations.\r\nAre you sure want to quit the setup?");
        EXPECT_EQ(box.caption, "Exit Setup");
        EXPECT_EQ(box.type, unsigned(MB_YESNO | MB_ICONWARNING));
        EXPECT_TRUE(box.owned);
    }
    if (!c.ended) {
        EXPECT_EQ(ShownPage, page);
        EXPECT_EQ(Text(PageTitleId), title);
    }
}

// The cancel cases carry reboot flag 1 and still expect no restart, so the flag counts on the
// finished page alone. There 1 asks for a restart, while 0, 2 and a missing flag do not.
INSTANTIATE_TEST_SUITE_P(
    Ends, WizardEnd,
    ::testing::Values(
        EndCase{"CancelWelcomeNo", 0, false, IDNO, 1, false, 0},
        EndCase{"CancelWelcomeYes", 0, false, IDYES, 1, true, 0},
        EndCase{"CancelLicenceNo", 1, false, IDNO, 1, false, 0},
        EndCase{"CancelDestinationYes", 2, false, IDYES, 1, true, 0},
        EndCase{"CancelReadyNo", 3, false, IDNO, 1, false, 0},
        EndCase{"CancelReadyYes", 3, false, IDYES, 1, true, 0},
        EndCase{"CloseWelcomeNo", 0, true, IDNO, 1, false, 0},
        EndCase{"CloseReadyYes", 3, true, IDYES, 1, true, 0},
        EndCase{"FinishRebootFlag0", 4, false, 0, 0, true, 0},
        EndCase{"FinishRebootFlag1", 4, false, 0, 1, true, 1},
        EndCase{"FinishRebootFlag2", 4, false, 0, 2, true, 0},
        EndCase{"FinishNoRebootFlagInImage", 4, false, 0, -1, true, 0},
        EndCase{"CloseFinishedRebootFlag1", 4, true, 0, 1, true, 1},
        EndCase{"CloseFinishedRebootFlag0", 4, true, 0, 0, true, 0}),
    [](const ::testing::TestParamInfo<EndCase>& end) { return std::string(end.param.name); });

TEST_F(WizardTest, EscAndEnterWithoutAButtonDoNothing) {
    Open();
    for (int steps = 0; steps < 5; ++steps) {
        if (steps) {
            ASSERT_TRUE(Next());
        }
        const int page = ShownPage;
        // Windows turns Esc into IDCANCEL and Enter into IDOK. Neither may act as a button on any
        // of the five pages, nor raise the exit question.
        sim::Command(dialog, IDCANCEL);
        sim::Command(dialog, IDOK);
        EXPECT_FALSE(sim::DialogEnded(dialog));
        EXPECT_EQ(ShownPage, page);
        EXPECT_TRUE(sim::Boxes().empty());
    }
}

TEST_F(WizardTest, HiddenButtonsCannotBeClicked) {
    Open();
    EXPECT_FALSE(Back());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Next());
    EXPECT_FALSE(sim::Click(dialog, NextButtonId));
    EXPECT_FALSE(Back());
    EXPECT_EQ(ShownPage, PageFinished);
}

TEST_F(WizardTest, ShellOpensItModallyAndGetsZero) {
    // DialogBoxParamA returns when the dialog has ended, so the clicks have to come from a driver
    // that runs inside the call.
    sim::SetModalDriver([](HWND d) {
        // Three clicks go from welcome over licence and destination to ready; the fourth, which
        // would install, is replaced by the direct call.
        for (int i = 0; i < 3; ++i) sim::Click(d, NextButtonId);
        ShowFinishedPage();  // as the install run ends
        sim::Click(d, CancelButtonId);
    });
    SetFinish("Done", 1);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(1), nullptr, WizardDialogProc, LPARAM(&session)), 0);
    EXPECT_TRUE(session.restartRequested);
}

}  // namespace

// The page sequence: which controls each page shows however it is reached, the page texts,
// the licence box, and the folder kept across pages.
#include "tests/unit/support/wizard_fixture.h"

namespace {

// The controls a page may show or hide, and for each page the ones it shows.
const int PageControls[] = {BrandLabelId,      PageTitleId,       PageSubtitleId, PageBodyId,
                            PageHintId,        LicenceHintId,     LicenceBoxId,   AcceptTextId,
                            DestinationTextId, DestinationGroupId, DestinationEditId,
                            BrowseButtonId,    CancelButtonId,    NextButtonId,   BackButtonId};
// Indexed by page number, which starts at 1, hence the empty first entry. The numbers are control
// ids, in free order because Expected() sorts them.
const char* const ShownOn[] = {
    "",
    /* welcome     */ "1 2 3 4 5 15 16",
    /* licence     */ "2 3 6 20 7 15 16 17",
    /* destination */ "2 3 5 8 18 21 19 15 16 17",
    /* ready       */ "2 3 4 5 15 16 17",
    /* finished    */ "2 3 4 5 15",
};

struct Walk {
    const char* name;
    // False empties the licence text, and the wizard then leaves out page 2 in both directions.
    bool licence;
    const char* steps;  // N next, B back
    // One entry longer than steps: "NNN" without a licence goes with {1, 3, 4, 5}.
    std::vector<int> pages;  // ShownPage after opening and after each step
};

class WizardPages : public WizardTest, public ::testing::WithParamInterface<Walk> {
protected:
    // Lists the visible controls in the order of PageControls, not by number, so that the string
    // can be compared with Expected().
    std::string ShownIds() const {
        std::string ids;
        for (int id : PageControls)
            if (Shown(id)) ids += (ids.empty() ? "" : " ") + std::to_string(id);
        return ids;
    }
    // Brings a ShownOn entry into the order of PageControls. An id that is missing from
    // PageControls is dropped without a word, so a new control has to be added to both tables.
    static std::string Expected(int page) {
        std::istringstream in(ShownOn[page]);
        std::vector<int> want;
        for (int id; in >> id;) want.push_back(id);
        std::string ids;
        for (int id : PageControls)
            if (std::find(want.begin(), want.end(), id) != want.end())
                ids += (ids.empty() ? "" : " ") + std::to_string(id);
        return ids;
    }
    void ExpectPage(int page, const std::string& where) {
        // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
        // step; `where` tells the failures apart.
        ASSERT_EQ(ShownPage, page) << where;
        EXPECT_EQ(ShownIds(), Expected(page)) << where;
        // The destination page is excepted because Next depends there on the folder in the edit.
        EXPECT_TRUE(Enabled(NextButtonId) || page == PageDestination) << where;
        // The three decorations are never touched.
        for (HWND w = FindWindowExA(dialog, nullptr, "Static", nullptr); w;
             w = FindWindowExA(dialog, w, "Static", nullptr))
            if (GetDlgCtrlID(w) == -1) {
                // The decorations share the id -1 and cannot be looked up by it, hence the walk
                // over the Static children.
                EXPECT_TRUE(sim::Shown(w)) << where;
            }
    }
};

TEST_P(WizardPages, ShowsExactlyThePageControls) {
    const Walk& walk = GetParam();
    // Must precede Open(), so that the wizard starts without a licence.
    if (!walk.licence) SetLicence("");
    Open();
    ExpectPage(walk.pages[0], "at start");
    std::string done;
    for (size_t i = 0; walk.steps[i]; ++i) {
        // Collects the path so far, so a failure reads like "after NBN".
        done += walk.steps[i];
        ASSERT_TRUE(walk.steps[i] == 'N' ? Next() : Back()) << done;
        // pages[0] is the page after opening, so step i leads to pages[i + 1]. In "NBNN..." the B
        // is step 1 and leads to pages[2], the welcome page.
        ExpectPage(walk.pages[i + 1], "after " + done);
    }
}

// Going back matters as much as going on: a page reached from a later one must hide what that page
// showed. Without a licence, Back on the destination page leads straight to welcome.
INSTANTIATE_TEST_SUITE_P(
    Walks, WizardPages,
    ::testing::Values(
        Walk{"ForwardWithLicence", true, "NNNN", {1, 2, 3, 4, 5}},
        Walk{"ForwardWithoutLicence", false, "NNN", {1, 3, 4, 5}},
        Walk{"BackEveryStepWithLicence", true, "NBNNBBNNNBNN", {1, 2, 1, 2, 3, 2, 1, 2, 3, 4, 3, 4, 5}},
        Walk{"BackEveryStepWithoutLicence", false, "NBNNBBNN", {1, 3, 1, 3, 4, 3, 1, 3, 4}},
        Walk{"ReadyBackToDestinationThenOn", true, "NNNBN", {1, 2, 3, 4, 3, 4}}),
    [](const ::testing::TestParamInfo<Walk>& walk) { return std::string(walk.param.name); });

TEST_F(WizardTest, PageTexts) {
    database.productName = "Demo";
    database.welcomeText = "Hello %s";  // shown as stored
    // The %s must come out unchanged here too: the product's own texts are not used as format
    // strings, unlike the titles that take the name.
    SetFinish("Thanks %s", 0);
    Open();
    struct Want {
        int page;
        std::vector<std::pair<int, std::string>> texts;
    };
    const std::vector<Want> pages = {
        {PageWelcome,
         {{PageTitleId, "Welcome to the Demo Setup program"},
          {PageSubtitleId, "This program will install Demo on your computer."},
          {PageBodyId, "Hello %s"},
          {PageHintId,
           "To continue installation, click 'Next'. To exit without installing, click 'Cancel'."},
          {NextButtonId, "Next >"},
          {CancelButtonId, "Cancel"}}},
        {PageLicence,
         {{PageTitleId, "License Agreement"},
          {PageSubtitleId, "Please review the licence terms before installing Demo."},
          {LicenceBoxId, "Licence terms"},
          {LicenceHintId, "Press Page Down to see the rest of the agreement."},
          {AcceptTextId,
           "If you accept all the terms of the agreement, click 'I Agree' to continue. You must "
           "accept the agreement to install Demo."},
          {NextButtonId, "I Agree"},
          {BackButtonId, "< Back"}}},
        {PageDestination,
         {{PageTitleId, "Destination Location"},
          {PageSubtitleId, "Choose the folder in which to install Demo."},
          {DestinationTextId,
           "Setup will install Demo in the following folder.\r\nTo install in a different "
           "folder, click 'Browse' and select another folder."},
          {DestinationGroupId, "Destination Folder"},
          {DestinationEditId, "C:\\Program Files\\Demo"},
          {BrowseButtonId, "Browse..."},
          {PageHintId, "Click 'Next' to continue..."},
          {NextButtonId, "Next >"}}},
        {PageReady,
         {{PageTitleId, "Start Installation"},
          {PageSubtitleId, "You are now ready to install Demo."},
          {PageBodyId, "It will take a little time."},
          {PageHintId,
           "Click the 'Install' to begin the installation or 'Back' to reenter the installation "
           "information."},
          {NextButtonId, "Install"}}},
        {PageFinished,
         {{PageTitleId, "Completing setup wizard"},
          {PageSubtitleId, "Demo has been successfully installed on your computer."},
          {PageBodyId, "Thanks %s"},
          {PageHintId, "Click 'Finish' to exit this installation."},
          {CancelButtonId, "Finish"}}},
    };
    for (const Want& want : pages) {
        if (want.page != PageWelcome) {
            ASSERT_TRUE(Next());
        }
        ASSERT_EQ(ShownPage, want.page);
        // Text is read whether or not the control is visible; visibility is the business of
        // ShowsExactlyThePageControls.
        for (const auto& [id, text] : want.texts) EXPECT_EQ(Text(id), text) << "page " << want.page << " control " << id;
    }
    EXPECT_EQ(Text(BrandLabelId), "Tarvex");
}

TEST_F(WizardTest, NextCaptionComesBackWhenReturningToEarlierPages) {
    Open();
    Next();
    Next();
    Back();  // licence
    // The pages share one Next button, so each has to set its caption again when it is reached by
    // Back.
    EXPECT_EQ(Text(NextButtonId), "I Agree");
    Back();  // welcome
    EXPECT_EQ(Text(NextButtonId), "Next >");
    EXPECT_EQ(Text(PageTitleId), "Welcome to the Demo Setup program");
    EXPECT_EQ(Text(PageBodyId), "Welcome text");
}

TEST_F(WizardTest, OnlyTheLicencePageTakesTheFocus) {
    Open();
    EXPECT_EQ(sim::Focus(), nullptr);
    Next();
    EXPECT_EQ(sim::Focus(), C(LicenceBoxId));
    // Clears the focus the licence page took. Were it left, a later page that set no focus could
    // not be told from one that did.
    SetFocus(nullptr);
    Next();
    Next();
    // From ready back to destination, so both are covered, the latter from either side.
    Back();
    EXPECT_EQ(sim::Focus(), nullptr);
}

TEST_F(WizardTest, LicenceEditsAreUndoneAtOnce) {
    Open();
    Next();
    // Each string is the box's whole content after an edit: a character added, everything deleted,
    // and other text put in its place.
    for (const char* typed : {"Licence termsX", "", "pasted text"}) {
        sim::Type(dialog, LicenceBoxId, typed);
        EXPECT_EQ(Text(LicenceBoxId), "Licence terms") << typed;
    }
    EXPECT_EQ(ShownPage, PageLicence);
}

TEST_F(WizardTest, TypedFolderSurvivesBackAndNext) {
    Open();
    Next();
    Next();
    sim::Type(dialog, DestinationEditId, "C:\\Other");
    // The first round trip goes over the licence page, the second over the ready page, so the
    // folder is kept when leaving in either direction.
    Back();
    Next();
    EXPECT_EQ(Text(DestinationEditId), "C:\\Other");
    Next();
    Back();
    EXPECT_EQ(Text(DestinationEditId), "C:\\Other");
    EXPECT_STREQ(database.destination, "C:\\Other");
}

TEST_F(WizardTest, BackFromAnInvalidFolderEnablesNextAndReturningChecksAgain) {
    for (bool licence : {true, false}) {
        // The framework runs SetUp once per test, so the second round calls it to start with a
        // fresh wizard and database.
        SetUp();
        if (!licence) SetLicence("");
        Open();
        Next();
        // Without a licence the first Next already reaches the destination page.
        if (licence) Next();
        sim::Type(dialog, DestinationEditId, "");
        EXPECT_FALSE(Enabled(NextButtonId));
        Back();
        // Next is disabled for the empty folder, but the same button serves the earlier page,
        // where it has to work again.
        EXPECT_TRUE(Enabled(NextButtonId)) << licence;
        EXPECT_EQ(Text(NextButtonId), licence ? "I Agree" : "Next >");
        // The empty folder was kept, so entering the page has to check it anew and disable Next
        // without any typing.
        Next();
        EXPECT_EQ(ShownPage, PageDestination);
        EXPECT_FALSE(Enabled(NextButtonId));
    }
}

// A name longer than the database allows is cut so that every text fits its buffer; the
// simulated wsprintfA writes whatever it is given, so an overrun would show under ASan.
TEST_F(WizardTest, OverlongProductNameIsCutToFit) {
    std::string name(1000, 'N');
    database.productName = name.c_str();
    Open();
    Next();
    Next();
    Next();
    Next();
    // One less than the buffer size leaves room for the terminating zero: each text fills its
    // buffer exactly.
    for (int id : {PageSubtitleId, AcceptTextId, DestinationTextId})
        EXPECT_EQ(Text(id).size(), PathBufferSize - 1) << id;
    const std::string suffix = " has been successfully installed on your computer.";
    std::string subtitle = Text(PageSubtitleId);
    // The characters cut off come from the name, so the words after it are still complete.
    EXPECT_EQ(subtitle.substr(subtitle.size() - suffix.size()), suffix);
}

TEST_F(WizardTest, LongestAllowedNameIsKeptWhole) {
    // The destination text has 19 characters before the name and 102 after it; with 138 for the
    // name that makes 259, or 260 with the terminating zero.
    std::string name(138, 'n');
    database.productName = name.c_str();
    Open();
    Next();
    Next();
    EXPECT_EQ(Text(DestinationTextId),
              "Setup will install " + name +
                  " in the following folder.\r\nTo install in a different folder, click "
                  "'Browse' and select another folder.");
}

}  // namespace

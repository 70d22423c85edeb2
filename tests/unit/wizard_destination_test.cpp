// The destination folder: the check behind NextButton and the folder browser.
#include "tests/unit/support/wizard_fixture.h"

namespace {

struct PathCase {
    const char* path;
    bool valid;
};

class WizardDestination : public WizardTest {
protected:
    // Presses Next twice from the first page and checks the landing page. ASSERT_EQ makes the
    // function return void, and when it fails it leaves this helper alone, so the calling test
    // still runs on from its next line.
    void OpenOnDestination() {
        Open();
        Next();
        Next();
        ASSERT_EQ(ShownPage, PageDestination);
    }
};

TEST_F(WizardDestination, NextFollowsTheFolderCheck) {
    // The table below depends on these drive kinds: a CD-ROM and a removable drive are accepted,
    // while U, whose type is unknown, must be refused just like E, which this test never adds.
    sim::AddDrive('D', DRIVE_CDROM);
    sim::SetDriveType('R', DRIVE_REMOVABLE);
    sim::SetDriveType('U', DRIVE_UNKNOWN);
    const PathCase cases[] = {
        {"C:\\", true},                       // bare root
        {"C:\\Program Files\\Demo", true},
        {"c:\\lower case drive", true},
        {"D:\\On CD", true},
        {"R:\\Removable", true},
        {"C:\\trailing\\", true},
        {"C:\\doubled\\\\backslash", true},
        {"C:\\ spaces anywhere ", true},
        {"", false},
        {"C", false},
        {"C:", false},                         // short
        {"E:\\No drive", false},               // missing drive
        {"U:\\Unknown type", false},
        {"C:/forward", false},                 // forward slash
        {"\\\\server\\share", false},          // two backslashes at the start
        {"C:\\a\"b", false},
        {"C:\\a*b", false},
        {"C:\\a/b", false},
        {"C:\\a<b", false},
        {"C:\\a>b", false},
        {"C:\\a?b", false},
        {"C:\\a|b", false},
        {"C:\\a:b", false},                    // second colon
        {"C;\\semicolon", false},
        {"C:x", false},
    };
    OpenOnDestination();
    EXPECT_TRUE(Enabled(NextButtonId));  // the default folder
    for (const PathCase& c : cases) {
        sim::Type(dialog, DestinationEditId, c.path);
        EXPECT_EQ(Enabled(NextButtonId), c.valid) << c.path;
        // The typed text lands in database.destination even when the check refuses it, so that
        // buffer alone does not tell whether the folder is valid; the button's state does.
        EXPECT_STREQ(database.destination, c.path);
        // Removing a forbidden character makes the path valid again at once.
        sim::Type(dialog, DestinationEditId, "C:\\ok");
        EXPECT_TRUE(Enabled(NextButtonId)) << c.path;
    }
}

TEST_F(WizardDestination, DefaultFolderIsCheckedOnEntry) {
    // Set before the wizard opens, so the page has to judge a folder that nobody typed.
    SetDestination("Q:\\Nowhere");
    OpenOnDestination();
    EXPECT_EQ(Text(DestinationEditId), "Q:\\Nowhere");
    EXPECT_FALSE(Enabled(NextButtonId));
    EXPECT_FALSE(Next());
}

// The folder, a backslash and the product's longest path (Uninstall.exe's 13 characters when
// no file has a longer one) must fit in 259 characters; a longer text is refused, not cut.
TEST_F(WizardDestination, FoldersTooLongForTheProductsPathsAreRefused) {
    // The longest folder is 259 less one backslash less the longest path, where the path counts as
    // at least 13. With 0 or 5 that is 259 - 1 - 13 = 245, with 50 it is 208, and with 255 just 3
    // remain, enough for "C:\" alone.
    struct Case {
        size_t longestFile;  // as the loader's pass over the file list found it (0: no file)
        size_t longestFolder;
    };
    for (Case c : {Case{0, 245}, Case{5, 245}, Case{50, 208}, Case{255, 3}}) {
        SCOPED_TRACE(c.longestFile);
        // gtest runs SetUp once per test, so each further case calls it by hand to begin with a
        // fresh wizard. The longest path is then set before the page opens.
        SetUp();
        database.fileList.longestPath = c.longestFile;
        OpenOnDestination();
        for (size_t length : {c.longestFolder, c.longestFolder + 1}) {
            // The 3 characters of "C:\" count towards the length: 245 gives 242 letters, and 3
            // gives the bare root.
            std::string folder = "C:\\" + std::string(length - 3, 'a');
            sim::Type(dialog, DestinationEditId, folder);
            EXPECT_EQ(Enabled(NextButtonId), length == c.longestFolder) << length;
        }
        // A text longer than 259 characters: its first 259 are kept and judged (and refused).
        sim::Type(dialog, DestinationEditId, "C:\\" + std::string(300, 'a'));
        EXPECT_EQ(std::string(database.destination).size(), 259u);
        EXPECT_FALSE(Enabled(NextButtonId));
    }
}

TEST_F(WizardDestination, BrowserRequest) {
    OpenOnDestination();
    // The answer is queued before the click because the browser opens and closes within it; the
    // request is read back afterwards.
    sim::QueueBrowseCancel();
    ASSERT_TRUE(sim::Click(dialog, BrowseButtonId));
    ASSERT_EQ(sim::BrowseRequests().size(), 1u);
    const sim::BrowseRequest& r = sim::BrowseRequests()[0];
    EXPECT_EQ(r.owner, dialog);
    EXPECT_FALSE(r.hasRoot);
    EXPECT_FALSE(r.hasDisplayName);
    EXPECT_EQ(r.title, "Select Destination Directory");
    EXPECT_EQ(r.flags, 21u);
    EXPECT_TRUE(r.hasCallback);
    EXPECT_EQ(r.data, 0);
}

// The answer picks which reply is queued; chosen is used with answer 1 only and stays empty
// otherwise.
struct BrowseCase {
    const char* name;
    int answer;  // 0 cancel, 1 a folder, 2 an item without a path
    const char* chosen;
    const char* editAfter;
    bool nextAfter;
};

class WizardBrowse : public WizardDestination, public ::testing::WithParamInterface<BrowseCase> {};

// A chosen folder passes through the same check as a typed one: the network share replaces the
// text in the edit field, yet leaves Next disabled. Cancel and an item without a path both keep
// the invalid text.
TEST_P(WizardBrowse, ChoiceReplacesTheFolderCancelChangesNothing) {
    const BrowseCase& c = GetParam();
    OpenOnDestination();
    sim::Type(dialog, DestinationEditId, "C:\\Typed|");  // invalid, so a change would show
    if (c.answer == 0) sim::QueueBrowseCancel();
    if (c.answer == 1) sim::QueueBrowseChoice(c.chosen);
    if (c.answer == 2) sim::QueueBrowseWithoutPath();
    ASSERT_TRUE(sim::Click(dialog, BrowseButtonId));
    EXPECT_EQ(Text(DestinationEditId), c.editAfter);
    EXPECT_STREQ(database.destination, c.editAfter);
    EXPECT_EQ(Enabled(NextButtonId), c.nextAfter);
    EXPECT_EQ(ShownPage, PageDestination);
}

// The lambda turns the name field into the test's name, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, WizardBrowse,
    ::testing::Values(BrowseCase{"Cancel", 0, "", "C:\\Typed|", false},
                      BrowseCase{"Folder", 1, "C:\\Chosen", "C:\\Chosen", true},
                      BrowseCase{"NetworkFolder", 1, "\\\\server\\share", "\\\\server\\share", false},
                      BrowseCase{"NoFileSystemPath", 2, "", "C:\\Typed|", false}),
    [](const ::testing::TestParamInfo<BrowseCase>& b) { return std::string(b.param.name); });

TEST_F(WizardDestination, BrowserIsLaidOutBesideTheWizard) {
    OpenOnDestination();
    // An origin away from zero shows that the anchor is converted to screen coordinates: 200 + 84
    // = 284 and 150 + 9 = 159, the browser's expected corner.
    sim::SetClientOrigin(dialog, 200, 150);
    sim::QueueBrowseCancel();
    ASSERT_TRUE(sim::Click(dialog, BrowseButtonId));
    struct Want {
        int id;
        const char* className;
        int x, y, width, height;
    };
    // The rows stand in the order in which the windows are placed, since the loop compares them
    // index by index. The controls' positions are relative to the browser, not to the screen.
    const Want want[] = {
        {0, "#32770", 284, 159, 324, 318},     // the browser, at the anchor (84, 9)
        {102, "SysTreeView32", 13, 50, 293, 157},
        {100, "Static", 14, 17, 310, 20},      // the title
        {103, "Edit", 62, 219, 244, 22},
        {101, "Static", 14, 222, 40, 22},      // the label, found once the title went down
        {IDOK, "Button", 145, 253, 75, 24},
        {IDCANCEL, "Button", 231, 253, 75, 24},
    };
    const std::vector<sim::Placement>& got = sim::Placements();
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, want[i].id) << i;
        EXPECT_EQ(got[i].className, want[i].className) << i;
        EXPECT_EQ(std::vector<int>({got[i].x, got[i].y, got[i].width, got[i].height}),
                  std::vector<int>({want[i].x, want[i].y, want[i].width, want[i].height}))
            << i;
        // Each window goes to the bottom in turn, so the controls end up stacked in the order of
        // their placement, which the BrowserOrder check below confirms. Flags of 0 let the move,
        // the size and the stacking all take effect.
        EXPECT_EQ(got[i].after, HWND_BOTTOM) << i;
        EXPECT_EQ(got[i].flags, 0u) << i;
    }
    EXPECT_EQ(sim::BrowserText(101), "Folder:");
    EXPECT_EQ(sim::BrowserText(100), "Select Destination Directory");
    EXPECT_EQ(sim::BrowserOrder(), std::vector<int>({102, 100, 103, 101, IDOK, IDCANCEL}));
}

TEST_F(WizardDestination, CallbackIgnoresOtherMessages) {
    OpenOnDestination();
    // The callback is called directly, without a browser window: for this message it must return 0
    // and place nothing.
    EXPECT_EQ(BrowseCallback(nullptr, 2 /* BFFM_SELCHANGED */, 0, 0), 0);
    EXPECT_TRUE(sim::Placements().empty());
}

}  // namespace

// The wizard during and after the install run: the progress it shows between files while it
// keeps handling its messages, and the finished page's box that starts the installed program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/layout_writer.h"
#include "format/names.h"
#include "platform/sim/sim.h"
#include "resources/resource_ids.h"
#include "setup/shell/shell.h"
#include "setup/state.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/setup_run.h"
#include "tests/unit/support/sim_machine.h"
#include "tests/unit/support/wizard_fixture.h"

namespace {

// The one-file Demo with `count` files in its place (file0.dat ... in bin\).
DatabaseContent Product(int count, const std::string& runTarget = "", uint8_t rebootFlag = 0) {
    DatabaseContent c = SmallDemoContent();
    c.files.clear();
    for (int i = 0; i < count; ++i)
        c.files.push_back({"bin\\file" + std::to_string(i) + ".dat", Bytes(size_t(100 + 50 * i), uint8_t(i))});
    c.rebootFlag = rebootFlag;
    c.runTarget = runTarget;
    return c;
}

// What the user could see at one of the run's message pumps.
struct Seen {
    int page;
    std::string hint;
    bool nextEnabled, backEnabled, cancelEnabled, barShown;
    uint32_t done, total;
    int invalidations;
    size_t filesWritten;  // of the product's files, how many exist
};

class WizardRunTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        PrepareSetupProgram([this](HWND d) {
            dialog = d;
            if (driver) driver(d);
        });
    }

    unsigned Run(const DatabaseContent& content, const std::string& arguments = "") {
        image = WriteDatabaseImage(content);
        sim::WriteFile("C:\\setup.exe", SetupFileWithPayload(Packed(image)));
        sim::SetCommandLine("\"C:\\setup.exe\"" + arguments);
        return RunSetupToExit();
    }

    bool Shown(int id) const { return sim::Shown(sim::Control(dialog, id)); }
    bool Enabled(int id) const { return sim::Enabled(sim::Control(dialog, id)); }

    // Welcome, destination, then Install on the ready page, noting each pump of the run.
    void InstallNoting(HWND d, size_t files) {
        ASSERT_TRUE(sim::Click(d, NextButtonId));
        ASSERT_TRUE(sim::Click(d, NextButtonId));
        ASSERT_EQ(ShownPage, PageReady);
        sim::SetMessagePump([this, d, files] {
            size_t written = 0;
            for (size_t i = 0; i < files; ++i)
                written += sim::FileExists("C:\\Demo\\bin\\file" + std::to_string(i) + ".dat");
            seen.push_back({ShownPage, sim::Text(sim::Control(d, PageHintId)), Enabled(NextButtonId),
                            Enabled(BackButtonId), Enabled(CancelButtonId), Shown(ProgressBarId),
                            ProgressDone, ProgressTotal, sim::Invalidations(sim::Control(d, ProgressBarId)),
                            written});
            if (pumpAction) pumpAction(d);
        });
        ASSERT_TRUE(sim::Click(d, NextButtonId));
        sim::SetMessagePump(nullptr);
    }

    HWND dialog = nullptr;
    Bytes image;
    std::function<void(HWND)> driver;
    std::function<void(HWND)> pumpAction;
    std::vector<Seen> seen;
};

// Before each file the run shows it in the hint, fills the bar to where the file's data
// begins and handles the waiting messages; no button takes a click meanwhile.
TEST_F(WizardRunTest, EachFileIsShownBeforeItIsWritten) {
    driver = [this](HWND d) {
        InstallNoting(d, 4);
        EXPECT_EQ(ShownPage, PageFinished);
        EXPECT_FALSE(Shown(ProgressBarId));
        EXPECT_TRUE(Enabled(CancelButtonId));
        EXPECT_EQ(sim::Text(sim::Control(d, CancelButtonId)), "Finish");
        ASSERT_TRUE(sim::Click(d, CancelButtonId));
    };
    EXPECT_EQ(Run(Product(4)), 0u);
    ASSERT_EQ(seen.size(), 4u);
    uint32_t before = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        const Seen& s = seen[i];
        EXPECT_EQ(s.page, PageInstalling);
        EXPECT_EQ(s.hint, "bin\\file" + std::to_string(i) + ".dat");
        EXPECT_FALSE(s.nextEnabled);
        EXPECT_FALSE(s.backEnabled);
        EXPECT_FALSE(s.cancelEnabled);
        EXPECT_TRUE(s.barShown);
        EXPECT_EQ(s.total, image.size());
        EXPECT_GT(s.done, before);
        EXPECT_LT(s.done, s.total);
        EXPECT_EQ(s.invalidations, int(i) + 1);
        EXPECT_EQ(s.filesWritten, i);
        before = s.done;
    }
    EXPECT_TRUE(sim::Boxes().empty());
}

// The bar as painted: white throughout, then the part behind the run in the highlight colour.
TEST_F(WizardRunTest, BarIsPaintedToTheRunsShare) {
    std::vector<std::pair<uint32_t, LONG>> painted;  // done, filled right edge
    pumpAction = [&](HWND d) {
        DRAWITEMSTRUCT item = {};
        item.CtlID = ProgressBarId;
        item.hwndItem = sim::Control(d, ProgressBarId);
        item.rcItem = {0, 0, 400, 10};
        size_t before = sim::Fills().size();
        EXPECT_EQ(sim::SendToDialog(d, WM_DRAWITEM, ProgressBarId, LPARAM(&item)), TRUE);
        ASSERT_EQ(sim::Fills().size(), before + 2);
        const sim::Fill& all = sim::Fills()[before];
        const sim::Fill& share = sim::Fills()[before + 1];
        EXPECT_EQ(std::vector<LONG>({all.rect.left, all.rect.top, all.rect.right, all.rect.bottom}),
                  std::vector<LONG>({0, 0, 400, 10}));
        EXPECT_EQ(all.brush, HBRUSH(COLOR_WINDOW + 1));
        EXPECT_EQ(share.brush, HBRUSH(COLOR_HIGHLIGHT + 1));
        EXPECT_EQ(std::vector<LONG>({share.rect.left, share.rect.top, share.rect.bottom}),
                  std::vector<LONG>({0, 0, 10}));
        painted.push_back({ProgressDone, share.rect.right});
    };
    driver = [this](HWND d) { InstallNoting(d, 3); };
    Run(Product(3));
    ASSERT_EQ(painted.size(), 3u);
    for (const auto& [done, right] : painted)
        EXPECT_EQ(right, LONG((uint64_t(done) * 400 + image.size() / 2) / image.size())) << done;
    EXPECT_LT(painted[0].second, painted[1].second);
    EXPECT_LT(painted[1].second, painted[2].second);
}

// Neither the close box nor a click on any button does anything while the run works.
TEST_F(WizardRunTest, CloseAndClicksDuringTheRunAreTurnedAway) {
    pumpAction = [](HWND d) {
        sim::Close(d);
        for (int id : {NextButtonId, BackButtonId, CancelButtonId}) EXPECT_FALSE(sim::Click(d, id)) << id;
        sim::Command(d, NextButtonId);  // a command that comes through anyway starts nothing
        sim::Command(d, CancelButtonId);
        EXPECT_FALSE(sim::DialogEnded(d));
    };
    driver = [this](HWND d) {
        InstallNoting(d, 3);
        EXPECT_EQ(ShownPage, PageFinished);
        ASSERT_TRUE(sim::Click(d, CancelButtonId));
    };
    EXPECT_EQ(Run(Product(3)), 0u);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(sim::Boxes().empty());  // no exit confirmation, no second run's box
    EXPECT_EQ(sim::RegGet(HKEY_LOCAL_MACHINE,
                          std::string(RemovalKeyPrefix) + "Demo", "DisplayName"),
              "Demo");
}

struct ThrottleCase {
    unsigned tickStep;  // ms between two GetTickCount calls
    int files;
    size_t pumps;
};

// The progress is shown at most every ProgressPeriod ms, however many files there are.
TEST_F(WizardRunTest, ProgressIsShownAtMostEveryPeriod) {
    const ThrottleCase cases[] = {
        {100, 6, 6},  // slower than the period: every file
        {50, 6, 6},   // exactly the period
        {25, 6, 3},   // every second file
        {10, 12, 2},  // every fifth
        {0, 5, 0},    // the clock never moves past the first show at 0
    };
    for (const ThrottleCase& c : cases) {
        SCOPED_TRACE(c.tickStep);
        SetUp();
        seen.clear();
        sim::SetTickStep(c.tickStep);
        driver = [this, c](HWND d) { InstallNoting(d, size_t(c.files)); };
        Run(Product(c.files));
        EXPECT_EQ(seen.size(), c.pumps);
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].done, seen[i - 1].done);
    }
}

// A folder the run refuses gives the ready page back as it was: buttons enabled, no bar.
TEST_F(WizardRunTest, RefusedFolderGivesTheReadyPageBack) {
    sim::DenyFolder("C:\\Demo");
    driver = [this](HWND d) {
        InstallNoting(d, 2);
        EXPECT_EQ(ShownPage, PageReady);
        EXPECT_TRUE(Enabled(NextButtonId));
        EXPECT_TRUE(Enabled(BackButtonId));
        EXPECT_TRUE(Enabled(CancelButtonId));
        EXPECT_FALSE(Shown(ProgressBarId));
        EXPECT_EQ(sim::Text(sim::Control(d, NextButtonId)), "Install");
    };
    Run(Product(2));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(sim::Boxes().size(), 1u);  // the folder's box
}

// A silent run shows nothing and handles no messages of its own.
TEST_F(WizardRunTest, SilentRunShowsNoProgress) {
    EXPECT_EQ(Run(Product(3, "bin\\file1.dat"), " /S"), 0u);
    EXPECT_EQ(sim::PeekedMessages(), 0);
    EXPECT_EQ(ThisRun.installProgress, nullptr);
    EXPECT_TRUE(sim::FileExists("C:\\Demo\\bin\\file2.dat"));
    EXPECT_TRUE(sim::ShellExecuted().empty());  // nothing is started either
}

struct RunBoxCase {
    const char* name;
    std::string runTarget;
    bool untick;
    uint8_t rebootFlag;
    bool boxShown;
    bool started;
};

// The finished page offers the run target in a checked box in the hint's place; Finish starts
// it from the install folder when the box is still checked, before any restart prompt.
TEST_F(WizardRunTest, FinishedPageBoxStartsTheProgram) {
    const RunBoxCase cases[] = {
        {"no run target", "", false, 0, false, false},
        {"run target, box left checked", "bin\\file1.dat", false, 0, true, true},
        {"run target, box unticked", "bin\\file1.dat", true, 0, true, false},
        {"run target and restart", "bin\\file0.dat", false, 1, true, true},
    };
    for (const RunBoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        driver = [this, c](HWND d) {
            InstallNoting(d, 2);
            ASSERT_EQ(ShownPage, PageFinished);
            HWND box = sim::Control(d, RunBoxId);
            EXPECT_EQ(sim::Shown(box), c.boxShown);
            EXPECT_EQ(Shown(PageHintId), !c.boxShown);
            if (c.boxShown) {
                EXPECT_EQ(sim::Text(box), "Run Demo");
                EXPECT_TRUE(sim::Checked(box));
            }
            if (c.untick) {
                ASSERT_TRUE(sim::Click(d, RunBoxId));
                EXPECT_FALSE(sim::Checked(box));
                EXPECT_FALSE(sim::DialogEnded(d));
            }
            ASSERT_TRUE(sim::Click(d, CancelButtonId));
            EXPECT_TRUE(sim::DialogEnded(d));
            EXPECT_TRUE(sim::Boxes().empty());  // the restart prompt comes after the start
            EXPECT_EQ(sim::ShellExecuted().size(), size_t(c.started));
        };
        unsigned code = Run(Product(2, c.runTarget, c.rebootFlag));
        EXPECT_EQ(code, c.rebootFlag ? 3010u : 0u);
        if (c.started) {
            ASSERT_EQ(sim::ShellExecuted().size(), 1u);
            EXPECT_EQ(sim::ShellExecuted()[0], "C:\\Demo\\" + c.runTarget);
        } else {
            EXPECT_TRUE(sim::ShellExecuted().empty());
        }
        EXPECT_EQ(sim::Boxes().size(), size_t(c.rebootFlag));
    }
}

}  // namespace

namespace {

struct TailCase {
    const char* name;
    int rebootFlag;             // -1: none, the image ends with FinishText
    std::vector<uint8_t> tail;  // behind RebootFlag
    bool boxShown;
};

// The finished page reads the run target behind RebootFlag: an image that ends at RebootFlag
// (every older one), or earlier, or whose string runs past its end, shows no box.
TEST_F(WizardTest, FinishedPageReadsTheRunTargetBehindRebootFlag) {
    const TailCase cases[] = {
        {"run target", 0, {'a', 'p', 'p', '.', 'e', 'x', 'e', 0x00}, true},
        {"ends at RebootFlag", 0, {}, false},
        {"ends at FinishText", -1, {}, false},
        {"empty run target", 0, {0x00}, false},
        {"run target without its terminator", 0, {'a', 'p', 'p'}, false},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetFinish("All done.", c.rebootFlag, c.tail);
        Open();
        ShowFinishedPage();
        EXPECT_EQ(Text(PageBodyId), "All done.");
        EXPECT_EQ(Shown(RunBoxId), c.boxShown);
        EXPECT_EQ(Shown(PageHintId), !c.boxShown);
        // Finish ends the wizard either way, starting the program only with a box.
        ASSERT_TRUE(Cancel());
        EXPECT_TRUE(sim::DialogEnded(dialog));
        EXPECT_EQ(sim::ShellExecuted().size(), size_t(c.boxShown));
    }
}

}  // namespace

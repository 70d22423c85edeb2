/*
 * Checks CreateShortcut by the sequence of COM calls it makes on the simulated shell and by the
 * links that result. Each test compares the recorded calls with an expected list, then looks at
 * the saved shortcuts and the file system. The failure cases make the same comparison with an
 * interface refused or the target folder missing, so cleanup is checked along with the result.
 */
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "tests/unit/support/sim_machine.h"
#include "setup/install/shortcut.h"

namespace {

using Calls = std::vector<std::string>;

// The order matters as much as the content: both interfaces must be released before CoUninitialize
// takes the library down.
const Calls kFullCall = {"CoInitialize",          "CoCreateInstance",     "QueryInterface(IPersistFile)",
                         "SetPath",               "SetIconLocation",      "Save",
                         "Release(IPersistFile)", "Release(IShellLinkA)", "CoUninitialize"};

class Shortcut : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        // A link is saved only into a folder that exists, so the tests that expect one need this.
        sim::MakeFolder("C:\\Desk");
    }
};

TEST_F(Shortcut, SavesTargetAndIconThroughTheLinkObject) {
    // Taken before the call, so the later comparison shows only what the call itself left behind.
    int heaps = sim::LiveHeaps();
    CreateShortcut("C:\\Demo\\demo.exe", "C:\\Desk\\demo.lnk", nullptr);
    EXPECT_EQ(sim::ShellCalls(), kFullCall);
    ASSERT_EQ(sim::Shortcuts().size(), 1u);
    const auto& s = sim::Shortcuts()[0];
    EXPECT_EQ(s.linkPath, "C:\\Desk\\demo.lnk");
    EXPECT_EQ(s.target, "C:\\Demo\\demo.exe");
    EXPECT_EQ(s.iconPath, "C:\\Demo\\demo.exe");
    EXPECT_EQ(s.iconIndex, 0);
    EXPECT_TRUE(sim::FileExists("C:\\Desk\\demo.lnk"));
    EXPECT_EQ(sim::LiveHeaps(), heaps);  // the conversion buffer's heap is gone again
}

// Nothing survives a call: the second, to the same target, works like the first.
TEST_F(Shortcut, TwoCallsAreIndependent) {
    sim::MakeFolder("C:\\Menu");
    CreateShortcut("C:\\Demo\\readme.txt", "C:\\Desk\\readme.lnk", nullptr);
    CreateShortcut("C:\\Demo\\readme.txt", "C:\\Menu\\readme.lnk", nullptr);
    Calls twice = kFullCall;
    twice.insert(twice.end(), kFullCall.begin(), kFullCall.end());
    EXPECT_EQ(sim::ShellCalls(), twice);
    ASSERT_EQ(sim::Shortcuts().size(), 2u);
    for (const auto& s : sim::Shortcuts()) {
        EXPECT_EQ(s.target, "C:\\Demo\\readme.txt");
        EXPECT_EQ(s.iconPath, "C:\\Demo\\readme.txt");
        EXPECT_EQ(s.iconIndex, 0);
    }
    EXPECT_EQ(sim::Shortcuts()[1].linkPath, "C:\\Menu\\readme.lnk");
}

// Without an interface, nothing is called through it; the library is still taken down.
TEST_F(Shortcut, NeverCallsThroughAnInterfaceItDidNotGet) {
    struct Case {
        bool failCreate, failPersist;
        Calls calls;
    } cases[] = {
        {true, false, {"CoInitialize", "CoCreateInstance", "CoUninitialize"}},
        {false, true,
         {"CoInitialize", "CoCreateInstance", "QueryInterface(IPersistFile)", "SetPath",
          "SetIconLocation", "Release(IShellLinkA)", "CoUninitialize"}},
    };
    for (const auto& c : cases) {
        // Starts the call record afresh; otherwise the second row would also see the calls of the
        // first. The failure is set up after it for the same reason.
        SetUp();
        sim::FailShellLink(c.failCreate, c.failPersist);
        int heaps = sim::LiveHeaps();
        CreateShortcut("C:\\Demo\\demo.exe", "C:\\Desk\\demo.lnk", nullptr);
        // When only IPersistFile is refused, the path and icon are still set on the link object,
        // which is then released; just Save and the release of the missing interface drop out.
        EXPECT_EQ(sim::ShellCalls(), c.calls);
        EXPECT_TRUE(sim::Shortcuts().empty());
        EXPECT_FALSE(sim::FileExists("C:\\Desk\\demo.lnk"));
        EXPECT_EQ(sim::LiveHeaps(), heaps);
    }
}

// A link whose folder is missing is simply not written; the routine returns normally.
TEST_F(Shortcut, MissingFolderLeavesNoLink) {
    CreateShortcut("C:\\Demo\\demo.exe", "C:\\Nowhere\\demo.lnk", nullptr);
    // The full sequence shows that the failure comes from Save alone and that both releases still
    // follow it.
    EXPECT_EQ(sim::ShellCalls(), kFullCall);
    EXPECT_TRUE(sim::Shortcuts().empty());
}

}  // namespace

/*
 * These tests put a setup.exe with a chosen payload into the simulated file system, run it to its
 * exit and compare the exit code and the recorded message boxes. The payload decides how the load
 * ends, except where a window that already exists stops the run first. Boxes, windows and load
 * status are global to the process, so a run must start from a reset state.
 */
#include <gtest/gtest.h>

#include <string>

#include "format/layout_writer.h"
#include "format/names.h"
#include "platform/sim/sim.h"
#include "setup/shell/shell.h"
#include "setup/state.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/setup_run.h"
#include "tests/unit/support/sim_machine.h"
#include "tools/tarvex/compress/compress.h"

namespace {

const char* const Damaged = DatabaseDamagedText;
const char NoMemory[] =
    "Memory Allocation failed !\r\nPlease check your system settings for Virtual Memory and restart the program.";
const char NoSystem[] =
    "This program does not support your operating system.\r\n\r\nPlease refer to the system requirements in the program's documentation.";

// Only the first support flag is changed: with 0 the load is refused as an unsupported system,
// though the image itself is intact.
Bytes Image(uint8_t flag0) {
    DatabaseContent c = SmallDemoContent();
    c.osSupportFlags[0] = flag0;
    return WriteDatabaseImage(c);
}

Bytes Payload(const Bytes& image) { return Packed(image); }

struct RunCase {
    const char* name;
    Bytes payload;
    const char* box;
    unsigned exitCode;
};

class ShellRunTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        ResetSetupRun();
        sim::SetModuleFile("C:\\setup.exe");
    }

    // The path must be the one given to SetModuleFile, so that the running program finds the
    // payload in its own file.
    void WriteSetup(const Bytes& payload) { sim::WriteFile("C:\\setup.exe", SetupFileWithPayload(payload)); }

    unsigned Run() { return RunSetupToExit(); }
};

// A failed load ends in its one box (no owner, error icon, OK only), then its exit code:
// 1603 for a damaged database or no memory, 1633 for a system the product does not support.
TEST_F(ShellRunTest, EachFailedLoadShowsItsBox) {
    // The payloads made with U32 begin with a four-byte size, which three bytes cannot even hold.
    // 0xFFFFFFF0 is 16 bytes short of 4 GiB, so that case ends at the allocation and gets the
    // memory text, not the damage text.
    const RunCase cases[] = {
        {"no payload", {}, Damaged, 1603},
        {"payload of three bytes", {1, 2, 3}, Damaged, 1603},
        {"damaged stream", Join({U32(16), {0x41}}), Damaged, 1603},
        {"image too large for memory", Join({U32(0xFFFFFFF0u), {0x41, 0xC0, 0x00}}), NoMemory, 1603},
        {"unsupported system", Payload(Image(0)), NoSystem, 1633},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp ran once for the whole table, so its steps are repeated here. Without the reset
        // the second case would find two boxes.
        sim::Reset(simRoot);
        ResetSetupRun();
        sim::SetModuleFile("C:\\setup.exe");
        WriteSetup(c.payload);
        EXPECT_EQ(Run(), c.exitCode);
        // Stops the test here if no box was shown, since the lines below index the first.
        ASSERT_EQ(sim::Boxes().size(), 1u);
        EXPECT_EQ(sim::Boxes()[0].text, c.box);
        EXPECT_EQ(sim::Boxes()[0].caption, "ERROR");
        EXPECT_EQ(sim::Boxes()[0].type, unsigned(MB_ICONERROR | MB_OK));
        EXPECT_FALSE(sim::Boxes()[0].owned);
        EXPECT_FALSE(sim::RestartRequested());
        // The splash's windows are gone before the box shows.
        EXPECT_EQ(FindWindowA("Tarvexsetup", nullptr), nullptr);
    }
}

// It reports 1618, another setup program is running.
TEST_F(ShellRunTest, SecondCopyDuringTheSplashEndsAtOnceAndShowsNothing) {
    WriteSetup(Payload(Image(1)));
    // Stands in for the splash of a copy already running: the run recognises it by the window
    // class, so the class name must match the splash's own.
    CreateWindowExA(0, "Tarvexsetup", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Run(), 1618u);
    EXPECT_TRUE(sim::Boxes().empty());
    EXPECT_EQ(ReadLoadStatus(), LoadPending);  // no loader was started
}

}  // namespace

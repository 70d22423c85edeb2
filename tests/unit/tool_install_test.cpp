// A setup file that tarvex builds, loaded and installed by the setup program's own code on the
// simulated machine, and the Uninstall.exe it leaves read back with tarvex log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "format/sizes.h"
#include "platform/platform.h"
#include "setup/database/loader.h"
#include "setup/install/install.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/demo_log_text.h"
#include "tests/unit/support/log_builder.h"
#include "tests/unit/support/sim_machine.h"
#include "tools/tarvex/commands/commands.h"
#include "tools/tarvex/common/progress.h"

namespace fs = std::filesystem;

namespace {

// Takes the demo product through its whole life in one process: manifest to setup file, setup file
// to simulated disk, install, and back to the log text. SetUp resets the setup program's run state
// and prepares the folders and the uninstaller resource that the install draws on. The test then
// moves bytes between two file systems, since the tool reads and writes host paths while the setup
// code sees the simulated C: drive.
class BuiltSetup : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        ResetSetupRun();
        // The simulated machine is told where these shell folders are, and the folders themselves
        // are created, so both the lookup and the path are there when the install starts.
        for (auto [csidl, path] : {std::pair{CSIDL_PROGRAMS, "C:\\WINDOWS\\Start Menu\\Programs"},
                                   {CSIDL_DESKTOPDIRECTORY, "C:\\WINDOWS\\Desktop"},
                                   {CSIDL_STARTMENU, "C:\\WINDOWS\\Start Menu"},
                                   {CSIDL_STARTUP, "C:\\WINDOWS\\Start Menu\\Programs\\StartUp"}}) {
            sim::SetSpecialFolder(csidl, path);
            sim::MakeFolder(path);
        }
        SetUninstallerResource(UninstallerProgram(0x5A));
    }
};

TEST_F(BuiltSetup, InstallsTheDemoAndLogsIt) {
    const fs::path demo = fs::path(TARVEX_SOURCE_DIR) / "examples" / "demo";
    std::vector<Diagnostic> diagnostics;
    Expected<Manifest> m = LoadManifest((demo / "tarvex.toml").string(), &diagnostics);
    ASSERT_TRUE(m) << m.Error().text;
    Progress quiet(false);
    // LoadManifest comes first because this step works on the manifest it filled; MakeSetupFile
    // then packs m->content, so it has to follow both.
    Status read = ReadProductFiles(&*m, quiet);
    ASSERT_TRUE(read) << read.Error().text;
    Expected<Bytes> made = MakeSetupFile(m->content, SetupProgram(), PackLevel::Default, quiet);
    ASSERT_TRUE(made) << made.Error().text;
    const Bytes& file = *made;

    // LoadDatabase is given no path, so the setup file must already be on the simulated disk when
    // it is called.
    sim::WriteFile("C:\\setup.exe", file);
    SetupDatabase database;
    LoadDatabase(&database);
    // Loading reports its outcome through a separate status, which is checked before any field of
    // the database is trusted.
    ASSERT_EQ(ReadLoadStatus(), LoadOk);
    EXPECT_TRUE(database.licencePresent);
    EXPECT_STREQ(database.destination, "C:\\Demo");
    RunInstall(database, database.destination);

    std::ifstream source(demo / "demo.exe", std::ios::binary);
    EXPECT_EQ(sim::ReadFile("C:\\Demo\\demo.exe"), Bytes(std::istreambuf_iterator<char>(source), {}));
    EXPECT_EQ(sim::ReadFile("C:\\Demo\\doc\\readme.txt"), Raw("Hello"));
    std::optional<Bytes> uninstaller = sim::ReadFile("C:\\Demo\\Uninstall.exe");
    ASSERT_TRUE(uninstaller);

    // LogCommand opens a host path, so the uninstaller's bytes are copied out of the simulated
    // drive to an ordinary file under simRoot.
    fs::path host = fs::path(simRoot) / "Uninstall-copy.exe";
    std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(uninstaller->data()),
                                                 std::streamsize(uninstaller->size()));
    std::ostringstream out, err;
    ASSERT_EQ(LogCommand(host.string(), false, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), DemoLogText("created"));
}

}  // namespace

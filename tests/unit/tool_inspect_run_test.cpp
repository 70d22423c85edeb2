// inspect shows the run target, in text and in JSON, and nothing for a setup file without one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <sstream>
#include <string>

#include "format/layout_writer.h"
#include "format/sizes.h"
#include "tests/unit/support/bytes.h"
#include "tools/tarvex/commands.h"
#include "tools/tarvex/progress.h"

namespace {

// Builds real setup files in a temporary folder and runs the inspect command on them. SetUp makes
// the folder, Write turns a small database into a setup file there and returns its path, and the
// test feeds that path to InspectCommand twice, once for text and once for JSON. TearDown removes
// the folder with whatever was written.
class InspectRunTarget : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the name has to be a writable array
        // and not a string literal.
        char name[] = "/tmp/tarvex-inspect-run-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A setup file of a one-file product whose run target is `run`.
    std::string Write(const std::string& run) {
        DatabaseContent c;
        c.osSupportFlags[0] = 1;
        c.windowTitle = "Demo Setup";
        c.productName = "Demo";
        c.welcomeText = "Welcome.";
        c.destinationSpec = "XC:\\Demo";
        c.files.push_back({"bin\\app.exe", Raw("MZ")});
        c.finishText = "Done.";
        c.runTarget = run;
        Progress quiet(false);
        auto file = MakeSetupFile(c, Bytes(PayloadOffset, 0x90), PackLevel::Fast, quiet);
        EXPECT_TRUE(bool(file));
        // The counter keeps two calls in one test apart: the first writes setup1.exe, the second
        // setup2.exe.
        std::string path = (dir / ("setup" + std::to_string(++count) + ".exe")).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller opens the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
        return path;
    }

    std::filesystem::path dir;
    int count = 0;
};

TEST_F(InspectRunTarget, ShownWhenThereIsOne) {
    for (const std::string run : {"bin\\app.exe", ""}) {
        SCOPED_TRACE(run);
        std::string path = Write(run);
        std::ostringstream out, json, err;
        ASSERT_EQ(InspectCommand(path, false, out, err), 0) << err.str();
        ASSERT_EQ(InspectCommand(path, true, json, err), 0) << err.str();
        nlohmann::json j = nlohmann::json::parse(json.str());
        if (run.empty()) {
            EXPECT_EQ(out.str().find("Run at the end"), std::string::npos);
            EXPECT_FALSE(j.contains("run"));
        } else {
            // Quoted and escaped as inspect shows every text.
            EXPECT_NE(out.str().find("Run at the end:  \"bin\\\\app.exe\"\n"), std::string::npos) << out.str();
            // Parsing has undone JSON's own escaping, so the value holds a single backslash again.
            EXPECT_EQ(j["run"], "bin\\app.exe");
        }
    }
}

}  // namespace

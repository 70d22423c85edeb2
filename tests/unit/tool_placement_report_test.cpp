// inspect's placement: the architecture and scope of the database's block, the removal entry's
// root that follows the scope, and the execution level of the setup program's manifest; the
// tool's build sets that level for the scope.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "format/execution_level.h"
#include "format/extensions.h"
#include "format/layout_writer.h"
#include "format/names.h"
#include "format/placement.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/fake_setup_program.h"
#include "tests/unit/support/tool_runs.h"
#include "tools/tarvex/commands/commands.h"
#include "tools/tarvex/compress/compress.h"
#include "tools/tarvex/pe/brand.h"

namespace fs = std::filesystem;

namespace {

const std::string BuiltManifest =
    "<assembly><requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/></assembly>";

// The setup program in small with an application manifest as setup.exe is built with.
Bytes ProgramWithManifest() {
    ResourceTable table = fake_program::StubResources();
    table.Put({ResourceName::Id(ResourceTypeManifest), ResourceName::Id(ProgramManifestId), LanguageEnglishUs, 0,
               Bytes(BuiltManifest.begin(), BuiltManifest.end())});
    return fake_program::FakeProgram(table);
}

class InspectPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/tarvex-placement-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    // inspect's text and JSON of a setup file of this program and content.
    void Inspect(const Bytes& program, const DatabaseContent& content, std::string* text, nlohmann::json* json) {
        InspectFile(dir / "setup.exe", SetupFileOf(program, WriteDatabaseImage(content)), text, json);
    }

    fs::path dir;
};

TEST_F(InspectPlacementTest, ShowsArchScopeRootAndLevel) {
    struct Case {
        const char* name;
        Bytes block;  // empty: none
        uint8_t level;
        std::string lines;  // from "Architecture:" (or "Placement:") up to the identity, "" for none
        nlohmann::json arch, scope;
        std::string root;
    };
    const Case cases[] = {
        {"none", {}, LevelRequireAdministrator, "", nullptr, nullptr, "HKEY_LOCAL_MACHINE"},
        {"x64", {ArchX64, ScopeUnset}, LevelRequireAdministrator,
         "Architecture:    x64 (64-bit Windows only: the 64-bit Program Files and registry view)\n"
         "Scope:           none (files and removal entry for the machine, links for the installing user)\n",
         "x64", nullptr, "HKEY_LOCAL_MACHINE"},
        {"per user", {ArchX86, ScopeUser}, LevelAsInvoker,
         "Architecture:    x86\n"
         "Scope:           user (for the installing user: the user's folders and links, the removal entry under "
         "HKCU)\n",
         "x86", "user", "HKEY_CURRENT_USER"},
        {"either", {ArchX64, ScopeEither}, LevelHighestAvailable,
         "Architecture:    x64 (64-bit Windows only: the 64-bit Program Files and registry view)\n"
         "Scope:           either (the user chooses (/ALLUSERS, /CURRENTUSER, or the destination page))\n",
         "x64", "either", "HKEY_LOCAL_MACHINE"},
        {"damaged", {ArchX64}, LevelRequireAdministrator, "Placement:       damaged (setup.exe refuses to run)\n",
         nullptr, nullptr, "HKEY_LOCAL_MACHINE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseContent content = SmallDemoContent();
        const std::string key = std::string(RemovalKeyPrefix) + "Demo";
        const uint32_t root = c.root == "HKEY_CURRENT_USER" ? RootKeyFirst + 1 : RootKeyLocalMachine;
        content.registry = {{root, key, ValueNamed, "Publisher", "Acme"}};
        content.version = "1.0";
        if (!c.block.empty()) content.extensions[DatabasePlacement] = c.block;
        // The program as the build leaves it for the scope.
        BrandSpec brand;
        brand.executionLevel = c.level;
        Bytes program = ProgramWithManifest();
        if (brand.Changes()) {
            Expected<Bytes> branded = BrandSetupProgram(program, brand, BrandFiles{}, "Demo", "Demo Setup", "setup.exe");
            ASSERT_TRUE(branded) << branded.Error().text;
            program = *branded;
        }
        std::string text;
        nlohmann::json json;
        Inspect(program, content, &text, &json);
        const std::string level = ExecutionLevelName(c.level);
        size_t from = text.find("Restart:");
        from = text.find('\n', from) + 1;
        size_t to = text.find("Elevation:");
        ASSERT_NE(to, std::string::npos) << text;
        EXPECT_EQ(text.substr(from, to - from), c.lines);
        EXPECT_NE(text.find("Elevation:       " + level + " (the setup program's application manifest)\n"),
                  std::string::npos)
            << text;
        // Quoted, its backslashes doubled, as inspect shows every text.
        std::string entry = c.root + "\\" + key, quoted;
        for (char ch : entry) quoted += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        EXPECT_NE(text.find("Removal entry:   \"" + quoted + "\""), std::string::npos) << text;
        EXPECT_EQ(json.value("arch", nlohmann::json()), c.arch);
        EXPECT_EQ(json.value("scope", nlohmann::json()), c.scope);
        EXPECT_EQ(json["execution_level"], level);
        EXPECT_EQ(json["removal_entry"]["root"], c.root);
        EXPECT_EQ(json["removal_entry"]["values"]["Publisher"], "Acme");
    }
}

// A program without the built attribute cannot carry a scope's level: the build says so.
TEST_F(InspectPlacementTest, BuildRefusesAProgramWithoutItsManifest) {
    BrandSpec brand;
    brand.executionLevel = LevelAsInvoker;
    Expected<Bytes> branded =
        BrandSetupProgram(fake_program::FakeProgram(), brand, BrandFiles{}, "Demo", "Demo Setup", "setup.exe");
    ASSERT_FALSE(branded);
    EXPECT_NE(branded.Error().text.find("no application manifest"), std::string::npos) << branded.Error().text;
}

}  // namespace

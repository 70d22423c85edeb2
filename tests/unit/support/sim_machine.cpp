/*
 * Gives a test an emptied folder named after it, and turns the exception that ends the simulated
 * process into an exit code.
 */
#include "tests/unit/support/sim_machine.h"

#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

std::string FreshSimRoot() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    for (char& c : name)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) c = '_';
    // The link resolves to the test program itself, so the folder does not depend on the working
    // directory.
    fs::path root = fs::canonical("/proc/self/exe").parent_path() / "sim" / name;
    fs::remove_all(root);
    fs::create_directories(root);
    return root.string();
}

unsigned RunToExit(void (*program)(), const char* name) {
    try {
        program();
    } catch (const sim::ProcessExit& exit) {
        return exit.code;
    }
    ADD_FAILURE() << name << " returned";
    return 99;
}

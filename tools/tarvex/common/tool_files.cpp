// Where tarvex finds the files it reads at run time (see tool_files.h).
#include "tools/tarvex/common/tool_files.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::vector<std::string> ToolFilePlaces(const std::string& name) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Without a readable link the bare name is the only place, resolved against the current
    // directory; so the list is never empty.
    if (ec) return {name};
    fs::path bin = self.parent_path();
    // For /usr/bin/tarvex: /usr/bin/setup.exe, then /usr/share/tarvex/setup.exe.
    return {(bin / name).string(), (bin.parent_path() / "share" / "tarvex" / name).string()};
}

std::string FindToolFile(const std::string& name) {
    std::vector<std::string> places = ToolFilePlaces(name);
    for (const std::string& place : places) {
        std::error_code ec;
        // An error here counts as not found, and the next place is tried.
        if (fs::is_regular_file(place, ec)) return place;
    }
    return places.front();
}

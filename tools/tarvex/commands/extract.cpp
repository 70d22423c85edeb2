// extract: a setup file's files written under a folder, every path checked first.
#include "tools/tarvex/commands/commands.h"

#include <algorithm>
#include <filesystem>

#include "tools/tarvex/commands/report.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/common/text1252.h"
#include "tools/tarvex/setup_file/database.h"

namespace fs = std::filesystem;

namespace {

// Every installed path as extract writes it, or the first that it refuses. A path with a
// Unicode form is written in it: the form belongs to the checked field (MatchesStandIn), so it
// has the same separators and the same parts where the field has its characters.
Expected<std::vector<std::string>> ExtractPaths(const std::string& setupFile, const DatabaseView& view) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < view.files.size(); ++i) {
        const FileRecord& f = view.files[i];
        std::string shown = view.Utf8(UnicodeFilePath, i, f.path);
        Expected<std::string> host = ExtractPath(f.path);
        if (!host)
            return ToolError{ErrorKind::UnsafePath, setupFile + ": refusing the file path " + QuotedUtf8(shown) + ": " +
                                                        host.Error().text + "; nothing was extracted"};
        if (view.unicode.Has(UnicodeFilePath, i)) {
            std::replace(shown.begin(), shown.end(), '\\', '/');
            *host = shown;
        }
        paths.push_back(std::move(*host));
    }
    return paths;
}

// Makes the folders on the way to root/rel one by one, refusing a link or a file met on the
// way, so that no path leads out of root; returns the file's own path.
Expected<fs::path> MakeFoldersTo(const fs::path& root, const fs::path& rel) {
    fs::path target = root;
    std::error_code ec;
    for (auto it = rel.begin(); it != rel.end(); ++it) {
        target /= *it;
        if (std::next(it) == rel.end()) break;
        fs::file_status st = fs::symlink_status(target, ec);
        if (fs::is_symlink(st) || (fs::exists(st) && !fs::is_directory(st)))
            return ToolError{ErrorKind::Unwritable, "'" + target.string() + "' is in the way (not a folder)"};
        if (!fs::exists(st) && !fs::create_directory(target, ec))
            return ToolError{ErrorKind::Unwritable, "cannot make the folder '" + target.string() + "': " + ec.message()};
    }
    return target;
}

// Writes one file as a new file renamed into place: a link or a hard-linked file already
// there is replaced, never written through.
Status WriteReplacing(const fs::path& target, const FileRecord& f) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(target, ec)))
        return ToolError{ErrorKind::Unwritable, "'" + target.string() + "' is in the way (a folder)"};
    return WriteFileAtomically(target.string(), reinterpret_cast<const uint8_t*>(f.data), f.size);
}

Status Extract(const std::string& setupFile, const std::string& folder, bool force, std::ostream& out) {
    Expected<SetupFileDatabase> db = ReadSetupFileDatabase(setupFile);
    if (!db) return db.Error();
    // Every path is checked before anything is written.
    Expected<std::vector<std::string>> paths = ExtractPaths(setupFile, db->view);
    if (!paths) return paths.Error();
    fs::path root = fs::u8path(folder);
    std::error_code ec;
    if (!force && fs::is_directory(root, ec) && !fs::is_empty(root, ec))
        return ToolError{ErrorKind::Unwritable, "the folder '" + folder + "' is not empty; nothing was extracted "
                                                "(--force writes into it, replacing files of the same name)"};
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) return ToolError{ErrorKind::Unwritable, "cannot make the folder '" + folder + "'"};
    for (size_t i = 0; i < paths->size(); ++i) {
        Expected<fs::path> target = MakeFoldersTo(root, fs::u8path((*paths)[i]));
        if (!target) return target.Error();
        if (Status written = WriteReplacing(*target, db->view.files[i]); !written) return written;
    }
    out << "extracted " << paths->size() << (paths->size() == 1 ? " file" : " files") << " to " << folder << "\n";
    return {};
}

}  // namespace

Expected<std::string> ExtractPath(const std::string& path1252) {
    auto refuse = [](std::string why) { return ToolError{ErrorKind::UnsafePath, std::move(why)}; };
    if (path1252.empty()) return refuse("it is empty");
    if (path1252[0] == '\\' || path1252[0] == '/') return refuse("it is absolute");
    if (path1252.find(':') != std::string::npos) return refuse("it names a drive or a stream");
    std::string host;
    size_t from = 0;
    for (;;) {
        size_t at = path1252.find_first_of("\\/", from);
        std::string part = path1252.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (part.empty()) return refuse("it holds an empty name");
        if (part == "." || part == "..") return refuse("it holds a '" + part + "' part");
        for (char ch : part)
            if (uint8_t(ch) < 0x20) return refuse("it holds a control character");
        host += (host.empty() ? "" : "/") + Cp1252ToUtf8(part);
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return host;
}

int ExtractCommand(const std::string& setupFile, const std::string& folder, bool force, std::ostream& out,
                   std::ostream& err) {
    return ExitCode(Guarded([&] { return Extract(setupFile, folder, force, out); }, "the extraction stopped there"), err);
}

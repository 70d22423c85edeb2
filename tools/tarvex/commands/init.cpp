// init: a commented starting manifest for a folder's files.
#include "tools/tarvex/commands/commands.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "tools/tarvex/commands/report.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/manifest/file_tree.h"
#include "tools/tarvex/manifest/translations.h"

namespace fs = std::filesystem;

namespace {

// Builds a starting manifest from what a folder holds and writes it as a new file. Init checks the
// folder and the target, lists the files, picks a program for the shortcut and hands the results
// to StartingManifest, which only composes text. The one write comes last, so a refusal on the way
// leaves no manifest behind. Paths keep their '/' form while they are listed and compared, and
// take backslashes for sorting and for the shortcut.
bool IsProgram(const std::string& relative) {
    // Guards the subtraction below: for "a.c", size() - 4 would wrap round and substr would throw.
    if (relative.size() < 4) return false;
    std::string ext = relative.substr(relative.size() - 4);
    // Folds only A to Z, whatever the locale, so "Setup.EXE" counts as a program and other bytes
    // pass unchanged.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch; });
    return ext == ".exe";
}

std::string WindowsPath(std::string relative) {
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return relative;
}

// The translations tarvex carries, for the comment on `languages`.
std::string LanguageList() {
    std::string list;
    for (const std::string& code : ToolLanguages()) list += (list.empty() ? "" : ", ") + code;
    return list.empty() ? "none found beside tarvex" : list;
}

// The manifest's text: the product named after the folder, its files as one tree, a shortcut
// to the first program (by install path) in a group of the product's name.
std::string StartingManifest(const std::string& product, const std::string& tree, const std::string& excluded,
                             const std::string& program) {
    std::ostringstream m;
    m << "# The setup of " << product << ", as tarvex init wrote it: change what you like.\n"
      << "# Every key is explained in the manifest reference (docs/manifest.md). `tarvex check`\n"
      << "# checks this file without packing; `tarvex build` makes the setup file.\n\n"
      << "product = " << TomlString(product) << "\n"
      << "# version = \"1.0.0\"         # with it: a version resource, and upgrades compare it\n"
      << "# publisher = \"Your company\"\n"
      << "# licence-file = \"licence.txt\"   # a licence page the user must accept\n\n"
      << "# The wizard's first and last page.\n"
      << "welcome = " << TomlString("This will install " + product + " on your computer.") << "\n"
      << "finish = " << TomlString(product + " is installed.") << "\n"
      << "# The wizard in the user's language: the codes of the languages to carry, the first for\n"
      << "# users of any other (" << LanguageList() << "),\n"
      << "# and a [text.<code>] table for each of the others' welcome, finish... (docs/manifest.md).\n"
      << "# languages = [\"en\", \"de\"]\n\n"
      << "# The folder it installs into; the user may choose another one.\n"
      << "[destination]\n"
      << "base = \"program-files\"\n"
      << "path = " << TomlString(product) << "\n\n"
      << "# Every file of the folder, at the same path below the install folder.\n"
      << "[[files]]\n"
      << "tree = " << TomlString(tree) << "\n";
    // excluded is empty when the manifest lies outside the folder; the key is then written only as
    // a commented example and excludes nothing.
    if (!excluded.empty()) m << "exclude = " << TomlString(excluded) << "   # this manifest\n";
    else m << "# exclude = [\"**/*.pdb\"]\n";
    m << "\n";
    // Without a program the whole table is commented out, so the manifest asks for no shortcuts.
    if (!program.empty()) {
        m << "# Shortcuts, by the installed file they start.\n"
          << "[shortcuts]\n"
          << "group = " << TomlString(product) << "\n"
          << "programs = [" << TomlString(program) << "]\n"
          << "# desktop = [" << TomlString(program) << "]\n";
    } else {
        m << "# No program was found for a shortcut; for one:\n"
          << "# [shortcuts]\n"
          << "# programs = ['bin\\tool.exe']\n";
    }
    return m.str();
}

Status Init(const std::string& folder, const std::string& manifestPath, std::ostream& out) {
    std::error_code ec;
    fs::path root = fs::u8path(folder);
    if (!fs::is_directory(root, ec)) return ToolError{ErrorKind::Unreadable, "'" + folder + "' is not a folder"};
    fs::path manifest = fs::u8path(manifestPath);
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing and is refused.
    if (fs::exists(fs::symlink_status(manifest, ec)))
        return ToolError{ErrorKind::Unwritable, "'" + manifestPath + "' exists already; nothing was written (-o names another file)"};
    // A bare file name has an empty parent path, which is_directory would reject; "." stands for
    // it.
    fs::path manifestFolder = manifest.parent_path().empty() ? fs::path(".") : manifest.parent_path();
    if (!fs::is_directory(manifestFolder, ec))
        return ToolError{ErrorKind::Unwritable, "the folder '" + manifestFolder.string() + "' does not exist"};
    // lexically_relative compares text only, so links and ".." must be resolved on both sides
    // first. The weak form is needed for the manifest, which does not exist yet.
    fs::path rootFull = fs::weakly_canonical(fs::absolute(root), ec);
    fs::path manifestFull = fs::weakly_canonical(fs::absolute(manifest), ec);
    // The tree is given from the manifest's folder: with the manifest in /work and the files in
    // /work/dist it is "dist".
    std::string tree = rootFull.lexically_relative(fs::weakly_canonical(fs::absolute(manifestFolder), ec)).generic_u8string();
    if (tree.empty()) tree = ".";
    // A manifest written into the folder is no file of the product.
    std::string excluded;
    std::string inside = manifestFull.lexically_relative(rootFull).generic_u8string();
    // For the folder /work/dist, a manifest /work/dist/app.toml gives "app.toml" and is excluded;
    // /work/app.toml gives "../app.toml" and is not.
    if (!inside.empty() && inside.compare(0, 2, "..") != 0) excluded = inside;

    TreeListing listing = ListTree(root, TreeFilter{});
    if (!listing.failure.empty()) return ToolError{ErrorKind::Unreadable, "cannot read '" + folder + "': " + listing.failure};
    std::vector<std::string> files;
    for (const TreeFile& f : listing.files)
        if (f.relative != excluded) files.push_back(f.relative);
    if (files.empty()) return ToolError{ErrorKind::Unreadable, "'" + folder + "' holds no files; nothing was written"};
    // Sorting on the backslash form changes the order: "bin2\a.exe" comes before "bin\a.exe",
    // since '2' is below '\', though '/' would sort before '2'. This order decides which program
    // gets the shortcut.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return WindowsPath(a) < WindowsPath(b); });
    std::string program;
    for (const std::string& f : files)
        if (IsProgram(f)) {
            program = WindowsPath(f);
            break;
        }
    // Taken from the resolved path, so the folder "." still gives its real name; a root folder has
    // no name and becomes "Product".
    std::string product = rootFull.filename().u8string();
    if (product.empty() || product == "." || product == "/") product = "Product";
    std::string text = StartingManifest(product, tree, excluded, program);
    if (Status written = WriteFileAtomically(manifestPath, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        !written)
        return written;
    out << "wrote " << manifestPath << ": " << files.size() << (files.size() == 1 ? " file" : " files") << " of '"
        << folder << "'" << (program.empty() ? "" : ", a shortcut to " + program) << "\n";
    return {};
}

}  // namespace

int InitCommand(const std::string& folder, const std::string& manifestPath, std::ostream& out, std::ostream& err) {
    return ExitCode(Guarded([&] { return Init(folder, manifestPath, out); }, "nothing was written"), err);
}

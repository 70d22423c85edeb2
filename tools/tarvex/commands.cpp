#include "tools/tarvex/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "format/sizes.h"
#include "format/uninstall_log.h"
#include "format/layout.h"
#include "format/unpack.h"
#include "tools/tarvex/progress.h"
#include "tools/tarvex/setup_file.h"
#include "tools/tarvex/text1252.h"

namespace fs = std::filesystem;

namespace {

// A product this large gets a progress line on a terminal.
constexpr uint64_t ProgressThreshold = 4u << 20;

const char* RootKeyText(uint32_t root) {
    return IsRootKeyValue(root) ? RootKeyNames[root - RootKeyFirst].longName : "?";
}

const char* ShortcutFolder(uint8_t kind, bool group) {
    switch (kind) {
    case ShortcutDesktop: return "desktop";
    case ShortcutStartMenu: return "start-menu";
    case ShortcutPrograms: return group ? "group" : "programs";
    case ShortcutStartup: return "startup";
    default: return "programs";  // the group folder is made in the Programs folder
    }
}

// A database text for a terminal: UTF-8, in quotes, control characters escaped.
std::string Shown(const char* text1252) {
    std::string s = Cp1252ToUtf8(text1252), out = "\"";
    for (char ch : s) {
        uint8_t b = uint8_t(ch);
        if (ch == '\r') out += "\\r";
        else if (ch == '\n') out += "\\n";
        else if (ch == '\t') out += "\\t";
        else if (ch == '"' || ch == '\\') out += std::string("\\") + ch;
        else if (b < 0x20 || b == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        } else out += ch;
    }
    return out + "\"";
}

// A plain name (a path) for a terminal: UTF-8 without quotes.
std::string Plain(const char* text1252) { return Cp1252ToUtf8(text1252); }

std::string Json(const std::string& utf8) {
    std::string out = "\"";
    for (char ch : utf8) {
        uint8_t b = uint8_t(ch);
        if (ch == '"' || ch == '\\') out += std::string("\\") + ch;
        else if (ch == '\n') out += "\\n";
        else if (ch == '\r') out += "\\r";
        else if (ch == '\t') out += "\\t";
        else if (b < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
        } else out += ch;
    }
    return out + "\"";
}
std::string Json(const char* text1252) { return Json(Cp1252ToUtf8(text1252)); }

std::string SystemsText(const uint8_t* flags, std::vector<std::string>* list) {
    if (flags[AnySystemFlag] == 1) {
        list->assign(1, "any");
        return "any";
    }
    // In flag order; the names that share a flag come one after the other.
    std::string text;
    for (size_t i = 0; i < OsSupportFlagCount; ++i)
        for (const SystemName& system : SystemNames)
            if (system.flag == i && flags[i] == 1) {
                text += std::string(text.empty() ? "" : ", ") + system.name;
                list->push_back(system.name);
            }
    return text.empty() ? "none (no system may run it)" : text;
}

struct Destination {
    std::string base;  // "program files", "common files", "Windows" or ""
    std::string path;
};

Destination DescribeDestination(const char* spec) {
    Destination d;
    if (!*spec) return d;
    switch (uint8_t(spec[0])) {
    case DestinationProgramFiles: d.base = "program files"; break;
    case DestinationCommonFiles: d.base = "common files"; break;
    case DestinationWindows: d.base = "Windows"; break;
    default: break;
    }
    d.path = Cp1252ToUtf8(spec + 1);
    return d;
}

bool LoadSetupDatabase(const std::string& path, std::vector<uint8_t>* file, DecodedImage* image, DatabaseView* view,
                       std::ostream& err) {
    std::string error;
    const uint8_t* payload;
    size_t payloadSize;
    if (!ReadWholeFile(path, file, &error) || !SplitSetupFile(*file, &payload, &payloadSize, &error) ||
        !DecodePayload(payload, payloadSize, image, &error) ||
        !ReadDatabase(image->data.get(), image->size, view, &error)) {
        err << "tarvex: " << path << ": " << error << "\n";
        return false;
    }
    return true;
}

void PrintDatabaseText(const DatabaseView& v, const std::vector<uint8_t>& file, const DecodedImage& image,
                       std::ostream& out) {
    const DatabaseHeader& h = v.header;
    std::vector<std::string> systems;
    Destination d = DescribeDestination(h.destinationSpec);
    out << "Setup file:      " << file.size() << " bytes (payload " << file.size() - PayloadOffset
        << " bytes, database " << image.size << " bytes)\n";
    out << "Window title:    " << Shown(h.windowTitle) << "\n";
    out << "Product name:    " << Shown(h.productName) << "\n";
    out << "Welcome text:    " << Shown(h.welcomeText) << "\n";
    if (*h.licenceText)
        out << "Licence text:    " << std::strlen(h.licenceText) << " bytes (a licence page is shown)\n";
    else
        out << "Licence text:    none\n";
    out << "Allowed systems: " << SystemsText(h.osSupportFlags, &systems) << "\n";
    out << "Destination:     ";
    if (!d.base.empty()) out << "<" << d.base << " folder>\\" << d.path << "\n";
    else out << d.path << "\n";

    uint64_t total = 0;
    for (const FileRecord& f : v.files) total += f.size;
    out << "Files:           " << v.files.size() << " (" << total << " bytes)\n";
    for (const FileRecord& f : v.files) {
        char size[24];
        std::snprintf(size, sizeof size, "%12u", unsigned(f.size));
        out << "  " << size << "  " << Plain(f.path) << "\n";
    }
    bool group = false;
    out << "Shortcuts:       " << v.shortcuts.size() << "\n";
    for (const ShortcutRecord& s : v.shortcuts) {
        if (s.kind == ShortcutGroup) {
            out << "  group folder  " << Plain(s.text) << " (in the Programs folder)\n";
            group = true;
            continue;
        }
        char kind[16];
        std::snprintf(kind, sizeof kind, "%-12s", ShortcutFolder(s.kind, group));
        out << "  " << kind << "  " << Plain(s.text) << "\n";
    }
    out << "Registry:        " << v.registry.size() << "\n";
    for (const RegistryRecord& r : v.registry) {
        out << "  " << RootKeyText(r.rootKey) << "\\" << Plain(r.keyPath);
        if (r.form == ValueKeyOnly) out << "  (key only)\n";
        else if (r.form == ValueDefault) out << "  (default) = " << Shown(r.valueData) << "\n";
        else out << "  " << Shown(r.valueName) << " = " << Shown(r.valueData) << "\n";
    }
    out << "Finish text:     " << Shown(v.finishText) << "\n";
    out << "Restart:         " << (v.rebootFlag == 1 ? "yes" : "no") << "\n";
}

void PrintDatabaseJson(const DatabaseView& v, const std::vector<uint8_t>& file, const DecodedImage& image,
                       std::ostream& out) {
    const DatabaseHeader& h = v.header;
    std::vector<std::string> systems;
    SystemsText(h.osSupportFlags, &systems);
    Destination d = DescribeDestination(h.destinationSpec);
    out << "{\n  \"file_size\": " << file.size() << ",\n  \"payload_size\": " << file.size() - PayloadOffset
        << ",\n  \"unpacked_size\": " << image.size << ",\n";
    out << "  \"window_title\": " << Json(h.windowTitle) << ",\n";
    out << "  \"product_name\": " << Json(h.productName) << ",\n";
    out << "  \"welcome_text\": " << Json(h.welcomeText) << ",\n";
    out << "  \"licence_text\": " << Json(h.licenceText) << ",\n";
    out << "  \"os_support_flags\": [";
    for (size_t i = 0; i < OsSupportFlagCount; ++i) out << (i ? ", " : "") << unsigned(h.osSupportFlags[i]);
    out << "],\n  \"systems\": [";
    for (size_t i = 0; i < systems.size(); ++i) out << (i ? ", " : "") << Json(systems[i]);
    out << "],\n  \"destination\": {\"spec\": " << Json(h.destinationSpec) << ", \"base\": "
        << (d.base.empty() ? "null" : Json(d.base)) << ", \"path\": " << Json(d.path) << "},\n";
    out << "  \"files\": [";
    for (size_t i = 0; i < v.files.size(); ++i)
        out << (i ? "," : "") << "\n    {\"path\": " << Json(v.files[i].path) << ", \"size\": " << v.files[i].size << "}";
    out << (v.files.empty() ? "" : "\n  ") << "],\n  \"shortcuts\": [";
    bool group = false;
    for (size_t i = 0; i < v.shortcuts.size(); ++i) {
        const ShortcutRecord& s = v.shortcuts[i];
        out << (i ? "," : "") << "\n    {\"kind\": \"" << char(s.kind) << "\", \"folder\": \""
            << ShortcutFolder(s.kind, group) << "\", \"text\": " << Json(s.text) << "}";
        group = group || s.kind == ShortcutGroup;
    }
    out << (v.shortcuts.empty() ? "" : "\n  ") << "],\n  \"registry\": [";
    for (size_t i = 0; i < v.registry.size(); ++i) {
        const RegistryRecord& r = v.registry[i];
        out << (i ? "," : "") << "\n    {\"root\": \"" << RootKeyText(r.rootKey) << "\", \"key\": " << Json(r.keyPath)
            << ", \"value\": \"" << (r.form == ValueKeyOnly ? "none" : r.form == ValueDefault ? "default" : "named")
            << "\"";
        if (r.form == ValueNamed) out << ", \"name\": " << Json(r.valueName);
        if (r.form != ValueKeyOnly) out << ", \"data\": " << Json(r.valueData);
        out << "}";
    }
    out << (v.registry.empty() ? "" : "\n  ") << "],\n";
    out << "  \"finish_text\": " << Json(v.finishText) << ",\n";
    out << "  \"reboot_flag\": " << unsigned(v.rebootFlag) << ",\n";
    out << "  \"restart\": " << (v.rebootFlag == 1 ? "true" : "false") << "\n}\n";
}

bool SamePlace(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

}  // namespace

std::string DefaultSetupProgram() {
    if (const char* env = std::getenv("TARVEX_SETUP"); env && *env) return env;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "setup.exe";
    return (self.parent_path() / "setup.exe").string();
}

bool ReadProductFiles(Manifest* m, Progress& progress, std::string* error) {
    uint64_t total = 0;
    std::error_code ec;
    for (const ManifestFile& f : m->files) total += fs::file_size(f.source, ec);
    if (total >= ProgressThreshold) progress.Start("reading", total);
    for (size_t i = 0; i < m->files.size(); ++i) {
        std::vector<uint8_t>& data = m->content.files[i].data;
        if (!ReadWholeFile(m->files[i].source.string(), &data, error, [&](size_t n) { progress.Advance(n); }))
            return false;
        if (uint64_t(data.size()) > 0xFFFFFFFFu) {
            *error = "'" + m->files[i].source.string() + "' is 4 GiB or larger";
            return false;
        }
    }
    progress.Finish();
    return true;
}

bool MakeSetupFile(const DatabaseContent& content, const std::vector<uint8_t>& setupProgram, PackLevel level,
                   Progress& progress, std::vector<uint8_t>* file, std::string* error) {
    if (setupProgram.size() != PayloadOffset) {
        *error = "the setup program is " + std::to_string(setupProgram.size()) + " bytes long; it must be exactly " +
                 std::to_string(PayloadOffset) + " bytes (the payload is placed at that offset)" +
                 (setupProgram.size() > PayloadOffset ? "; is it a setup file that carries a payload already?" : "");
        return false;
    }
    std::string problem = DatabaseContentProblem(content);
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    std::vector<uint8_t> image = WriteDatabaseImage(content);
    if (image.size() > 0xFFFFFFFFu) {
        *error = "the database is " + std::to_string(image.size()) + " bytes long; at most 4 GiB fit";
        return false;
    }
    std::vector<uint8_t> payload;
    if (image.size() >= ProgressThreshold)
        progress.RunTimed("packing", [&] { payload = PackPayload(image.data(), image.size(), level); });
    else
        payload = PackPayload(image.data(), image.size(), level);

    // The setup program has no way to report a bad stream but "damaged": check it here.
    DecodedImage check;
    if (!DecodePayload(payload.data(), payload.size(), &check, error) || check.size != image.size() ||
        check.produced != image.size() || std::memcmp(check.data.get(), image.data(), image.size()) != 0) {
        *error = "internal error: the packed database does not decode to the database";
        return false;
    }
    file->reserve(setupProgram.size() + payload.size());
    *file = setupProgram;
    file->insert(file->end(), payload.begin(), payload.end());
    return true;
}

int BuildCommand(const BuildOptions& o, std::ostream& out, std::ostream& err) {
    Manifest manifest;
    std::vector<Diagnostic> diagnostics;
    bool ok = LoadManifest(o.manifest, &manifest, &diagnostics);
    for (const Diagnostic& d : diagnostics) err << d.Text() << "\n";
    if (!ok) {
        size_t errors = 0;
        for (const Diagnostic& d : diagnostics) errors += !d.warning;
        err << "tarvex: " << o.manifest << ": " << errors << (errors == 1 ? " error" : " errors")
            << "; no setup file written\n";
        return 1;
    }
    std::string output = o.output.empty() ? "setup.exe" : o.output;
    std::string setupPath = o.setupProgram.empty() ? DefaultSetupProgram() : o.setupProgram;
    if (SamePlace(fs::u8path(output), fs::u8path(setupPath)) || SamePlace(fs::u8path(output), fs::u8path(o.manifest))) {
        err << "tarvex: the output '" << output << "' is the setup program or the manifest itself\n";
        return 1;
    }
    std::vector<uint8_t> setupProgram;
    std::string error;
    if (!ReadWholeFile(setupPath, &setupProgram, &error)) {
        err << "tarvex: no setup program: " << error
            << " (give --setup PATH or set TARVEX_SETUP; the Windows build makes build/bin/setup.exe)\n";
        return 1;
    }
    Progress progress(o.progress);
    std::vector<uint8_t> file;
    if (!ReadProductFiles(&manifest, progress, &error) ||
        !MakeSetupFile(manifest.content, setupProgram, o.level, progress, &file, &error)) {
        if (error.rfind("the setup program", 0) == 0) error = setupPath + ": " + error;
        err << "tarvex: " << error << "\n";
        return 1;
    }
    if (!WriteFileAtomically(output, file.data(), file.size(), &error)) {
        err << "tarvex: " << error << "\n";
        return 1;
    }
    uint64_t unpacked = uint64_t(file[PayloadOffset]) | uint64_t(file[PayloadOffset + 1]) << 8 |
                        uint64_t(file[PayloadOffset + 2]) << 16 | uint64_t(file[PayloadOffset + 3]) << 24;
    out << "wrote " << output << ": " << file.size() << " bytes (" << manifest.content.files.size() << " files; database "
        << unpacked << " bytes packed to " << file.size() - PayloadOffset - 4 << ")\n";
    return 0;
}

int InspectCommand(const std::string& setupFile, bool json, std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> file;
    DecodedImage image;
    DatabaseView view;
    if (!LoadSetupDatabase(setupFile, &file, &image, &view, err)) return 1;
    if (json) PrintDatabaseJson(view, file, image, out);
    else PrintDatabaseText(view, file, image, out);
    return 0;
}

bool ExtractPath(const std::string& path1252, std::string* hostPath, std::string* why) {
    if (path1252.empty()) return *why = "it is empty", false;
    if (path1252[0] == '\\' || path1252[0] == '/') return *why = "it is absolute", false;
    if (path1252.find(':') != std::string::npos) return *why = "it names a drive or a stream", false;
    std::string host;
    size_t from = 0;
    for (;;) {
        size_t at = path1252.find_first_of("\\/", from);
        std::string part = path1252.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (part.empty()) return *why = "it holds an empty name", false;
        if (part == "." || part == "..") return *why = "it holds a '" + part + "' part", false;
        for (char ch : part)
            if (uint8_t(ch) < 0x20) return *why = "it holds a control character", false;
        host += (host.empty() ? "" : "/") + Cp1252ToUtf8(part);
        if (at == std::string::npos) break;
        from = at + 1;
    }
    *hostPath = host;
    return true;
}

int ExtractCommand(const std::string& setupFile, const std::string& folder, std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> file;
    DecodedImage image;
    DatabaseView view;
    if (!LoadSetupDatabase(setupFile, &file, &image, &view, err)) return 1;
    // Every path is checked before anything is written.
    std::vector<std::string> paths;
    for (const FileRecord& f : view.files) {
        std::string host, why;
        if (!ExtractPath(f.path, &host, &why)) {
            err << "tarvex: " << setupFile << ": refusing the file path " << Shown(f.path) << ": " << why
                << "; nothing was extracted\n";
            return 1;
        }
        paths.push_back(host);
    }
    fs::path root = fs::u8path(folder);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) {
        err << "tarvex: cannot make the folder '" << folder << "'\n";
        return 1;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        fs::path target = root;
        fs::path rel = fs::u8path(paths[i]);
        // Folders are made one by one, and a link met on the way is refused, so that no path
        // leads out of the target folder.
        for (auto it = rel.begin(); it != rel.end(); ++it) {
            target /= *it;
            if (std::next(it) == rel.end()) break;
            fs::file_status st = fs::symlink_status(target, ec);
            if (fs::is_symlink(st) || (fs::exists(st) && !fs::is_directory(st))) {
                err << "tarvex: '" << target.string() << "' is in the way (not a folder)\n";
                return 1;
            }
            if (!fs::exists(st) && !fs::create_directory(target, ec)) {
                err << "tarvex: cannot make the folder '" << target.string() << "': " << ec.message() << "\n";
                return 1;
            }
        }
        int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        bool ok = fd >= 0;
        const FileRecord& f = view.files[i];
        for (size_t done = 0; ok && done < f.size;) {
            ssize_t n = write(fd, f.data + done, f.size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            else done += size_t(n);
        }
        if (fd >= 0 && close(fd) != 0) ok = false;
        if (!ok) {
            err << "tarvex: cannot write '" << target.string() << "': " << std::strerror(errno) << "\n";
            return 1;
        }
    }
    out << "extracted " << paths.size() << (paths.size() == 1 ? " file" : " files") << " to " << folder << "\n";
    return 0;
}

int LogCommand(const std::string& uninstaller, bool json, std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> file;
    std::string error;
    if (!ReadWholeFile(uninstaller, &file, &error)) {
        err << "tarvex: " << error << "\n";
        return 1;
    }
    if (file.size() <= UninstallerImageSize) {
        err << "tarvex: " << uninstaller << ": no uninstall log: the file is " << file.size()
            << " bytes long, and the log begins behind the uninstaller's " << UninstallerImageSize << " bytes\n";
        return 1;
    }
    UninstallLogReader reader(file.data() + UninstallerImageSize, file.size() - UninstallerImageSize);
    std::vector<LogItem> items;
    for (LogItem item; reader.Next(&item);) items.push_back(item);
    bool complete = reader.Result() == LogComplete;

    std::vector<const LogItem*> filesList, links, registry;
    const char* product = "";
    const char* folder = "";
    const char* group = "";
    for (const LogItem& item : items) {
        switch (item.kind) {
        case LogProductName: product = item.text; break;
        case LogInstallFolder: folder = item.text; break;
        case LogFile: filesList.push_back(&item); break;
        case LogGroupFolder: group = item.text; break;
        case LogLink: links.push_back(&item); break;
        case LogRegistry: registry.push_back(&item); break;
        }
    }
    auto disposition = [](const LogItem& i) { return i.disposition == KeyCreated ? "created" : "opened"; };
    if (json) {
        out << "{\n  \"product_name\": " << Json(product) << ",\n  \"install_folder\": " << Json(folder)
            << ",\n  \"files\": [";
        for (size_t i = 0; i < filesList.size(); ++i) out << (i ? ", " : "") << Json(filesList[i]->text);
        out << "],\n  \"group_folder\": " << Json(group) << ",\n  \"links\": [";
        for (size_t i = 0; i < links.size(); ++i) out << (i ? ", " : "") << Json(links[i]->text);
        out << "],\n  \"registry\": [";
        for (size_t i = 0; i < registry.size(); ++i) {
            const LogItem& r = *registry[i];
            out << (i ? "," : "") << "\n    {\"key\": \"" << disposition(r) << "\", \"root\": \""
                << RootKeyText(r.rootKey) << "\", \"path\": " << Json(r.text) << ", \"value\": \""
                << (r.form == ValueKeyOnly ? "none" : r.form == ValueDefault ? "default" : "named") << "\"";
            if (r.form == ValueNamed) out << ", \"name\": " << Json(r.valueName);
            out << "}";
        }
        out << (registry.empty() ? "" : "\n  ") << "],\n  \"complete\": " << (complete ? "true" : "false") << "\n}\n";
    } else {
        out << "Product name:   " << Shown(product) << "\n";
        out << "Install folder: " << Plain(folder) << "\n";
        out << "Files:          " << filesList.size() << "\n";
        for (const LogItem* f : filesList) out << "  " << Plain(f->text) << "\n";
        out << "Group folder:   " << (*group ? Plain(group) : "none") << "\n";
        out << "Shortcuts:      " << links.size() << "\n";
        for (const LogItem* l : links) out << "  " << Plain(l->text) << "\n";
        out << "Registry:       " << registry.size() << "\n";
        for (const LogItem* r : registry) {
            out << "  " << disposition(*r) << (r->disposition == KeyCreated ? "  " : "   ") << RootKeyText(r->rootKey)
                << "\\" << Plain(r->text);
            if (r->form == ValueKeyOnly) out << "  (key only)\n";
            else if (r->form == ValueDefault) out << "  (default value)\n";
            else out << "  value " << Shown(r->valueName) << "\n";
        }
    }
    if (!complete) {
        err << "tarvex: " << uninstaller << ": the uninstall log is cut or damaged after byte " << reader.Consumed()
            << " of " << file.size() - UninstallerImageSize << "\n";
        return 1;
    }
    return 0;
}

int PackCommand(const std::string& in, const std::string& outFile, PackLevel level, std::ostream& err) {
    std::vector<uint8_t> data;
    std::string error;
    if (!ReadWholeFile(in, &data, &error)) {
        err << "tarvex: " << error << "\n";
        return 1;
    }
    if (data.empty() || uint64_t(data.size()) > 0xFFFFFFFFu) {
        err << "tarvex: " << in << ": " << (data.empty() ? "the file is empty; a packed stream holds one byte or more"
                                                         : "the file is 4 GiB or larger")
            << "\n";
        return 1;
    }
    std::vector<uint8_t> payload = PackPayload(data.data(), data.size(), level);
    if (!WriteFileAtomically(outFile, payload.data(), payload.size(), &error)) {
        err << "tarvex: " << error << "\n";
        return 1;
    }
    return 0;
}

int UnpackCommand(const std::string& in, const std::string& outFile, std::ostream& err) {
    std::vector<uint8_t> payload;
    std::string error;
    DecodedImage image;
    if (!ReadWholeFile(in, &payload, &error) || !DecodePayload(payload.data(), payload.size(), &image, &error)) {
        err << "tarvex: " << in << ": " << error << "\n";
        return 1;
    }
    if (image.produced != image.size)
        err << "tarvex: " << in << ": note: the stream ended after " << image.produced << " of " << image.size
            << " bytes; the rest of the image is zeros\n";
    // The tail the stream did not write is zeros, as in the setup program's own buffer.
    if (!WriteFileAtomically(outFile, image.data.get(), image.produced, &error, image.size - image.produced)) {
        err << "tarvex: " << error << "\n";
        return 1;
    }
    return 0;
}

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

#include <nlohmann/json.hpp>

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

// JSON with the keys in the order they are set. Database texts go in as UTF-8.
using Json = nlohmann::ordered_json;
Json JsonText(const char* text1252) { return Cp1252ToUtf8(text1252); }
void PrintJson(const Json& json, std::ostream& out) {
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

const char* ValueFormName(ValueForm form) {
    return form == ValueKeyOnly ? "none" : form == ValueDefault ? "default" : "named";
}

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

void PrintDatabaseText(const SetupDatabase& db, std::ostream& out) {
    const DatabaseView& v = db.view;
    const std::vector<uint8_t>& file = db.file;
    const DatabaseHeader& h = v.header;
    std::vector<std::string> systems;
    Destination d = DescribeDestination(h.destinationSpec);
    out << "Setup file:      " << file.size() << " bytes (payload " << file.size() - ProgramPayloadOffset(file)
        << " bytes, database " << db.image.size << " bytes)\n";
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
    const char* run = ReadRunTarget(db.image.data.get(), db.image.size, v.end);
    if (*run) out << "Run at the end:  " << Shown(run) << "\n";
}

void PrintDatabaseJson(const SetupDatabase& db, std::ostream& out) {
    const DatabaseView& v = db.view;
    const DatabaseHeader& h = v.header;
    std::vector<std::string> systems;
    SystemsText(h.osSupportFlags, &systems);
    Destination d = DescribeDestination(h.destinationSpec);
    Json json;
    json["file_size"] = db.file.size();
    json["payload_size"] = db.file.size() - ProgramPayloadOffset(db.file);
    json["unpacked_size"] = db.image.size;
    json["window_title"] = JsonText(h.windowTitle);
    json["product_name"] = JsonText(h.productName);
    json["welcome_text"] = JsonText(h.welcomeText);
    json["licence_text"] = JsonText(h.licenceText);
    json["os_support_flags"] = std::vector<unsigned>(h.osSupportFlags, h.osSupportFlags + OsSupportFlagCount);
    json["systems"] = systems;
    json["destination"] = {{"spec", JsonText(h.destinationSpec)},
                           {"base", d.base.empty() ? Json() : Json(d.base)},
                           {"path", d.path}};
    Json& files = json["files"] = Json::array();
    for (const FileRecord& f : v.files) files.push_back({{"path", JsonText(f.path)}, {"size", f.size}});
    Json& shortcuts = json["shortcuts"] = Json::array();
    bool group = false;
    for (const ShortcutRecord& s : v.shortcuts) {
        shortcuts.push_back({{"kind", std::string(1, char(s.kind))},
                             {"folder", ShortcutFolder(s.kind, group)},
                             {"text", JsonText(s.text)}});
        group = group || s.kind == ShortcutGroup;
    }
    Json& registry = json["registry"] = Json::array();
    for (const RegistryRecord& r : v.registry) {
        Json record = {{"root", RootKeyText(r.rootKey)}, {"key", JsonText(r.keyPath)}, {"value", ValueFormName(r.form)}};
        if (r.form == ValueNamed) record["name"] = JsonText(r.valueName);
        if (r.form != ValueKeyOnly) record["data"] = JsonText(r.valueData);
        registry.push_back(std::move(record));
    }
    json["finish_text"] = JsonText(v.finishText);
    json["reboot_flag"] = unsigned(v.rebootFlag);
    json["restart"] = v.rebootFlag == 1;
    const char* run = ReadRunTarget(db.image.data.get(), db.image.size, v.end);
    if (*run) json["run"] = JsonText(run);
    PrintJson(json, out);
}

bool SamePlace(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// The exit code of a command and its one way of reporting a failure: "tarvex: " and the text.
int ExitCode(const Status& status, std::ostream& err) {
    if (status) return 0;
    err << "tarvex: " << status.Error().text << "\n";
    return 1;
}

// ---- build

Status Build(const BuildOptions& o, std::ostream& out, std::ostream& err) {
    std::vector<Diagnostic> diagnostics;
    Expected<Manifest> manifest = LoadManifest(o.manifest, &diagnostics);
    for (const Diagnostic& d : diagnostics) err << d.Text() << "\n";
    if (!manifest) return ToolError{ErrorKind::BadManifest, o.manifest + ": " + manifest.Error().text + "; no setup file written"};
    std::string output = o.output.empty() ? "setup.exe" : o.output;
    std::string setupPath = o.setupProgram.empty() ? DefaultSetupProgram() : o.setupProgram;
    if (SamePlace(fs::u8path(output), fs::u8path(setupPath)) || SamePlace(fs::u8path(output), fs::u8path(o.manifest)))
        return ToolError{ErrorKind::Unwritable, "the output '" + output + "' is the setup program or the manifest itself"};
    Expected<std::vector<uint8_t>> setupProgram = ReadWholeFile(setupPath);
    if (!setupProgram)
        return ToolError{ErrorKind::Unreadable, "no setup program: " + setupProgram.Error().text +
                                                    " (give --setup PATH or set TARVEX_SETUP; the Windows build makes "
                                                    "build/bin/setup.exe)"};
    Progress progress(o.progress);
    if (Status read = ReadProductFiles(&*manifest, progress); !read) return read;
    if (manifest->brand.Changes()) {
        std::string name1252;
        TextProblem problem;
        if (!Utf8To1252(fs::u8path(output).filename().string(), &name1252, &problem)) name1252 = "setup.exe";
        Expected<std::vector<uint8_t>> branded = BrandSetupProgram(*setupProgram, manifest->brand, manifest->content.productName,
                                                                   manifest->content.windowTitle, name1252);
        if (!branded) {
            const ToolError& e = branded.Error();
            return e.kind == ErrorKind::BadSetupProgram ? ToolError{e.kind, setupPath + ": " + e.text} : e;
        }
        setupProgram = std::move(*branded);
    }
    Expected<std::vector<uint8_t>> file = MakeSetupFile(manifest->content, *setupProgram, o.level, progress);
    if (!file) {
        const ToolError& e = file.Error();
        return e.kind == ErrorKind::BadSetupProgram ? ToolError{e.kind, setupPath + ": " + e.text} : e;
    }
    if (Status written = WriteFileAtomically(output, file->data(), file->size()); !written) return written;
    uint32_t payloadOffset = ProgramPayloadOffset(*file);
    const uint8_t* payload = file->data() + payloadOffset;
    uint64_t unpacked = uint64_t(payload[0]) | uint64_t(payload[1]) << 8 | uint64_t(payload[2]) << 16 |
                        uint64_t(payload[3]) << 24;
    out << "wrote " << output << ": " << file->size() << " bytes (" << manifest->content.files.size()
        << " files; database " << unpacked << " bytes packed to " << file->size() - payloadOffset - 4 << ")\n";
    return {};
}

// ---- extract

// Every installed path as extract writes it, or the first that it refuses.
Expected<std::vector<std::string>> ExtractPaths(const std::string& setupFile, const DatabaseView& view) {
    std::vector<std::string> paths;
    for (const FileRecord& f : view.files) {
        Expected<std::string> host = ExtractPath(f.path);
        if (!host)
            return ToolError{ErrorKind::UnsafePath, setupFile + ": refusing the file path " + Shown(f.path) + ": " +
                                                        host.Error().text + "; nothing was extracted"};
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

// Writes one file without following a link that is already there.
Status WriteNoFollow(const fs::path& target, const FileRecord& f) {
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < f.size;) {
        ssize_t n = write(fd, f.data + done, f.size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok) return ToolError{ErrorKind::Unwritable, "cannot write '" + target.string() + "': " + std::strerror(errno)};
    return {};
}

Status Extract(const std::string& setupFile, const std::string& folder, std::ostream& out) {
    Expected<SetupDatabase> db = ReadSetupDatabase(setupFile);
    if (!db) return db.Error();
    // Every path is checked before anything is written.
    Expected<std::vector<std::string>> paths = ExtractPaths(setupFile, db->view);
    if (!paths) return paths.Error();
    fs::path root = fs::u8path(folder);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) return ToolError{ErrorKind::Unwritable, "cannot make the folder '" + folder + "'"};
    for (size_t i = 0; i < paths->size(); ++i) {
        Expected<fs::path> target = MakeFoldersTo(root, fs::u8path((*paths)[i]));
        if (!target) return target.Error();
        if (Status written = WriteNoFollow(*target, db->view.files[i]); !written) return written;
    }
    out << "extracted " << paths->size() << (paths->size() == 1 ? " file" : " files") << " to " << folder << "\n";
    return {};
}

// ---- log

// The uninstall log sorted by kind, as far as it could be walked.
struct LogListing {
    const char* product = "";
    const char* folder = "";
    const char* group = "";
    std::vector<LogItem> files, links, registry;
    bool complete = false;
    size_t consumed = 0;  // bytes walked
};

LogListing WalkLog(const uint8_t* log, size_t length) {
    UninstallLogReader reader(log, length);
    LogListing l;
    for (LogItem item; reader.Next(&item);) {
        switch (item.kind) {
        case LogProductName: l.product = item.text; break;
        case LogInstallFolder: l.folder = item.text; break;
        case LogFile: l.files.push_back(item); break;
        case LogGroupFolder: l.group = item.text; break;
        case LogLink: l.links.push_back(item); break;
        case LogRegistry: l.registry.push_back(item); break;
        }
    }
    l.complete = reader.Result() == LogComplete;
    l.consumed = reader.Consumed();
    return l;
}

const char* Disposition(const LogItem& item) { return item.disposition == KeyCreated ? "created" : "opened"; }

void PrintLogText(const LogListing& l, std::ostream& out) {
    out << "Product name:   " << Shown(l.product) << "\n";
    out << "Install folder: " << Plain(l.folder) << "\n";
    out << "Files:          " << l.files.size() << "\n";
    for (const LogItem& f : l.files) out << "  " << Plain(f.text) << "\n";
    out << "Group folder:   " << (*l.group ? Plain(l.group) : "none") << "\n";
    out << "Shortcuts:      " << l.links.size() << "\n";
    for (const LogItem& link : l.links) out << "  " << Plain(link.text) << "\n";
    out << "Registry:       " << l.registry.size() << "\n";
    for (const LogItem& r : l.registry) {
        out << "  " << Disposition(r) << (r.disposition == KeyCreated ? "  " : "   ") << RootKeyText(r.rootKey) << "\\"
            << Plain(r.text);
        if (r.form == ValueKeyOnly) out << "  (key only)\n";
        else if (r.form == ValueDefault) out << "  (default value)\n";
        else out << "  value " << Shown(r.valueName) << "\n";
    }
}

void PrintLogJson(const LogListing& l, std::ostream& out) {
    auto texts = [](const std::vector<LogItem>& items) {
        Json list = Json::array();
        for (const LogItem& item : items) list.push_back(JsonText(item.text));
        return list;
    };
    Json json;
    json["product_name"] = JsonText(l.product);
    json["install_folder"] = JsonText(l.folder);
    json["files"] = texts(l.files);
    json["group_folder"] = JsonText(l.group);
    json["links"] = texts(l.links);
    Json& registry = json["registry"] = Json::array();
    for (const LogItem& r : l.registry) {
        Json entry = {{"key", Disposition(r)}, {"root", RootKeyText(r.rootKey)}, {"path", JsonText(r.text)},
                      {"value", ValueFormName(r.form)}};
        if (r.form == ValueNamed) entry["name"] = JsonText(r.valueName);
        registry.push_back(std::move(entry));
    }
    json["complete"] = l.complete;
    PrintJson(json, out);
}

Status Log(const std::string& uninstaller, bool json, std::ostream& out) {
    Expected<std::vector<uint8_t>> file = ReadWholeFile(uninstaller);
    if (!file) return file.Error();
    if (file->size() <= UninstallerImageSize)
        return ToolError{ErrorKind::NoLog, uninstaller + ": no uninstall log: the file is " +
                                               std::to_string(file->size()) +
                                               " bytes long, and the log begins behind the uninstaller's " +
                                               std::to_string(UninstallerImageSize) + " bytes"};
    size_t length = file->size() - UninstallerImageSize;
    LogListing listing = WalkLog(file->data() + UninstallerImageSize, length);
    // What could be read is shown even when the log is cut.
    if (json) PrintLogJson(listing, out);
    else PrintLogText(listing, out);
    if (!listing.complete)
        return ToolError{ErrorKind::DamagedLog, uninstaller + ": the uninstall log is cut or damaged after byte " +
                                                    std::to_string(listing.consumed) + " of " + std::to_string(length)};
    return {};
}

// ---- pack and unpack

Status Pack(const std::string& in, const std::string& outFile, PackLevel level) {
    Expected<std::vector<uint8_t>> data = ReadWholeFile(in);
    if (!data) return data.Error();
    if (data->empty()) return ToolError{ErrorKind::BadPackInput, in + ": the file is empty; a packed stream holds one byte or more"};
    if (data->size() > MaxPackSize) return ToolError{ErrorKind::BadPackInput, in + ": the file is 4 GiB or larger"};
    std::vector<uint8_t> payload = PackPayload(data->data(), data->size(), level);
    return WriteFileAtomically(outFile, payload.data(), payload.size());
}

Status Unpack(const std::string& in, const std::string& outFile, std::ostream& err) {
    Expected<std::vector<uint8_t>> payload = ReadWholeFile(in);
    if (!payload) return ToolError{payload.Error().kind, in + ": " + payload.Error().text};
    Expected<DecodedImage> image = DecodePayload(payload->data(), payload->size());
    if (!image) return ToolError{image.Error().kind, in + ": " + image.Error().text};
    if (image->produced != image->size)
        err << "tarvex: " << in << ": note: the stream ended after " << image->produced << " of " << image->size
            << " bytes; the rest of the image is zeros\n";
    // The tail the stream did not write is zeros, as in the setup program's own buffer.
    return WriteFileAtomically(outFile, image->data.get(), image->produced, image->size - image->produced);
}

}  // namespace

std::string DefaultSetupProgram() {
    if (const char* env = std::getenv("TARVEX_SETUP"); env && *env) return env;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "setup.exe";
    return (self.parent_path() / "setup.exe").string();
}

Status ReadProductFiles(Manifest* m, Progress& progress) {
    uint64_t total = 0;
    std::error_code ec;
    for (const ManifestFile& f : m->files) total += fs::file_size(f.source, ec);
    if (total >= ProgressThreshold) progress.Start("reading", total);
    for (size_t i = 0; i < m->files.size(); ++i) {
        Expected<std::vector<uint8_t>> data =
            ReadWholeFile(m->files[i].source.string(), [&](size_t n) { progress.Advance(n); });
        if (!data) return data.Error();
        if (uint64_t(data->size()) > 0xFFFFFFFFu)
            return ToolError{ErrorKind::BadContent, "'" + m->files[i].source.string() + "' is 4 GiB or larger"};
        m->content.files[i].data = std::move(*data);
    }
    progress.Finish();
    return {};
}

Expected<std::vector<uint8_t>> MakeSetupFile(const DatabaseContent& content, const std::vector<uint8_t>& setupProgram,
                                             PackLevel level, Progress& progress) {
    uint32_t payloadOffset = ProgramPayloadOffset(setupProgram);
    if (setupProgram.size() != payloadOffset)
        return ToolError{ErrorKind::BadSetupProgram,
                         "the setup program is " + std::to_string(setupProgram.size()) + " bytes long; it must be exactly " +
                             std::to_string(payloadOffset) + " bytes (the payload is placed at that offset)" +
                             (setupProgram.size() > payloadOffset ? "; is it a setup file that carries a payload already?" : "")};
    std::string problem = DatabaseContentProblem(content);
    if (!problem.empty()) return ToolError{ErrorKind::BadContent, problem};
    std::vector<uint8_t> image = WriteDatabaseImage(content);
    if (image.size() > MaxPackSize)
        return ToolError{ErrorKind::BadContent,
                         "the database is " + std::to_string(image.size()) + " bytes long; at most 4 GiB fit"};
    std::vector<uint8_t> payload;
    if (image.size() >= ProgressThreshold)
        progress.RunTimed("packing", [&] { payload = PackPayload(image.data(), image.size(), level); });
    else
        payload = PackPayload(image.data(), image.size(), level);

    // The setup program has no way to report a bad stream but "damaged": check it here.
    Expected<DecodedImage> check = DecodePayload(payload.data(), payload.size());
    if (!check || check->size != image.size() || check->produced != image.size() ||
        std::memcmp(check->data.get(), image.data(), image.size()) != 0)
        return ToolError{ErrorKind::Internal, "internal error: the packed database does not decode to the database"};
    std::vector<uint8_t> file;
    file.reserve(setupProgram.size() + payload.size());
    file = setupProgram;
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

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

int BuildCommand(const BuildOptions& options, std::ostream& out, std::ostream& err) {
    return ExitCode(Build(options, out, err), err);
}

int InspectCommand(const std::string& setupFile, bool json, std::ostream& out, std::ostream& err) {
    Expected<SetupDatabase> db = ReadSetupDatabase(setupFile);
    if (!db) return ExitCode(db.Error(), err);
    if (json) PrintDatabaseJson(*db, out);
    else PrintDatabaseText(*db, out);
    return 0;
}

int ExtractCommand(const std::string& setupFile, const std::string& folder, std::ostream& out, std::ostream& err) {
    return ExitCode(Extract(setupFile, folder, out), err);
}

int LogCommand(const std::string& uninstaller, bool json, std::ostream& out, std::ostream& err) {
    return ExitCode(Log(uninstaller, json, out), err);
}

int PackCommand(const std::string& in, const std::string& outFile, PackLevel level, std::ostream& err) {
    return ExitCode(Pack(in, outFile, level), err);
}

int UnpackCommand(const std::string& in, const std::string& outFile, std::ostream& err) {
    return ExitCode(Unpack(in, outFile, err), err);
}

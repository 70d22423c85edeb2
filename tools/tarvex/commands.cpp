/*
 * Carries out the commands of a tool that builds setup files and looks into them: build, inspect,
 * extract, log, pack and unpack. The command functions run a worker under Guarded, and ExitCode
 * turns its Status into a message and an exit code. Build loads a manifest, reads the product
 * files into its content and lets MakeSetupFile lay out the database image, pack it, decode it
 * again as a check and append it to the setup program. The reading commands go the other way, from
 * ReadSetupDatabase or WalkLog into printers for text or JSON. Database texts are in code page
 * 1252 and become UTF-8 on the way out. MakeSetupFile uses up the file bytes in the content, so a
 * content serves for one build.
 */
#include "tools/tarvex/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "format/names.h"
#include "format/program_end.h"
#include "format/sizes.h"
#include "format/uninstall_log.h"
#include "format/layout.h"
#include "format/unpack.h"
#include "tools/tarvex/limits.h"
#include "tools/tarvex/progress.h"
#include "tools/tarvex/setup_file.h"
#include "tools/tarvex/text1252.h"

namespace fs = std::filesystem;

namespace {

// A product this large gets a progress line on a terminal.
constexpr uint64_t ProgressThreshold = 4u << 20;

// The subtraction turns the root value into a table index, so the range check has to come first. A
// root outside the range shows as "?" instead of reading beyond the table.
const char* RootKeyText(uint32_t root) {
    return IsRootKeyValue(root) ? RootKeyNames[root - RootKeyFirst].longName : "?";
}

// The group argument says whether a group folder record has already come by in the shortcut list.
// The printers track it while they walk, so the same kind reads "programs" before that record and
// "group" after it.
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
std::string Shown(const char* text1252) { return "\"" + EscapeControls(Cp1252ToUtf8(text1252), true) + "\""; }

// A plain name (a path) for a terminal: UTF-8 without quotes, control characters escaped.
std::string Plain(const char* text1252) { return EscapeControls(Cp1252ToUtf8(text1252), false); }

// JSON with the keys in the order they are set. Database texts go in as UTF-8.
using Json = nlohmann::ordered_json;
Json JsonText(const char* text1252) { return Cp1252ToUtf8(text1252); }
void PrintJson(const Json& json, std::ostream& out) {
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

const char* ValueFormName(ValueForm form) {
    return form == ValueKeyOnly ? "none" : form == ValueDefault ? "default" : "named";
}

// Gives the names twice: joined with commas as the result, and one by one in list for the JSON.
// The names are appended, so list should come in empty. A flag counts as set when it is exactly 1;
// other non-zero values are treated as not set.
std::string SystemsText(const uint8_t* flags, std::vector<std::string>* list) {
    // The flag for any system outranks the rest: the single flags are not looked at once it is
    // set, and list is replaced rather than added to.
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
    // With no flag set the text says so in words, while list stays empty and the JSON shows an
    // empty array.
    return text.empty() ? "none (no system may run it)" : text;
}

// A destination spec taken apart: the first byte picks the base folder and the rest is the path
// below it.
struct Destination {
    std::string base;  // "program files", "common files", "Windows" or ""
    std::string path;
};

Destination DescribeDestination(const char* spec) {
    Destination d;
    // An empty spec has no byte behind the first one, so this return has to come before spec + 1
    // is read. Both parts then stay empty.
    if (!*spec) return d;
    // The cast keeps a byte of 0x80 or more from turning negative where char is signed. A first
    // byte that matches no case leaves base empty, yet it is still dropped from the path below.
    switch (uint8_t(spec[0])) {
    case DestinationProgramFiles: d.base = "program files"; break;
    case DestinationCommonFiles: d.base = "common files"; break;
    case DestinationWindows: d.base = "Windows"; break;
    default: break;
    }
    d.path = Cp1252ToUtf8(spec + 1);
    return d;
}

// The product's identity: the version and downgrade rule behind the run target, and the
// values that the database's records write into the removal entry (HKLM, the removal key and
// the product name), by the manifest key that gave each.
struct Identity {
    std::string key;  // the removal entry's key path
    // These point into the registry list of the database view, so an Identity must not outlive the
    // SetupDatabase it was read from.
    std::vector<const RegistryRecord*> entry;  // the records that write into the removal entry
    // The first record with the name wins, and the comparison minds upper and lower case. A
    // missing value comes back as an empty string, not null, so callers can test it with *value.
    const char* Value(const char* name) const {
        for (const RegistryRecord* r : entry)
            if (std::strcmp(r->valueName, name) == 0) return r->valueData;
        return "";
    }
};

// Collects the named values under HKLM whose key path is the removal prefix followed by the
// product name. Both sides are put in upper case first, because registry key names do not depend
// on case. Key-only records and default values are left out, as they have no name to look up.
Identity ReadIdentity(const SetupDatabase& db) {
    const DatabaseView& v = db.view;
    Identity id;
    id.key = std::string(RemovalKeyPrefix) + v.header.productName;
    for (const RegistryRecord& r : v.registry)
        if (r.rootKey == RootKeyLocalMachine && r.form == ValueNamed &&
            UpperCase1252(r.keyPath) == UpperCase1252(id.key))
            id.entry.push_back(&r);
    return id;
}

// The manifest keys and the entry's value each comes from; the icon is shown without the
// install folder in front of it.
constexpr struct {
    // The JSON printer uses this as the field name, with each hyphen turned into an underscore.
    const char* key;
    // Padded to 17 columns, so that the values line up with the other lines of the text listing.
    const char* label;
    const char* value;
} IdentityKeys[] = {
    {"publisher", "Publisher:       ", "Publisher"},
    {"url", "URL:             ", "URLInfoAbout"},
    {"help-url", "Help URL:        ", "HelpLink"},
    {"contact", "Contact:         ", "Contact"},
    {"icon", "Icon:            ", "DisplayIcon"},
};

// With the token and a backslash in front of "app.ico" the result is "app.ico"; a path that starts
// in another way comes back whole. An input shorter than the prefix just compares unequal.
std::string IconPath(const char* displayIcon) {
    std::string icon = displayIcon;
    std::string prefix = std::string(SetupPathToken) + "\\";
    return icon.compare(0, prefix.size(), prefix) == 0 ? icon.substr(prefix.size()) : icon;
}

// What setup.exe itself writes into the entry, besides the records.
constexpr const char* SetupEntryValues =
    "DisplayName, UninstallString, QuietUninstallString, EstimatedSize, NoModify, NoRepair";

// A database without any of it (an older one, or a manifest without the keys) shows none.
bool HasIdentity(const DatabaseTail& tail, const Identity& id) {
    return *tail.productVersion || tail.refuseDowngrade || !id.entry.empty();
}

// Prints nothing when the database holds no identity. Otherwise a missing publisher, address,
// contact or icon drops its line, whereas a missing version is shown as "none".
void PrintIdentityText(const SetupDatabase& db, std::ostream& out) {
    Identity id = ReadIdentity(db);
    const DatabaseTail& tail = db.view.tail;
    if (!HasIdentity(tail, id)) return;
    out << "Version:         " << (*tail.productVersion ? Shown(tail.productVersion) : "none") << "\n";
    for (const auto& k : IdentityKeys) {
        const char* value = id.Value(k.value);
        if (!*value) continue;
        out << k.label << (std::strcmp(k.key, "icon") == 0 ? Shown(IconPath(value).c_str()) : Shown(value)) << "\n";
    }
    out << "Downgrade:       "
        << (!tail.refuseDowngrade ? "allowed"
                                     : "refused (an older version does not install over a newer one)")
        << "\n";
    // With an empty product name the key path is just the prefix, which names no single entry. The
    // listing stops here rather than show that parent key as the product's own.
    if (!*db.view.header.productName) {
        out << "Removal entry:   none (no product name)\n";
        return;
    }
    out << "Removal entry:   HKEY_LOCAL_MACHINE\\" << Plain(id.key.c_str()) << "\n";
    for (const RegistryRecord* r : id.entry) out << "  " << Plain(r->valueName) << " = " << Shown(r->valueData) << "\n";
    out << "  and, from setup.exe: " << SetupEntryValues << "\n";
}

// Adds the identity fields to an object the caller has begun, so they land behind the fields
// already set. Without an identity no field is added; with one, missing values are written as null
// so that the set of keys stays the same.
void PrintIdentityJson(const SetupDatabase& db, Json& json) {
    Identity id = ReadIdentity(db);
    const DatabaseTail& tail = db.view.tail;
    if (!HasIdentity(tail, id)) return;
    json["version"] = *tail.productVersion ? JsonText(tail.productVersion) : Json();
    for (const auto& k : IdentityKeys) {
        const char* value = id.Value(k.value);
        std::string name = k.key;
        // The manifest key "help-url" becomes the field "help_url".
        std::replace(name.begin(), name.end(), '-', '_');
        json[name] = !*value                                ? Json()
                      : std::strcmp(k.key, "icon") == 0 ? JsonText(IconPath(value).c_str())
                                                             : JsonText(value);
    }
    // The database stores the refusal and the JSON shows the permission, hence the negation.
    json["allow_downgrade"] = !tail.refuseDowngrade;
    if (!*db.view.header.productName) {
        json["removal_entry"] = Json();
        return;
    }
    Json values = Json::object();
    for (const RegistryRecord* r : id.entry) values[Cp1252ToUtf8(r->valueName)] = JsonText(r->valueData);
    // The from_setup names repeat those in SetupEntryValues, which the text listing prints. A
    // change to one list has to be made in the other too.
    json["removal_entry"] = {{"root", "HKEY_LOCAL_MACHINE"},
                             {"key", JsonText(id.key.c_str())},
                             {"values", values},
                             {"from_setup", {"DisplayName", "UninstallString", "QuietUninstallString",
                                             "EstimatedSize", "NoModify", "NoRepair"}}};
}

void PrintDatabaseText(const SetupDatabase& db, std::ostream& out) {
    const DatabaseView& v = db.view;
    const std::vector<uint8_t>& file = db.file;
    const DatabaseHeader& h = v.header;
    std::vector<std::string> systems;
    // The destination is split once here and its path is UTF-8 from then on.
    Destination d = DescribeDestination(h.destinationSpec);
    // The payload is what lies behind the offset where the setup program ends. For a file of
    // 300000 bytes with the offset at 100000 it is 200000 bytes, the packed form of the database
    // size printed next to it.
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
    // The path is already UTF-8, so it is only escaped here. Plain would convert it from code page
    // 1252 a second time and spoil characters beyond ASCII.
    if (!d.base.empty()) out << "<" << d.base << " folder>\\" << EscapeControls(d.path, false) << "\n";
    else out << EscapeControls(d.path, false) << "\n";

    // Summed in 64 bits, so that file sizes which together pass 4 GiB do not wrap around.
    uint64_t total = 0;
    for (const FileRecord& f : v.files) total += f.size;
    out << "Files:           " << v.files.size() << " (" << total << " bytes)\n";
    for (const FileRecord& f : v.files) {
        // An unsigned 32-bit number has at most 10 digits, so the field of 12 columns and its
        // terminator fit in the 24 bytes.
        char size[24];
        std::snprintf(size, sizeof size, "%12u", unsigned(f.size));
        out << "  " << size << "  " << Plain(f.path) << "\n";
    }
    // Set once the group record has gone by, since the folder shown for a shortcut depends on its
    // place in the list. Of the kinds Programs, Group, Programs, the first shows as "programs" and
    // the last as "group".
    bool group = false;
    out << "Shortcuts:       " << v.shortcuts.size() << "\n";
    for (const ShortcutRecord& s : v.shortcuts) {
        if (s.kind == ShortcutGroup) {
            out << "  group folder  " << Plain(s.text) << " (in the Programs folder)\n";
            group = true;
            continue;
        }
        // The longest folder name, "start-menu", has 10 characters. Padded to 12 and terminated,
        // it fits in the 16 bytes.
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
    out << "Finish text:     " << Shown(v.tail.finishText) << "\n";
    out << "Restart:         " << (v.tail.rebootFlag == 1 ? "yes" : "no") << "\n";
    if (*v.tail.runTarget) out << "Run at the end:  " << Shown(v.tail.runTarget) << "\n";
    PrintIdentityText(db, out);
}

// Gives the same database as PrintDatabaseText, but with the raw values next to the readable ones:
// the flags beside the system names, the spec beside its parts and the reboot flag beside the yes
// or no. Control characters are left to the JSON writer to escape.
void PrintDatabaseJson(const SetupDatabase& db, std::ostream& out) {
    const DatabaseView& v = db.view;
    const DatabaseHeader& h = v.header;
    std::vector<std::string> systems;
    // Called for the list alone; the joined text is dropped.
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
    // Copied into a vector of unsigned so that the flags come out as an array of numbers, with
    // values other than 0 and 1 still visible.
    json["os_support_flags"] = std::vector<unsigned>(h.osSupportFlags, h.osSupportFlags + OsSupportFlagCount);
    json["systems"] = systems;
    // The spec keeps its selecting first byte, which base and path no longer show. A destination
    // without a known base folder has null there, not an empty string.
    json["destination"] = {{"spec", JsonText(h.destinationSpec)},
                           {"base", d.base.empty() ? Json() : Json(d.base)},
                           {"path", d.path}};
    // The reference has to be finished with before the next key is set on json: ordered_json keeps
    // its members in a vector, and adding one may move the others. The shortcuts and registry
    // arrays below follow the same rule.
    Json& files = json["files"] = Json::array();
    for (const FileRecord& f : v.files) files.push_back({{"path", JsonText(f.path)}, {"size", f.size}});
    Json& shortcuts = json["shortcuts"] = Json::array();
    bool group = false;
    for (const ShortcutRecord& s : v.shortcuts) {
        // The kind is one byte in the record and is written as a string of one character.
        shortcuts.push_back({{"kind", std::string(1, char(s.kind))},
                             {"folder", ShortcutFolder(s.kind, group)},
                             {"text", JsonText(s.text)}});
        // Updated after the push, so the group record itself is listed under "programs", the
        // folder it is made in.
        group = group || s.kind == ShortcutGroup;
    }
    Json& registry = json["registry"] = Json::array();
    for (const RegistryRecord& r : v.registry) {
        // The "value" field tells which other fields to expect: "none" has neither name nor data,
        // "default" has data, and "named" has both.
        Json record = {{"root", RootKeyText(r.rootKey)}, {"key", JsonText(r.keyPath)}, {"value", ValueFormName(r.form)}};
        if (r.form == ValueNamed) record["name"] = JsonText(r.valueName);
        if (r.form != ValueKeyOnly) record["data"] = JsonText(r.valueData);
        registry.push_back(std::move(record));
    }
    json["finish_text"] = JsonText(v.tail.finishText);
    json["reboot_flag"] = unsigned(v.tail.rebootFlag);
    // A flag value other than 1 means no restart, the same reading as in the text listing;
    // reboot_flag keeps the raw number.
    json["restart"] = v.tail.rebootFlag == 1;
    if (*v.tail.runTarget) json["run"] = JsonText(v.tail.runTarget);
    PrintIdentityJson(db, json);
    PrintJson(json, out);
}

// Whether two names lead to the same file (device and inode, through links), not whether
// they are spelt alike.
bool SameFile(const fs::path& a, const fs::path& b) {
    // If either name cannot be looked up the answer is false. An output that does not exist yet
    // therefore matches no input, which is the usual case in a build.
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The exit code of a command and its one way of reporting a failure: "tarvex: " and the text.
int ExitCode(const Status& status, std::ostream& err) {
    // A Status converts to true on success, and the error is read on the failing path alone. The
    // text is escaped because it may quote file paths or database texts.
    if (status) return 0;
    err << "tarvex: " << EscapeControls(status.Error().text, false) << "\n";
    return 1;
}

// Runs a command's work; running out of memory on the way is a failure like any other, never
// an abort. Output files are only ever written whole, after everything is in memory.
template <class Work>
Status Guarded(Work&& work, const char* consequence) {
    // Other exceptions pass through. The consequence ends the message with what the failure means
    // for the user, such as "no setup file was written", so it has to be true wherever the work
    // may have stopped.
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return ToolError{ErrorKind::OutOfMemory, std::string("out of memory (a build needs about three times the "
                                                             "product's size in memory); ") + consequence};
    }
}

// ---- build

Status Build(const BuildOptions& o, std::ostream& out, std::ostream& err) {
    std::vector<Diagnostic> diagnostics;
    Expected<Manifest> manifest = LoadManifest(o.manifest, &diagnostics);
    // Printed before the manifest is tested, so the diagnostics appear both when loading failed
    // and when it succeeded with remarks.
    for (const Diagnostic& d : diagnostics) err << EscapeControls(d.Text(), false) << "\n";
    if (!manifest) return ToolError{ErrorKind::BadManifest, o.manifest + ": " + manifest.Error().text + "; no setup file written"};
    std::string output = o.output.empty() ? "setup.exe" : o.output;
    std::string setupPath = o.setupProgram.empty() ? DefaultSetupProgram() : o.setupProgram;
    fs::path target = fs::u8path(output);
    // Writing the output replaces whatever the name leads to. The comparisons with the setup
    // program, the manifest, the licence file and the product files therefore come before the
    // write, and they go by file identity, so another spelling or a link does not get past them.
    if (SameFile(target, fs::u8path(setupPath)) || SameFile(target, fs::u8path(o.manifest)))
        return ToolError{ErrorKind::Unwritable, "the output '" + output + "' is the setup program or the manifest itself"};
    if (!manifest->licenceSource.empty() && SameFile(target, manifest->licenceSource))
        return ToolError{ErrorKind::Unwritable, "the output '" + output + "' is the licence file itself"};
    for (const ManifestFile& f : manifest->files)
        if (SameFile(target, f.source))
            return ToolError{ErrorKind::Unwritable, "the output '" + output + "' is the product's own file '" +
                                                        f.source.string() + "'"};
    Expected<std::vector<uint8_t>> setupProgram = ReadWholeFile(setupPath);
    if (!setupProgram)
        return ToolError{ErrorKind::Unreadable, "no setup program: " + setupProgram.Error().text +
                                                    " (give --setup PATH or set TARVEX_SETUP; the Windows build makes "
                                                    "build/bin/setup.exe)"};
    // Refused before a byte is read: the files alone are more than setup.exe can load.
    uint64_t filesSize = 0;
    for (const ManifestFile& f : manifest->files) {
        std::error_code ec;
        uint64_t size = fs::file_size(f.source, ec);
        // A file whose size cannot be found adds nothing here and is left to ReadProductFiles,
        // which opens it and reports the failure.
        if (!ec) filesSize += size;
    }
    if (Status fits = FitsTheSetupProgram(filesSize, "its files alone are"); !fits) return fits;
    Progress progress(o.progress);
    // Fills manifest->content.files with the bytes; until this has run, the content is not ready
    // for MakeSetupFile.
    if (Status read = ReadProductFiles(&*manifest, progress); !read) return read;
    // Branding works on the copy of the setup program in memory, and the file on disk stays as it
    // was. It comes before MakeSetupFile because the payload is placed behind the program's end,
    // as read from the bytes passed in.
    if (manifest->brand.Changes()) {
        std::string name1252;
        TextProblem problem;
        // The name handed to the branding is in code page 1252. An output name with characters
        // outside that page falls back to "setup.exe", while the file itself still gets the name
        // that was asked for.
        if (!Utf8To1252(fs::u8path(output).filename().string(), &name1252, &problem)) name1252 = "setup.exe";
        Expected<std::vector<uint8_t>> branded = BrandSetupProgram(*setupProgram, manifest->brand, manifest->content.productName,
                                                                   manifest->content.windowTitle, name1252);
        if (!branded) {
            const ToolError& e = branded.Error();
            // Errors about the setup program get its path in front, since their text does not say
            // which file was used. Other kinds are passed on unchanged.
            return e.kind == ErrorKind::BadSetupProgram ? ToolError{e.kind, setupPath + ": " + e.text} : e;
        }
        setupProgram = std::move(*branded);
    }
    // Read before MakeSetupFile, which takes the content by reference and empties the files in it.
    size_t fileCount = manifest->content.files.size();
    Expected<std::vector<uint8_t>> file = MakeSetupFile(manifest->content, *setupProgram, o.level, progress, o.jobs);
    if (!file) {
        const ToolError& e = file.Error();
        return e.kind == ErrorKind::BadSetupProgram ? ToolError{e.kind, setupPath + ": " + e.text} : e;
    }
    if (Status written = WriteFileAtomically(output, file->data(), file->size()); !written) return written;
    uint32_t payloadOffset = ProgramPayloadOffset(*file);
    // The payload starts with the unpacked size as four bytes, lowest first: 00 00 10 00 gives
    // 1048576. The packed size printed below leaves out these four bytes but includes the image
    // check that MakeSetupFile puts behind the stream.
    const uint8_t* payload = file->data() + payloadOffset;
    uint64_t unpacked = uint64_t(payload[0]) | uint64_t(payload[1]) << 8 | uint64_t(payload[2]) << 16 |
                        uint64_t(payload[3]) << 24;
    out << "wrote " << output << ": " << file->size() << " bytes (" << fileCount
        << " files; database " << unpacked << " bytes packed to " << file->size() - payloadOffset - 4 << ")\n";
    return {};
}

// ---- extract

// Every installed path as extract writes it, or the first that it refuses.
Expected<std::vector<std::string>> ExtractPaths(const std::string& setupFile, const DatabaseView& view) {
    // The result keeps the order of view.files, one path for each record; Extract relies on that
    // when it pairs paths and records by index.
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
    // For root "out" and rel "a/b.txt" the loop makes "out/a" and returns "out/a/b.txt". The last
    // part is joined on but neither looked at nor made; WriteReplacing deals with what may be
    // there.
    for (auto it = rel.begin(); it != rel.end(); ++it) {
        target /= *it;
        if (std::next(it) == rel.end()) break;
        // symlink_status looks at the name itself. With status, a link to a folder elsewhere would
        // pass for a folder, and the files would land outside root.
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
    // A link to a folder is not a folder by this test, so it gets replaced like a file. A real
    // folder is refused, because renaming a file cannot replace one.
    if (fs::is_directory(fs::symlink_status(target, ec)))
        return ToolError{ErrorKind::Unwritable, "'" + target.string() + "' is in the way (a folder)"};
    return WriteFileAtomically(target.string(), reinterpret_cast<const uint8_t*>(f.data), f.size);
}

Status Extract(const std::string& setupFile, const std::string& folder, std::ostream& out) {
    Expected<SetupDatabase> db = ReadSetupDatabase(setupFile);
    if (!db) return db.Error();
    // Every path is checked before anything is written.
    Expected<std::vector<std::string>> paths = ExtractPaths(setupFile, db->view);
    if (!paths) return paths.Error();
    fs::path root = fs::u8path(folder);
    std::error_code ec;
    // The error code is not looked at, since the next line asks what matters: whether a folder is
    // there now. The root may itself be a link to a folder; the check for links starts below it.
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) return ToolError{ErrorKind::Unwritable, "cannot make the folder '" + folder + "'"};
    // Files are written one at a time, so those already written stay when a later one fails.
    for (size_t i = 0; i < paths->size(); ++i) {
        Expected<fs::path> target = MakeFoldersTo(root, fs::u8path((*paths)[i]));
        if (!target) return target.Error();
        if (Status written = WriteReplacing(*target, db->view.files[i]); !written) return written;
    }
    out << "extracted " << paths->size() << (paths->size() == 1 ? " file" : " files") << " to " << folder << "\n";
    return {};
}

// ---- log

// The uninstall log sorted by kind, as far as it could be walked.
struct LogListing {
    // The three texts start as empty strings, not null, so a log without such a record can still
    // be printed and tested by LooksLikeLog.
    const char* product = "";
    const char* folder = "";
    const char* group = "";
    std::vector<LogItem> files, links, registry;
    bool complete = false;
    // Counted from the start of the log, not of the file; Log names it as the place where a
    // damaged log stops making sense.
    size_t consumed = 0;  // bytes walked
};

// Walks until the reader has no further item. Files, links and registry items collect in log
// order, while for the product, install folder and group the last record wins. Items gathered
// before a damaged spot are kept, and complete tells whether the walk reached a proper end.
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
        // "created" is followed by two spaces and "opened" by three, so both take nine columns and
        // the key paths line up.
        out << "  " << Disposition(r) << (r.disposition == KeyCreated ? "  " : "   ") << RootKeyText(r.rootKey) << "\\"
            << Plain(r.text);
        // The log items are printed without data: the listing shows which value belongs to a key,
        // not what it holds.
        if (r.form == ValueKeyOnly) out << "  (key only)\n";
        else if (r.form == ValueDefault) out << "  (default value)\n";
        else out << "  value " << Shown(r.valueName) << "\n";
    }
}

// The "complete" field lets a program tell a whole log from a cut one, as the arrays look the same
// either way. A missing group folder is an empty string here, where the text listing says "none".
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

// The number of files in the database of a setup file, or 0 for a file that is none.
size_t SetupFileFiles(const std::vector<uint8_t>& file) {
    // Goes through the stages of reading a setup file: split off the payload, decode it, read the
    // database. A failure at any stage gives 0. A database without files gives 0 as well, so
    // IsSetupFile does not count such a file. The whole payload is unpacked for this, which takes
    // time and memory on a large file.
    if (Expected<PayloadPart> payload = SplitSetupFile(file))
        if (Expected<DecodedImage> image = DecodePayload(payload->data, payload->size))
            if (Expected<DatabaseView> view = ReadDatabase(image->data.get(), image->size)) return view->files.size();
    return 0;
}
bool IsSetupFile(const std::vector<uint8_t>& file) { return SetupFileFiles(file) > 0; }

// Whether a walked log begins as the install run writes one: its install folder is a path
// with a drive ("C:\...") or a network share ("\\server\...").
bool LooksLikeLog(const LogListing& l) {
    const char* f = l.folder;
    // Setting bit 0x20 turns an upper case letter into its lower case one, so 'C' (0x43) is tested
    // as 'c' (0x63). The conditions run from left to right and stop at the first mismatch, so a
    // short or empty folder is not read beyond its terminator.
    bool drive = ((f[0] | 0x20) >= 'a' && (f[0] | 0x20) <= 'z') && f[1] == ':' && f[2] == '\\';
    bool share = f[0] == '\\' && f[1] == '\\';
    return drive || share;
}

// What a file that carries no uninstall log is, for the message that says so; programEnd is
// where its program ends, 0 when it has no PE headers that say so.
std::string WhatFileIs(const std::vector<uint8_t>& file, size_t programEnd) {
    // Asked first, because a setup file is a Windows program too and would otherwise be described
    // as one with no log.
    if (size_t files = SetupFileFiles(file))
        return "it is a setup file (its database holds " + std::to_string(files) + (files == 1 ? " file" : " files") +
               "; 'tarvex inspect' shows it)";
    std::string size = std::to_string(file.size()) + " bytes";
    if (programEnd)
        return "it is a Windows program of " + size + " with no log behind its " + std::to_string(programEnd) +
               " bytes of program";
    // Reached when the program's end is unknown. The two letters "MZ" that open a Windows program
    // then tell a damaged one from a file of another sort; the size test guards the two reads.
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z')
        return "it is a Windows program of " + size + " whose headers are damaged";
    return "it is " + size + " that are neither an uninstaller's log nor a Windows program";
}

Status Log(const std::string& uninstaller, bool json, std::ostream& out) {
    Expected<std::vector<uint8_t>> file = ReadWholeFile(uninstaller);
    if (!file) return file.Error();
    // The log begins where the uninstaller's own headers say its program ends.
    size_t programEnd = 0;
    if (!FindProgramEnd(file->data(), file->size(), &programEnd))
        return ToolError{ErrorKind::NoLog, uninstaller + ": no uninstall log: " + WhatFileIs(*file, 0)};
    // A program that ends exactly at the end of the file has nothing appended, so there is no log
    // to walk.
    if (programEnd == file->size())
        return ToolError{ErrorKind::NoLog, uninstaller + ": no uninstall log: the file is " +
                                               std::to_string(file->size()) +
                                               " bytes long, and its program ends there"};
    // With 50000 bytes in the file and the program ending at 48000, the log is 2000 bytes long.
    // The damage message below counts within those 2000.
    size_t length = file->size() - programEnd;
    LogListing listing = WalkLog(file->data() + programEnd, length);
    // A setup file, or bytes whose install folder is no path: not a log, so say what the file
    // is instead of printing them.
    if (IsSetupFile(*file) || !LooksLikeLog(listing))
        return ToolError{ErrorKind::NoLog, uninstaller + ": no uninstall log: " + WhatFileIs(*file, programEnd)};
    // What could be read is shown even when the log is cut.
    if (json) PrintLogJson(listing, out);
    else PrintLogText(listing, out);
    // Comes after the printing, so a cut log gives its listing on the output and still ends with
    // an error and exit code 1.
    if (!listing.complete)
        return ToolError{ErrorKind::DamagedLog, uninstaller + ": the uninstall log is cut or damaged after byte " +
                                                    std::to_string(listing.consumed) + " of " + std::to_string(length)};
    return {};
}

// ---- pack and unpack

Status Pack(const std::string& in, const std::string& outFile, PackLevel level, unsigned jobs) {
    Expected<std::vector<uint8_t>> data = ReadWholeFile(in);
    if (!data) return data.Error();
    if (data->empty()) return ToolError{ErrorKind::BadPackInput, in + ": the file is empty; a packed stream holds one byte or more"};
    if (data->size() > MaxPackSize) return ToolError{ErrorKind::BadPackInput, in + ": the file is 4 GiB or larger"};
    // Written just as PackPayload returns it. The image check that MakeSetupFile adds behind the
    // stream is not part of a packed file.
    std::vector<uint8_t> payload = PackPayload(data->data(), data->size(), level, jobs);
    return WriteFileAtomically(outFile, payload.data(), payload.size());
}

Status Unpack(const std::string& in, const std::string& outFile, std::ostream& err) {
    Expected<std::vector<uint8_t>> payload = ReadWholeFile(in);
    if (!payload) return ToolError{payload.Error().kind, in + ": " + payload.Error().text};
    Expected<DecodedImage> image = DecodePayload(payload->data(), payload->size());
    if (!image) return ToolError{image.Error().kind, in + ": " + image.Error().text};
    // A stream shorter than its announced size is worth a note but is no failure. The note goes to
    // the error stream and the file is still written.
    if (image->produced != image->size)
        err << "tarvex: " << in << ": note: the stream ended after " << image->produced << " of " << image->size
            << " bytes; the rest of the image is zeros\n";
    // The tail the stream did not write is zeros, as in the setup program's own buffer.
    return WriteFileAtomically(outFile, image->data.get(), image->produced, image->size - image->produced);
}

}  // namespace

// Looks in order at TARVEX_SETUP, at the folder of the running program, and at the current folder
// when the program's own path cannot be read. An empty variable counts as not set. The result is a
// name to try; whether the file exists shows when Build reads it.
std::string DefaultSetupProgram() {
    if (const char* env = std::getenv("TARVEX_SETUP"); env && *env) return env;
    std::error_code ec;
    // On Linux this link leads to the running executable, however it was started, so the tool
    // finds a setup.exe beside it from whichever folder it is called.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "setup.exe";
    return (self.parent_path() / "setup.exe").string();
}

// Needs m->files and m->content.files to run in step, since the bytes read from the one go to the
// same index of the other. On a failure the files read before it keep their bytes.
Status ReadProductFiles(Manifest* m, Progress& progress) {
    uint64_t total = 0;
    std::error_code ec;
    for (const ManifestFile& f : m->files) total += fs::file_size(f.source, ec);
    // Below 4 MiB the progress line is not started; Advance and Finish are called all the same.
    if (total >= ProgressThreshold) progress.Start("reading", total);
    for (size_t i = 0; i < m->files.size(); ++i) {
        Expected<std::vector<uint8_t>> data =
            ReadWholeFile(m->files[i].source.string(), [&](size_t n) { progress.Advance(n); });
        if (!data) return data.Error();
        // The database stores a file's size in four bytes, so 4294967295 is the largest that fits.
        // The test comes before the bytes are moved into the content.
        if (uint64_t(data->size()) > 0xFFFFFFFFu)
            return ToolError{ErrorKind::BadContent, "'" + m->files[i].source.string() + "' is 4 GiB or larger"};
        m->content.files[i].data = std::move(*data);
    }
    progress.Finish();
    return {};
}

namespace {

// The measuring of setup.exe's own limit (tools/tarvex/bench/wine-load-limit) builds larger
// products when TARVEX_MEASURE_LOAD_LIMIT=1.
bool SizeLimitLifted() {
    const char* env = std::getenv("TARVEX_MEASURE_LOAD_LIMIT");
    // The value has to be exactly "1"; a variable that is empty or holds another text leaves the
    // limit in force.
    return env && std::strcmp(env, "1") == 0;
}

}  // namespace

// The limit itself is still allowed. The argument what is the middle of the message and ends in a
// verb, as in "its files alone are", because the number follows it directly.
Status FitsTheSetupProgram(uint64_t size, const char* what) {
    if (size <= limits::ProductSize || SizeLimitLifted()) return {};
    return ToolError{ErrorKind::TooLarge, "the product is too large: " + std::string(what) + " " + std::to_string(size) +
                                              " bytes, and setup.exe loads products of at most " +
                                              std::to_string(limits::ProductSize) + " bytes (" +
                                              std::to_string(limits::ProductSize >> 20) +
                                              " MiB) on every supported system; no setup file was written"};
}

namespace {

// A 64-bit digest of the bytes (FNV-1a over 8-byte words, then mixed): any slip of the packer
// that the setup program would meet changes it.
uint64_t Digest(const uint8_t* p, size_t n) {
    // The length goes into the starting value, so two buffers that differ just in their length do
    // not begin alike.
    uint64_t h = 0xCBF29CE484222325ull ^ n;
    size_t i = 0;
    // For 19 bytes this loop takes two words and the next one the last three bytes. memcpy reads
    // the word without asking for an aligned address. The word has the machine's own byte order,
    // so digests compare within one run and are not meant to be stored.
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    // The final shifts and the multiplication spread the last bytes over the whole result; without
    // them the final input would leave some bits barely touched.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
}

// The database image of content, made without holding the product twice: WriteDatabaseImage
// lays out the content with every file empty, the one walk finds where each file's size and
// bytes go, and the files are copied into an image of the final size one by one, each released
// as soon as it is in.
std::vector<uint8_t> ImageReleasingFiles(DatabaseContent& content) {
    // Swapping moves the bytes out without copying them and leaves the content's files empty,
    // which is the state the skeleton has to be written from.
    std::vector<std::vector<uint8_t>> data(content.files.size());
    uint64_t total = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        data[i].swap(content.files[i].data);
        total += data[i].size();
    }
    std::vector<uint8_t> skeleton = WriteDatabaseImage(content);
    Expected<DatabaseView> view = ReadDatabase(skeleton.data(), skeleton.size());
    if (!view || view->files.size() != data.size()) {  // never so for a layout of our own writer
        // Gives the bytes back before falling back to the plain way, which holds the files and the
        // image in memory together.
        for (size_t i = 0; i < data.size(); ++i) content.files[i].data.swap(data[i]);
        return WriteDatabaseImage(content);
    }
    std::vector<uint8_t> image;
    // The exact final size: the skeleton already holds a size field for each file, so just the
    // file bytes are added. Reserving it avoids a regrowth, which would keep two copies of a large
    // image for a moment.
    image.reserve(skeleton.size() + total);
    size_t from = 0;  // the skeleton's bytes up to here are in the image
    for (size_t i = 0; i < data.size(); ++i) {
        // A file's size field is the four bytes in front of its data. If the data of an empty file
        // begins at offset 120, sizeAt is 116: the skeleton up to 116 is copied, the real size and
        // bytes follow, and copying resumes at 120.
        size_t sizeAt = size_t(reinterpret_cast<const uint8_t*>(view->files[i].data) - skeleton.data()) - 4;
        image.insert(image.end(), skeleton.begin() + ptrdiff_t(from), skeleton.begin() + ptrdiff_t(sizeAt));
        uint32_t size = uint32_t(data[i].size());
        // Lowest byte first: a size of 300 is written as 2C 01 00 00.
        for (int b = 0; b < 4; ++b) image.push_back(uint8_t(size >> (8 * b)));
        image.insert(image.end(), data[i].begin(), data[i].end());
        // Swapping with an empty vector gives the memory back at once, whereas clear would keep
        // the capacity and the product would be held twice after all.
        std::vector<uint8_t>().swap(data[i]);
        from = sizeAt + 4;
    }
    // Copies what follows the last file. With no files from is still 0, and the image is the
    // skeleton as it stands.
    image.insert(image.end(), skeleton.begin() + ptrdiff_t(from), skeleton.end());
    return image;
}

}  // namespace

// Turns content and setup program into the bytes of a setup file, which the caller has to write.
// The files in content are empty once the image has been made, so it cannot be used for a second
// call.
Expected<std::vector<uint8_t>> MakeSetupFile(DatabaseContent& content, const std::vector<uint8_t>& setupProgram,
                                             PackLevel level, Progress& progress, unsigned jobs) {
    // The setup program has to end exactly where its own headers put the payload. A shorter file
    // would shift the payload away from that offset, and a longer one has something there already,
    // most likely a payload.
    uint32_t payloadOffset = ProgramPayloadOffset(setupProgram);
    if (setupProgram.size() != payloadOffset)
        return ToolError{ErrorKind::BadSetupProgram,
                         "the setup program is " + std::to_string(setupProgram.size()) + " bytes long; it must be exactly " +
                             std::to_string(payloadOffset) + " bytes (the payload is placed at that offset)" +
                             (setupProgram.size() > payloadOffset ? "; is it a setup file that carries a payload already?" : "")};
    // Checked before the image is made, as afterwards the file bytes are no longer in content.
    std::string problem = DatabaseContentProblem(content);
    if (!problem.empty()) return ToolError{ErrorKind::BadContent, problem};
    std::vector<uint8_t> image = ImageReleasingFiles(content);
    // Build has tested the files alone; this time names, texts and records count too.
    if (Status fits = FitsTheSetupProgram(image.size(), "its database is"); !fits) return fits.Error();
    // Still applies when the environment lifts the product limit above.
    if (image.size() > MaxPackSize)
        return ToolError{ErrorKind::BadContent,
                         "the database is " + std::to_string(image.size()) + " bytes long; at most 4 GiB fit"};
    std::vector<uint8_t> payload;
    if (image.size() >= ProgressThreshold)
        progress.RunTimed("packing", [&] { payload = PackPayload(image.data(), image.size(), level, jobs); });
    else
        payload = PackPayload(image.data(), image.size(), level, jobs);

    // The setup program has no way to report a bad stream but "damaged": check it here.
    // The image gives way to its decoded copy: they are compared by size and digest, so that
    // the two are never in memory at once.
    size_t imageSize = image.size();
    // Size, digest and image check are all taken from the image, so they have to come before it is
    // released below.
    uint64_t digest = Digest(image.data(), image.size());
    // Behind the stream's end marker, the check that setup.exe compares the unpacked image with.
    uint8_t imageCheck[ImageCheckSize];
    WriteImageCheck(image.data(), image.size(), imageCheck);
    payload.insert(payload.end(), imageCheck, imageCheck + ImageCheckSize);
    std::vector<uint8_t>().swap(image);
    {
        // Decodes the payload with the check already attached, as it will stand in the file. Both
        // sizes must match, since a stream that ends early can still decode and leave a tail of
        // zeros. The block releases the decoded copy before the output buffer is made.
        Expected<DecodedImage> check = DecodePayload(payload.data(), payload.size());
        if (!check || check->size != imageSize || check->produced != imageSize ||
            check->check != ImageCheck::Matches || Digest(check->data.get(), imageSize) != digest)
            return ToolError{ErrorKind::Internal, "internal error: the packed database does not decode to the database"};
    }
    std::vector<uint8_t> file;
    // Reserves room for both parts first, so that appending a large payload does not have to grow
    // the buffer.
    file.reserve(setupProgram.size() + payload.size());
    file = setupProgram;
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// Turns an installed path into a relative host path, or refuses it with the reason. "bin\app.exe"
// becomes "bin/app.exe"; "..\x", "\x", "C:\x" and "a\\b" with its doubled backslash are refused.
// The reason is worded to follow "refusing the file path ...: " in ExtractPaths.
Expected<std::string> ExtractPath(const std::string& path1252) {
    auto refuse = [](std::string why) { return ToolError{ErrorKind::UnsafePath, std::move(why)}; };
    if (path1252.empty()) return refuse("it is empty");
    if (path1252[0] == '\\' || path1252[0] == '/') return refuse("it is absolute");
    if (path1252.find(':') != std::string::npos) return refuse("it names a drive or a stream");
    std::string host;
    size_t from = 0;
    for (;;) {
        // Both slashes separate parts, since a forward slash left inside a name would act as a
        // separator on the host. A path that ends in a separator leaves an empty last part and is
        // refused.
        size_t at = path1252.find_first_of("\\/", from);
        std::string part = path1252.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (part.empty()) return refuse("it holds an empty name");
        if (part == "." || part == "..") return refuse("it holds a '" + part + "' part");
        // The cast matters where char is signed: letters such as 0xE9 would be negative there and
        // be taken for control characters.
        for (char ch : part)
            if (uint8_t(ch) < 0x20) return refuse("it holds a control character");
        // Converted part by part after the tests, so the separators in the result are the ones
        // added here.
        host += (host.empty() ? "" : "/") + Cp1252ToUtf8(part);
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return host;
}

int BuildCommand(const BuildOptions& options, std::ostream& out, std::ostream& err) {
    return ExitCode(Guarded([&] { return Build(options, out, err); }, "no setup file was written"), err);
}

int InspectCommand(const std::string& setupFile, bool json, std::ostream& out, std::ostream& err) {
    return ExitCode(Guarded(
                        [&]() -> Status {
                            // The lambda names its return type because it returns an error in one
                            // place and an empty Status in another, from which no common type can
                            // be deduced.
                            Expected<SetupDatabase> db = ReadSetupDatabase(setupFile);
                            if (!db) return db.Error();
                            if (json) PrintDatabaseJson(*db, out);
                            else PrintDatabaseText(*db, out);
                            return {};
                        },
                        "nothing was printed"),
                    err);
}

// The message for running out of memory says that the extraction stopped, not that nothing was
// written, since earlier files may be in place by then.
int ExtractCommand(const std::string& setupFile, const std::string& folder, std::ostream& out, std::ostream& err) {
    return ExitCode(Guarded([&] { return Extract(setupFile, folder, out); }, "the extraction stopped there"), err);
}

// Also returns 1 for a cut log whose readable part has been printed, so a caller should not take
// the output alone for success.
int LogCommand(const std::string& uninstaller, bool json, std::ostream& out, std::ostream& err) {
    return ExitCode(Guarded([&] { return Log(uninstaller, json, out); }, "nothing was printed"), err);
}

int PackCommand(const std::string& in, const std::string& outFile, PackLevel level, std::ostream& err, unsigned jobs) {
    return ExitCode(Guarded([&] { return Pack(in, outFile, level, jobs); }, "nothing was written"), err);
}

// Needs err for two things: the note about a stream that ended early, which leaves the exit code
// at 0, and the failure message from ExitCode.
int UnpackCommand(const std::string& in, const std::string& outFile, std::ostream& err) {
    return ExitCode(Guarded([&] { return Unpack(in, outFile, err); }, "nothing was written"), err);
}

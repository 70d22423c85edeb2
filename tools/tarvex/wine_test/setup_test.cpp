// `tarvex test`'s run (setup_test.h).
#include "tools/tarvex/wine_test/setup_test.h"

#include <chrono>
#include <cstring>
#include <set>

#include "format/names.h"
#include "format/program_end.h"
#include "format/sha256.h"
#include "format/uninstall_log.h"
#include "tools/tarvex/commands/record_details.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/common/text1252.h"
#include "tools/tarvex/wine_test/leftovers.h"
#include "tools/tarvex/wine_test/shell_link.h"
#include "tools/tarvex/wine_test/wine_prefix.h"
#include "tools/tarvex/wine_test/wizard_walk.h"

namespace {

// The path without its root: LinkFolder puts HKEY_CURRENT_USER in front for a user's folders, and
// hands it to KeyPlaces for the all-users ones.
constexpr char ShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The database holds its texts in code page 1252, while the hive and the prefix paths are UTF-8,
// so each database text passes through here before it is compared, joined or shown.
std::string Utf8(const char* text1252) { return Cp1252ToUtf8(text1252); }

// Serves file paths as well as registry names. FoldName folds ASCII letters alone, so "C:\APP"
// equals "c:\app", but two names that differ in the case of an accented letter count as different.
bool SameName(const std::string& a, const std::string& b) { return FoldName(a) == FoldName(b); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The first "<SetupPath>" in a text replaced by the install folder, as the install run does.
std::string SubstituteFolder(const std::string& text, const std::string& folder) {
    // A second token stays as it is: with the folder C:\App, "<SetupPath>\a;<SetupPath>\b" becomes
    // "C:\App\a;<SetupPath>\b". The expected values depend on this matching what the install
    // writes.
    size_t at = text.find(SetupPathToken);
    if (at == std::string::npos) return text;
    return text.substr(0, at) + folder + text.substr(at + SetupPathTokenLength);
}

// The place that holds the key, or "" when none does.
std::string FindKey(const RegHive& hive, uint32_t root, const std::string& path, const TestPlacement& placement) {
    // The order of KeyPlaces decides: when two places hold the key, the earlier one is returned
    // and its values are the ones checked. Exists also accepts a key that is there just as the
    // parent of a listed one.
    for (const std::string& place : KeyPlaces(root, path, placement))
        if (hive.Exists(place)) return place;
    return "";
}

std::string RootName(uint32_t root) {
    // The range test comes first because the root value is turned into an index into RootKeyNames;
    // a value outside the range gives "?" instead of a read past the table.
    return IsRootKeyValue(root) ? RootKeyNames[root - RootKeyFirst].longName : "?";
}

// The removal entry's key in the hive ("" when it is not there) and how to name it.
struct RemovalEntry {
    uint32_t root;
    std::string path;   // the key under its root
    // The spelling to give RegHive::FindValue. It can differ from root and path, since KeyPlaces
    // may send a key to another registry view.
    std::string place;  // where the prefix holds it, "" when nowhere
};

// Root and path are filled in even when the key is nowhere, so a failed check can still name the
// entry it looked for; an empty place is the sign that it is missing.
RemovalEntry FindRemovalEntry(const RegHive& hive, const std::string& product, const SetupTestOptions& o) {
    RemovalEntry e{RemovalRoot(o.placement), RemovalKeyPrefix + product, ""};
    e.place = FindKey(hive, e.root, e.path, o.placement);
    return e;
}

// A missing key, a missing value, a value that is not a text and an empty text all give "", which
// the callers take as "no such value".
std::string TextValue(const RegHive& hive, const std::string& key, const char* name) {
    const RegValue* v = hive.FindValue(key, name);
    return v && v->isText ? v->text : "";
}

// ---- the installed product against the database

// The value a record writes, as the install run writes it: its text (<SetupPath> replaced) as
// REG_SZ, or the type and data the database's typed values give it; a list's strings each with
// its first <SetupPath> replaced.
RegValue ExpectedValue(const RegistryRecord& r, const TypedValueEntry* typed, const std::string& folder) {
    RegValue v;
    // A record without a typed entry is a plain REG_SZ. With an entry, its type number is used
    // directly as the registry type.
    v.type = typed ? uint32_t(typed->type) : uint32_t(RegText);
    // A list counts as text too, so SameValue can accept it in either form Wine writes; the other
    // typed values are compared as bytes.
    v.isText = !typed || typed->type == ValueExpandText || typed->type == ValueTextList;
    if (!typed || typed->type == ValueExpandText) {
        v.text = SubstituteFolder(Utf8(r.valueData), folder);
    } else if (typed->type == ValueTextList) {
        std::string one;
        // The last byte is the list's own terminator and is left out, as SameValue wants. The data
        // a 0 b 0 0 (five bytes) gives the text "a\0b\0". Writing the bound as i + 1 < size keeps
        // empty data from wrapping around to a huge count.
        for (size_t i = 0; i + 1 < typed->data.size(); ++i) {
            if (typed->data[i]) {
                one += char(typed->data[i]);
                continue;
            }
            // Each string is converted and substituted by itself, so each gets its own first
            // <SetupPath> replaced; substituting in the joined text would reach the first string
            // that has one and no other.
            v.text += SubstituteFolder(Utf8(one.c_str()), folder);
            v.text += '\0';
            one.clear();
        }
    } else {
        v.bytes = typed->data;
    }
    return v;
}

// A value against the one its record writes.
void CheckValue(TestStep& step, const std::string& name, const RegValue* found, const RegValue& expected) {
    // The null test has to stay first, since both branches after it read through the pointer.
    if (!found) step.Failed(name, "the value is missing");
    else if (!SameValue(*found, expected)) step.Failed(name, "holds " + found->Describe() + ", not " + expected.Describe());
    else step.Held(name, expected.Describe());
}

struct Installed {
    // Kept without a trailing backslash (a bare drive root excepted), because the checks build
    // paths as folder + "\" + name.
    std::string folder;  // the install folder (Windows path, UTF-8)
    RemovalEntry entry;
};

// Each file record yields one check. A file that fails is reported and the loop goes on, so one
// run shows all the files that differ.
void CheckFiles(TestStep& step, const DatabaseView& db, const Installed& in, const WinePrefix& prefix) {
    for (const FileRecord& f : db.files) {
        std::string windows = in.folder + "\\" + Utf8(f.path);
        std::string name = "file " + windows;
        // HostPath answers with an empty string when the prefix does not hold the path, and that
        // is how the checks here ask whether a file or folder exists.
        std::string host = prefix.HostPath(windows);
        if (host.empty()) {
            step.Failed(name, "not installed");
            continue;
        }
        Expected<std::vector<uint8_t>> bytes = ReadWholeFile(host);
        if (!bytes) {
            step.Failed(name, "cannot be read: " + bytes.Error().text);
            continue;
        }
        // The sizes are compared first so that memcmp stays inside both buffers, and an empty file
        // skips memcmp, whose pointers must be valid even for a length of zero.
        if (bytes->size() != f.size || (f.size && std::memcmp(bytes->data(), f.data, f.size) != 0)) {
            // Finds the first differing byte for the report. When one copy is the beginning of the
            // other, the count stops at the shorter length: 10 matching bytes installed out of 12
            // report byte 10.
            size_t at = 0;
            while (at < bytes->size() && at < f.size && (*bytes)[at] == f.data[at]) ++at;
            step.Failed(name, "differs from the setup file's copy from byte " + std::to_string(at) + " (" +
                                  std::to_string(bytes->size()) + " bytes installed, " + std::to_string(f.size) +
                                  " in the setup file)");
            continue;
        }
        step.Held(name, std::to_string(f.size) + " bytes, byte for byte");
    }
}

// The link's file name for a target: its name after the last backslash, the last dot and what
// follows replaced by ".lnk".
std::string LinkName(const std::string& target) {
    // For "bin\tool.v2.exe" the name is "tool.v2.exe" and the link "tool.v2.lnk"; a target without
    // a dot, "bin\readme", gives "readme.lnk". The dot is looked for after the folders are cut
    // off, so a dot in a folder name does no harm.
    size_t slash = target.rfind('\\');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".lnk";
}

// The shell folder that a shortcut kind's links go to (by Wine's Shell Folders names): the all
// users' one for a machine install, else the user's; "" when the prefix names none. The
// all-users names lie in either registry view of a 64-bit machine.
std::string LinkFolder(const RegHive& hive, uint8_t kind, bool allUsers) {
    // A kind that is none of the three named falls to Programs. These are value names under Shell
    // Folders; the all-users ones have "Common " in front, as in "Common Desktop".
    const std::string name = kind == ShortcutDesktop ? "Desktop" : kind == ShortcutStartMenu ? "Start Menu"
                             : kind == ShortcutStartup ? "StartUp" : "Programs";
    if (!allUsers) return TextValue(hive, std::string("HKEY_CURRENT_USER\\") + ShellFoldersKey, name.c_str());
    TestPlacement bothViews;  // a 32-bit view on a 64-bit machine: Wow6432Node, then the one place
    // Set whatever the tested placement is, so that both views are searched; the first one that
    // holds a non-empty text wins.
    bothViews.win64 = true;
    for (const std::string& place : KeyPlaces(RootKeyLocalMachine, ShellFoldersKey, bothViews)) {
        std::string folder = TextValue(hive, place, ("Common " + name).c_str());
        if (!folder.empty()) return folder;
    }
    return "";
}

// The Windows path of `name` in the folder when the prefix holds it, else "".
std::string FindIn(const WinePrefix& prefix, const std::string& folder, const std::string& name) {
    // The empty folder is tested first: without that, "\name" would be looked up as if it were a
    // real path. An empty result thus covers both an unknown folder and a missing file.
    if (folder.empty() || prefix.HostPath(folder + "\\" + name).empty()) return "";
    return folder + "\\" + name;
}

// What a link made with details holds besides its target, against the details: the first
// difference, or "" when there is none.
std::string DetailsProblem(const ShellLink& link, const ShortcutDetailsEntry& d, const std::string& folder) {
    // A relative path in the details is taken from the install folder, and an empty one stands for
    // the install folder itself.
    auto inFolder = [&](const std::string& relative) { return relative.empty() ? folder : folder + "\\" + Utf8(relative.c_str()); };
    const std::string arguments = Utf8(d.arguments.c_str()), description = Utf8(d.description.c_str());
    // Arguments and description must match exactly, case included, while the folder and icon paths
    // are compared with SameName. The first difference ends the comparison, so a link with several
    // wrong fields reports one.
    if (link.arguments != arguments) return "has the arguments " + Quoted(link.arguments) + ", not " + Quoted(arguments);
    if (!SameName(link.workingDir, inFolder(d.workingFolder)))
        return "starts in " + Quoted(link.workingDir) + ", not in " + Quoted(inFolder(d.workingFolder));
    if (link.name != description) return "has the description " + Quoted(link.name) + ", not " + Quoted(description);
    if (!SameName(link.iconLocation, inFolder(d.iconFile)) || link.iconIndex != d.iconIndex)
        return "has the icon " + Quoted(link.iconLocation) + " #" + std::to_string(link.iconIndex) + ", not " +
               Quoted(inFolder(d.iconFile)) + " #" + std::to_string(d.iconIndex);
    return "";
}

void CheckLinks(TestStep& step, const DatabaseView& db, const Installed& in, const WinePrefix& prefix,
                const RegHive& hive, bool allUsers) {
    const char* whose = allUsers ? "all users'" : "the user's";
    // Details are looked up by the record's place in the shortcut list, group records included, so
    // the loop has to count each record, even those it makes no link check for.
    RecordDetails details = ReadRecordDetails(db.tail);
    // Carried from record to record: while it is set, links of the Programs kind are expected
    // inside this folder instead of directly in Programs.
    std::string group;  // the group folder made, "" when none
    for (size_t ordinal = 0; ordinal < db.shortcuts.size(); ++ordinal) {
        const ShortcutRecord& s = db.shortcuts[ordinal];
        if (s.kind == ShortcutGroup) {
            // A group record ends the group before it. One that is not the first record makes no
            // folder, so the Programs links after it are looked for in Programs itself.
            group.clear();
            if (ordinal != 0) continue;  // the install run makes only the first
            std::string name = Utf8(s.text);
            // When the folder is not found, group stays empty, and the Programs links that follow
            // are looked for directly in the Programs folder.
            group = FindIn(prefix, LinkFolder(hive, ShortcutPrograms, allUsers), name);
            if (group.empty()) step.Failed("group folder " + name, std::string("not made in ") + whose + " Programs folder");
            else step.Held("group folder " + group);
            continue;
        }
        const ShortcutDetailsEntry* extra = details.Shortcut(ordinal);
        std::string target = in.folder + "\\" + Utf8(s.text);
        // Details name the link themselves; without them the name comes from the target, as
        // LinkName makes it.
        std::string linkName = extra ? Utf8(extra->name.c_str()) + ".lnk" : LinkName(Utf8(s.text));
        // The group applies to the Programs kind alone; Desktop, Start Menu and StartUp links go
        // to their own folders even while a group is set.
        std::string link = s.kind == ShortcutPrograms && !group.empty()
                               ? (prefix.HostPath(group + "\\" + linkName).empty() ? "" : group + "\\" + linkName)
                               : FindIn(prefix, LinkFolder(hive, s.kind, allUsers), linkName);
        const char* where = s.kind == ShortcutDesktop ? "Desktop" : s.kind == ShortcutStartMenu ? "Start Menu"
                            : s.kind == ShortcutStartup ? "StartUp" : group.empty() ? "Programs" : "group";
        if (link.empty()) {
            step.Failed(std::string("shortcut ") + linkName + " (" + where + ")", std::string("not made in ") + whose + " folder");
            continue;
        }
        std::string name = "shortcut " + link;
        Expected<std::vector<uint8_t>> bytes = ReadWholeFile(prefix.HostPath(link));
        // A read error is carried over into the parse result, so the one test below reports either
        // an unreadable or a malformed link.
        Expected<ShellLink> parsed = bytes ? ReadShellLink(*bytes) : Expected<ShellLink>(bytes.Error());
        if (!parsed) {
            step.Failed(name, parsed.Error().text);
            continue;
        }
        // The link's target is compared with the record first, then looked up in the prefix: a
        // link can name the right path while the file behind it is absent, and the two get
        // different messages.
        if (!SameName(parsed->localPath, target)) {
            step.Failed(name, "points at " + Quoted(parsed->localPath) + ", not at " + Quoted(target));
            continue;
        }
        if (prefix.HostPath(target).empty()) {
            step.Failed(name, "its target " + target + " is not there");
            continue;
        }
        std::string problem = extra ? DetailsProblem(*parsed, *extra, in.folder) : "";
        if (!problem.empty()) step.Failed(name, problem);
        else step.Held(name, "points at " + target + (extra ? ", " + ShortcutDetailsText(*extra) : ""));
    }
}

// Whether a record writes a value of the removal entry itself (checked with the entry).
bool InRemovalEntry(const RegistryRecord& r, uint32_t root, const std::string& path, const RemovalEntry& entry) {
    // The root passed in is the one RecordRoot worked out, not the record's own rootKey. Records
    // for the entry's default value, or for its key alone, are not matched here and stay with
    // CheckRegistry.
    return r.form == ValueNamed && root == entry.root && SameName(path, entry.path);
}

// Walks the registry records in order, and the ordinal also picks the typed value that belongs to
// a record. Each record ends as skipped, failed or held, except those that write into the removal
// entry.
void CheckRegistry(TestStep& step, const DatabaseView& db, const Installed& in, const RegHive& hive,
                   const TestPlacement& placement) {
    RecordDetails details = ReadRecordDetails(db.tail);
    const std::string product = Utf8(db.header.productName);
    for (size_t ordinal = 0; ordinal < db.registry.size(); ++ordinal) {
        const RegistryRecord& r = db.registry[ordinal];
        std::string path = Utf8(r.keyPath);
        // The root a record ends up under can depend on the placement and the product, so the same
        // call is made here and in CheckRemovalEntry; if the two differed, a record could be
        // checked twice or not at all.
        uint32_t root = RecordRoot(placement, product, r.rootKey, path);
        std::string key = RootName(root) + "\\" + path;
        // CheckRemovalEntry reports these, so checking them here too would list each value twice.
        if (InRemovalEntry(r, root, path, in.entry)) continue;
        std::string place = FindKey(hive, root, path, placement);
        // Value names have <SetupPath> replaced just as data has. The default value is stored
        // under the empty name, so "" finds it in FindValue.
        std::string valueName = r.form == ValueNamed ? SubstituteFolder(Utf8(r.valueName), in.folder) : "";
        std::string name = "registry " + key + (r.form == ValueKeyOnly ? "" : r.form == ValueDefault ? " (default)" : " " + Quoted(valueName));
        // No place at all means the root cannot be looked up in the hive. This has to be asked
        // before the test for an empty place, or such a record would be failed as a missing key.
        if (KeyPlaces(root, path, placement).empty()) {
            step.Skipped(name, "this root key is not read from the Linux side");
            continue;
        }
        if (place.empty()) {
            step.Failed(name, "the key is missing");
            continue;
        }
        if (r.form == ValueKeyOnly) {
            step.Held(name, "the key is there");
            continue;
        }
        CheckValue(step, name, hive.FindValue(place, valueName), ExpectedValue(r, details.Value(ordinal), in.folder));
    }
}

// The uninstall log behind Uninstall.exe, walked as `tarvex log` walks it, and its digest
// against the entry's LogDigest.
void CheckUninstaller(TestStep& step, const DatabaseView& db, const Installed& in, const WinePrefix& prefix,
                      const RegHive& hive) {
    std::string path = in.folder + "\\" + UninstallerFileName;
    std::string name = "uninstall log in " + path;
    std::string host = prefix.HostPath(path);
    // A missing file is turned into an error of the same kind as a failed read, so one branch
    // reports both.
    Expected<std::vector<uint8_t>> file = host.empty() ? Expected<std::vector<uint8_t>>(ToolError{ErrorKind::Unreadable, "not installed"})
                                                       : ReadWholeFile(host);
    if (!file) {
        step.Failed(name, file.Error().text);
        return;
    }
    size_t end = 0;
    // The log is whatever follows the end of the program image. An end at the file's size means
    // that nothing follows it, so there is no log to read.
    if (!FindProgramEnd(file->data(), file->size(), &end) || end >= file->size()) {
        step.Failed(name, "the uninstaller carries no log");
        return;
    }
    const uint8_t* log = file->data() + end;
    size_t length = file->size() - end;
    UninstallLogReader reader(log, length);
    std::string product, folder;
    size_t files = 0;
    // Next hands out one item at a time until it has no more, which happens for a damaged log too;
    // Result, asked after the loop, tells the two apart.
    for (LogItem item; reader.Next(&item);) {
        if (item.kind == LogProductName) product = Utf8(item.text);
        if (item.kind == LogInstallFolder) folder = Utf8(item.text);
        if (item.kind == LogFile) ++files;
    }
    // Damage is tested first, since a log that was cut short may have lost its product or folder
    // item, and a wrong name would then be a misleading message.
    if (reader.Result() != LogComplete) step.Failed(name, "the log is cut or damaged after byte " + std::to_string(reader.Consumed()));
    else if (product != Utf8(db.header.productName)) step.Failed(name, "the log names the product " + Quoted(product));
    else if (!SameName(folder, in.folder)) step.Failed(name, "the log names the install folder " + Quoted(folder));
    else step.Held(name, "reads whole: " + std::to_string(files) + " files");
    // The digest lives in the removal entry. Without one there is nothing to compare with, and
    // CheckRemovalEntry has already failed the missing entry.
    if (in.entry.place.empty()) return;
    const RegValue* digest = hive.FindValue(in.entry.place, LogDigestValueName);
    uint8_t sum[Sha256Size];
    // Taken over all the bytes from the program's end to the file's end, not just those the reader
    // consumed, so bytes added after the log change the digest.
    Sha256(log, length, sum);
    if (!digest) step.Failed("removal entry LogDigest", "missing");
    else if (digest->isText || digest->bytes != std::vector<uint8_t>(sum, sum + Sha256Size))
        step.Failed("removal entry LogDigest", "is not the SHA-256 of the uninstaller's log");
    else step.Held("removal entry LogDigest", "the SHA-256 of the uninstaller's log");
}

// Checks the entry in three parts: texts that follow from the product and folder, numbers of which
// the type alone is tested, and values that the database's own records write there.
void CheckRemovalEntry(TestStep& step, const DatabaseView& db, const Installed& in, const RegHive& hive,
                       const TestPlacement& placement) {
    std::string key = RootName(in.entry.root) + "\\" + in.entry.path;
    if (in.entry.place.empty()) {
        step.Failed("removal entry " + key, "missing");
        return;
    }
    step.Held("removal entry " + key);
    // The quotes are part of the stored command: for C:\My App the value is the whole path in
    // quotes, and the quiet one adds " /S" after the closing quote.
    std::string uninstaller = Quoted(in.folder + "\\" + UninstallerFileName);
    // All four are compared with SameName, so a difference in the case of ASCII letters passes.
    const struct {
        const char* name;
        std::string text;
    } texts[] = {{"DisplayName", Utf8(db.header.productName)},
                 {"InstallLocation", in.folder},
                 {"UninstallString", uninstaller},
                 {"QuietUninstallString", uninstaller + " /S"}};
    for (const auto& t : texts) {
        std::string name = std::string("removal entry ") + t.name;
        const RegValue* v = hive.FindValue(in.entry.place, t.name);
        if (!v) step.Failed(name, "missing");
        else if (!v->isText || !SameName(v->text, t.text)) step.Failed(name, "holds " + v->Describe() + ", not " + Quoted(t.text));
        else step.Held(name, Quoted(v->text));
    }
    // The numbers themselves are not compared: a REG_DWORD passes with whatever it holds, and its
    // value is shown in the report.
    for (const char* number : {"EstimatedSize", "NoModify", "NoRepair"}) {
        const RegValue* v = hive.FindValue(in.entry.place, number);
        std::string name = std::string("removal entry ") + number;
        if (!v || v->type != RegDword) step.Failed(name, v ? "holds " + v->Describe() + ", not a REG_DWORD" : "missing");
        else step.Held(name, v->Describe());
    }
    // The values the database's records write into the entry (DisplayVersion, Publisher, ...).
    RecordDetails details = ReadRecordDetails(db.tail);
    const std::string product = Utf8(db.header.productName);
    for (size_t ordinal = 0; ordinal < db.registry.size(); ++ordinal) {
        const RegistryRecord& r = db.registry[ordinal];
        std::string path = Utf8(r.keyPath);
        // The same test by which CheckRegistry steps over a record, turned around, so each record
        // is checked in exactly one of the two.
        if (!InRemovalEntry(r, RecordRoot(placement, product, r.rootKey, path), path, in.entry)) continue;
        std::string valueName = Utf8(r.valueName);
        CheckValue(step, "removal entry " + valueName, hive.FindValue(in.entry.place, valueName),
                   ExpectedValue(r, details.Value(ordinal), in.folder));
    }
}

// How many removal entries name the product as their DisplayName, in either registry view
// and under either root.
size_t CountEntries(const RegHive& hive, const std::string& product) {
    // Dropping the nine characters of "Software\" lets the rest match in both registry views,
    // where Wow6432Node may stand between "Software" and "Microsoft". It is folded because the
    // hive's map keys are.
    const std::string uninstall = FoldName(std::string(RemovalKeyPrefix).substr(9));  // behind "Software\"
    size_t n = 0;
    for (const auto& [folded, key] : hive.keys) {
        size_t at = folded.find(uninstall);
        // A further backslash behind the prefix means a key deeper than an entry, which is not
        // counted.
        if (at == std::string::npos || folded.find('\\', at + uninstall.size()) != std::string::npos) continue;
        // The values are mapped by folded name, so the lookup has to be in upper case. The entry's
        // own key name plays no part: an entry under another name still counts when it shows this
        // product.
        auto v = key.values.find("DISPLAYNAME");
        if (v != key.values.end() && v->second.isText && v->second.text == product) ++n;
    }
    return n;
}

// The install folder against the one setup.exe makes of the database's destination for the
// placement (the user's own program folder for a per-user install, the 64-bit Program Files
// for a 64-bit product).
void CheckDefaultFolder(TestStep& step, const DatabaseView& db, const Installed& in, const RegHive& hive,
                        const TestPlacement& placement) {
    // Trailing backslashes are then cut as CheckInstalled cuts them from the installed folder, so
    // the two can be compared. The limit of three characters keeps a drive root whole: "C:\App\"
    // becomes "C:\App", "C:\" stays.
    std::string folder = DefaultFolder(Utf8(db.header.destinationSpec), placement, hive);
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    if (folder.empty()) step.Skipped("install folder", "the prefix names no base folder for the destination");
    else if (!SameName(folder, in.folder)) step.Failed("install folder", Quoted(in.folder) + ", not the default " + Quoted(folder));
    else step.Held("install folder", Quoted(folder) + ", the destination's default");
}

// Shared by the install and the repair. It finds the removal entry first, then the folder, because
// the folder may have to come from the entry; the other checks need both.
void CheckInstalled(TestStep& step, const DatabaseView& db, const SetupTestOptions& o, WinePrefix& prefix,
                    Installed* in) {
    // Read anew on each call, so the checks see what the latest run wrote; the same copy then
    // serves all the checks of this call.
    RegHive hive = prefix.Registry();
    std::string product = Utf8(db.header.productName);
    in->entry = FindRemovalEntry(hive, product, o);
    in->folder = o.destination;
    // A folder given with /D= comes first; otherwise the entry's InstallLocation is believed, and
    // CheckDefaultFolder tests it against the folder worked out from the database.
    if (in->folder.empty() && !in->entry.place.empty()) in->folder = TextValue(hive, in->entry.place, "InstallLocation");
    while (in->folder.size() > 3 && in->folder.back() == '\\') in->folder.pop_back();
    // Done before the folder is known to exist, so that a missing entry is reported even when the
    // return below ends the checks.
    CheckRemovalEntry(step, db, *in, hive, o.placement);
    if (in->folder.empty()) {
        step.Failed("install folder", "not known: no /D= was given and no removal entry names it");
        return;
    }
    // With a /D= folder the destination's default was not used, so there is nothing to compare it
    // with.
    if (o.destination.empty()) CheckDefaultFolder(step, db, *in, hive, o.placement);
    CheckFiles(step, db, *in, prefix);
    CheckLinks(step, db, *in, prefix, hive, AllUsersLinks(o.placement));
    CheckRegistry(step, db, *in, hive, o.placement);
    CheckUninstaller(step, db, *in, prefix, hive);
}

// ---- what the removal left, and what it took that the install had not made

MachineState Snapshot(const WinePrefix& prefix) { return StateOf(prefix.Files(), prefix.Registry()); }

// Each leftover a failed check; "nothing left" when there is none.
void CheckLeftovers(TestStep& step, const Leftovers& found) {
    const struct {
        // References into the caller's Leftovers, which outlives this table; nothing is copied.
        const std::vector<std::string>& items;
        const char* what;
    } kinds[] = {
        {found.leftFiles, "left after removal: file"},
        {found.leftKeys, "left after removal: registry key"},
        {found.leftValues, "left after removal: registry value"},
        {found.takenFiles, "taken by the removal but not made by the install: file"},
        {found.takenKeys, "taken by the removal but not made by the install: registry key"},
        {found.takenValues, "taken by the removal but not made by the install: registry value"},
    };
    bool any = false;
    for (const auto& k : kinds)
        for (const std::string& item : k.items) {
            step.Failed(k.what, item);
            any = true;
        }
    if (!any) step.Held("nothing left", "every file, folder, shortcut, key and value the install made is gone");
}

// Decides whether the program ran to its end, not whether it succeeded: the exit code is left to
// the caller. The time is stored first, so a run that timed out still shows its seconds.
bool Ended(const ProgramRun& run, TestStep& step, const std::string& what) {
    step.seconds = run.seconds;
    if (run.timedOut || run.interrupted || !run.started || !run.problem.empty()) {
        step.Failed(what, run.problem.empty() ? "could not be started" : run.problem);
        return false;
    }
    return true;
}

std::string InstallCommand(const std::string& setup, const SetupTestOptions& o, bool silent = true) {
    // With a scope switch /X and the destination C:\My App the line is "setup.exe" /S /X "/D=C:\My
    // App"; without a blank in the folder /D= stays unquoted. The wizard leaves /S out.
    std::string line = Quoted(setup) + (silent ? " /S" : "");
    if (!o.placement.scopeSwitch.empty()) line += " " + o.placement.scopeSwitch;
    // Quoted when it holds a blank, so that it stays one argument on its way through start.
    if (!o.destination.empty())
        line += o.destination.find(' ') == std::string::npos ? " /D=" + o.destination : " " + Quoted("/D=" + o.destination);
    return line;
}

// The install's exit codes that mean it installed: 0, and 3010 (a restart is wanted).
bool Installs(uint32_t code) { return code == 0 || code == 3010; }

// Runs the hook of a phase, if any: false when a stop was asked for on the way.
bool Hook(WinePrefix& prefix, const SetupTestOptions& o, const char* phase, TestStep& step) {
    if (o.hook.empty()) return true;
    // A hook that fails is a failed check and the test goes on; false is kept for a stop, on which
    // RunSetupTest ends at once.
    std::string problem = prefix.RunHook(o.hook, phase);
    if (problem == "stopped" || StopRequested()) return false;
    if (problem.empty()) step.Held(std::string("hook ") + phase);
    else step.Failed(std::string("hook ") + phase, problem);
    return true;
}

// One silent install (the install, or the repair) and its exit code as the check `what`. *goOn
// is false when the program did not run to its end: the run ends as the result says.
SetupTestEnd InstallSilently(WinePrefix& prefix, const std::string& setup, const SetupTestOptions& o, TestStep& step,
                             const char* what, bool* goOn) {
    *goOn = false;
    ProgramRun run = prefix.Run(InstallCommand(setup, o));
    // Asked before Ended, which would otherwise book the interruption as a failed check of the
    // setup program.
    if (run.interrupted) return SetupTestEnd::Stopped;
    if (!Ended(run, step, what)) return SetupTestEnd::Ran;
    std::string code = "exit code " + std::to_string(run.exitCode);
    // A bad exit code fails the check but still lets the run go on: the checks that follow then
    // show what the program did or did not install.
    if (Installs(run.exitCode)) step.Held(what, code);
    else step.Failed(what, code);
    *goOn = true;
    return SetupTestEnd::Ran;
}

// The install through the wizard (--wizard): a check for each page's screenshot, then whether
// the wizard reached its finished page and the program's exit code. *goOn is false when the
// install's checks have nothing to look at.
SetupTestEnd InstallThroughWizard(WinePrefix& prefix, const std::string& setup, const SetupTestOptions& o,
                                  TestStep& step, TestReport* report, bool* goOn) {
    *goOn = false;
    const char* check = "setup.exe through its wizard";
    // The walker has to lie inside the prefix to be run there; an empty path means the copy
    // failed, and the install is then not tried.
    std::string walker = prefix.Place(o.walker, WizardWalkerName);
    if (walker.empty()) {
        step.Failed(check, "cannot copy " + o.walker + " into the prefix");
        return SetupTestEnd::Ran;
    }
    // Asks for the command without /S, since a silent run would show no pages to walk.
    WizardWalk walk = WalkWizard(prefix, Quoted(walker), InstallCommand(setup, o, false), o.shotsFolder, o.import, o.timeout);
    if (walk.run.interrupted || StopRequested()) return SetupTestEnd::Stopped;
    step.seconds = walk.run.seconds;
    for (size_t i = 0; i < walk.pages.size(); ++i) {
        const WizardPage& page = walk.pages[i];
        std::string name = "wizard page " + std::to_string(i + 1) + ": " + page.name;
        // A page without a screenshot is a failed check of that page, but it does not end the loop
        // and says nothing about whether the wizard finished.
        if (!page.problem.empty()) {
            step.Failed(name, "no screenshot: " + page.problem);
            continue;
        }
        step.Held(name, Quoted(page.title) + ", screenshot " + page.shot);
        report->shots.push_back({page.name, page.title, page.shot});
    }
    if (!walk.finished) {
        const bool before = walk.stoppedOn == "before the wizard";
        step.Failed(check, (before ? "stopped before the wizard: " : "stopped on the " + walk.stoppedOn + " page: ") +
                               walk.reason);
        // *goOn is still false here: a wizard that stopped early leaves no finished install to
        // check, so the repair and the removal are not tried either.
        return SetupTestEnd::Ran;
    }
    std::string code = "the finished page reached; exit code " + std::to_string(walk.exitCode);
    if (Installs(walk.exitCode)) step.Held(check, code);
    else step.Failed(check, code);
    *goOn = true;
    return SetupTestEnd::Ran;
}

}  // namespace

// Runs install, repair and uninstall in one prefix, each step working on what the one before left.
// Failed checks go into the report and the result is still Ran; Stopped is for a stop that was
// asked for, and WineMissing, with *problem set, for a prefix that could not be made ready.
SetupTestEnd RunSetupTest(const SetupTestOptions& o, const SetupFileDatabase& database, const WineHost& host,
                          TestReport* report, std::string* problem) {
    const DatabaseView& db = database.view;
    WinePrefix prefix;
    PrefixOptions po;
    po.win64 = o.placement.win64;
    po.system = o.system;
    po.keep = o.keep;
    po.timeout = o.timeout;
    std::string failed = prefix.Open(host, po);
    // Set before the results are looked at, so a prefix that is kept can be found even when
    // opening it failed.
    if (o.keep) report->keptPrefix = prefix.Root();
    // Comes before the failure test, because a stop during Open may also leave an error text, and
    // that should not be reported as missing Wine.
    if (StopRequested()) return SetupTestEnd::Stopped;
    if (!failed.empty()) {
        *problem = "Wine cannot make a prefix here: " + failed;
        return SetupTestEnd::WineMissing;
    }
    std::string setup = prefix.Place(o.setupFile, "setup.exe");
    if (setup.empty()) {
        *problem = "cannot copy " + o.setupFile + " into the prefix";
        return SetupTestEnd::WineMissing;
    }
    TestStep& install = report->Step("install");
    // The hook runs before the first snapshot, so whatever it sets up counts as already there and
    // not as something the install made.
    if (!Hook(prefix, o, HookPhases[0], install)) return SetupTestEnd::Stopped;
    MachineState before = Snapshot(prefix);
    bool goOn = false;
    SetupTestEnd end = o.wizard ? InstallThroughWizard(prefix, setup, o, install, report, &goOn)
                                : InstallSilently(prefix, setup, o, install, "setup.exe /S", &goOn);
    if (!goOn) return end;
    if (!Hook(prefix, o, HookPhases[1], install)) return SetupTestEnd::Stopped;
    Installed in;
    CheckInstalled(install, db, o, prefix, &in);

    TestStep& repair = report->Step("repair");
    // Silent even when the first install went through the wizard. The same command runs over the
    // finished install, and CheckInstalled then asks for the same result again.
    end = InstallSilently(prefix, setup, o, repair, "setup.exe /S again", &goOn);
    if (!goOn) return end;
    if (!Hook(prefix, o, HookPhases[2], repair)) return SetupTestEnd::Stopped;
    Installed again;
    CheckInstalled(repair, db, o, prefix, &again);
    // A second run that registers itself under a new key or in the other registry view would pass
    // the checks above but show up here as two entries.
    size_t entries = CountEntries(prefix.Registry(), Utf8(db.header.productName));
    if (entries == 1) repair.Held("one removal entry");
    else repair.Failed("one removal entry", std::to_string(entries) + " removal entries name the product");
    // Taken after the repair and its hook, so the removal is also held to what those added. Taken
    // earlier, anything the repair made would be missing from the state the leftovers are worked
    // out from.
    MachineState installed = Snapshot(prefix);

    TestStep& removal = report->Step("uninstall");
    RegHive hive = prefix.Registry();
    // The entry as found after the repair is used, with the command as the registry holds it, so
    // the test runs the stored text itself and not one built here.
    std::string quiet = again.entry.place.empty() ? "" : TextValue(hive, again.entry.place, "QuietUninstallString");
    if (quiet.empty()) {
        removal.Failed("QuietUninstallString", "the removal entry holds none: nothing to run");
        return SetupTestEnd::Ran;
    }
    ProgramRun run = prefix.Run(quiet);
    if (run.interrupted) return SetupTestEnd::Stopped;
    if (!Ended(run, removal, quiet)) return SetupTestEnd::Ran;
    std::string code = "exit code " + std::to_string(run.exitCode);
    // Zero is the one code that passes; 3010, which Installs accepts for an install, is a failure
    // here. Either way the leftovers are still compared.
    if (run.exitCode == 0) removal.Held(quiet, code);
    else removal.Failed(quiet, code);
    if (!Hook(prefix, o, HookPhases[3], removal)) return SetupTestEnd::Stopped;
    // The hook comes first, so files or keys it adds or deletes are part of this state and count
    // in the comparison.
    MachineState after = Snapshot(prefix);
    std::vector<std::string> pendingShown;
    // Files due to be deleted at the next restart are still on the disk at this point; the set
    // goes to CompareStates along with the three states, and the report notes each one.
    std::set<std::string> pending = PendingDeletions(prefix.Registry(), &pendingShown);
    for (const std::string& p : pendingShown) report->notes.push_back("deleted at the next restart: " + p);
    CheckLeftovers(removal, CompareStates(before, installed, after, pending));
    return SetupTestEnd::Ran;
}

// inspect: a setup file's database printed as text or JSON.
#include "tools/tarvex/commands/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/layout.h"
#include "format/names.h"
#include "format/systems.h"
#include "tools/tarvex/commands/languages_report.h"
#include "tools/tarvex/commands/placement_report.h"
#include "tools/tarvex/commands/program_report.h"
#include "tools/tarvex/commands/record_details.h"
#include "tools/tarvex/commands/report.h"
#include "tools/tarvex/common/text1252.h"
#include "tools/tarvex/setup_file/database.h"

namespace {

// Prints what a setup file's database holds, as aligned text or as one JSON object. InspectCommand
// reads the database first and passes it to one of two printers, which walk the same view and
// share the helpers for systems, destination and identity. Texts are mostly fetched through the
// view's Utf8 by field, record index and stored bytes, so an index must be the record's place in
// the view's own list. The product's identity is gathered partly from the registry records by
// ReadIdentity, for both printers.
const char* ShortcutFolder(uint8_t kind, bool group) {
    switch (kind) {
    case ShortcutDesktop: return "desktop";
    case ShortcutStartMenu: return "start-menu";
    // The same kind reads "group" once a group record has come earlier in the list, so the callers
    // must walk the shortcuts in stored order.
    case ShortcutPrograms: return group ? "group" : "programs";
    case ShortcutStartup: return "startup";
    default: return "programs";  // the group folder is made in the Programs folder
    }
}

// Returns the names as one text and also puts them into list. The names are appended, so list must
// come in empty; when no flag is set it stays empty and only the text says "none".
std::string SystemsText(const uint8_t* flags, std::vector<std::string>* list) {
    // The any flag wins over the single flags, which are then not looked at.
    if (flags[AnySystemFlag] == 1) {
        list->assign(1, "any");
        return "any";
    }
    // In flag order; the names that share a flag come one after the other.
    std::string text;
    // Only the value 1 counts as set. The outer loop runs over the flags, so the order of
    // SystemNames matters only among names that share one.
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

// The first byte of the spec chooses the base folder and the rest is the path below it. An unknown
// first byte leaves base empty but is still cut off the path.
Destination DescribeDestination(const DatabaseView& v) {
    const char* spec = v.header.destinationSpec;
    Destination d;
    // An empty spec has to return here, since spec + 1 would point past its terminator.
    if (!*spec) return d;
    switch (uint8_t(spec[0])) {
    case DestinationProgramFiles: d.base = "program files"; break;
    case DestinationCommonFiles: d.base = "common files"; break;
    case DestinationWindows: d.base = "Windows"; break;
    default: break;
    }
    d.path = v.Utf8(UnicodeDestinationPath, 0, spec + 1);
    return d;
}

// The product's identity: the version and downgrade rule behind the run target, and the
// values that the database's records write into the removal entry (HKLM, the removal key and
// the product name), by the manifest key that gave each.
struct Identity {
    std::string key;  // the removal entry's key path (Windows-1252)
    std::string keyUtf8;
    // The pointers go into the view's registry list, so an Identity must not outlive the database
    // it was read from.
    std::vector<const RegistryRecord*> entry;  // the records that write into the removal entry
    const DatabaseView* view = nullptr;
    // Turns a record's address back into its index, which Utf8 needs to find the record's Unicode
    // form. It holds only for pointers into view->registry, never for copies.
    size_t Ordinal(const RegistryRecord* r) const { return size_t(r - view->registry.data()); }
    std::string Data(const RegistryRecord* r) const { return view->Utf8(UnicodeValueData, Ordinal(r), r->valueData); }
    // The value's data in UTF-8; "" when the entry has no such value.
    std::string Value(const char* name) const {
        // The name must match exactly, case included, and the first match in record order wins.
        for (const RegistryRecord* r : entry)
            if (std::strcmp(r->valueName, name) == 0) return Data(r);
        return "";
    }
};

Identity ReadIdentity(const SetupFileDatabase& db) {
    const DatabaseView& v = db.view;
    Identity id;
    id.view = &v;
    // The key is kept twice: the Windows-1252 form is compared with the records' key paths, the
    // UTF-8 form is only shown.
    id.key = std::string(RemovalKeyPrefix) + v.header.productName;
    id.keyUtf8 = std::string(RemovalKeyPrefix) + v.Utf8(UnicodeProductName, 0, v.header.productName);
    // A per-user product's entry is under HKCU.
    const uint32_t root = RemovalRoot(db);
    // A record belongs to the entry when root and key path both match and it has a value name;
    // key-only and default-value records are left out. Both paths are upper-cased because registry
    // keys ignore case.
    for (const RegistryRecord& r : v.registry)
        if (r.rootKey == root && r.form == ValueNamed &&
            UpperCase1252(r.keyPath) == UpperCase1252(id.key))
            id.entry.push_back(&r);
    return id;
}

// The manifest keys and the entry's value each comes from; the icon is shown without the
// install folder in front of it.
constexpr struct {
    // The key also gives the JSON name, with '-' turned into '_': "help-url" becomes "help_url".
    const char* key;
    // Padded to 17 characters, so that the values line up with those of the other top-level lines.
    const char* label;
    // Looked up by Identity::Value, so it must have the exact spelling of the registry value name.
    const char* value;
} IdentityKeys[] = {
    {"publisher", "Publisher:       ", "Publisher"},
    {"url", "URL:             ", "URLInfoAbout"},
    {"help-url", "Help URL:        ", "HelpLink"},
    {"contact", "Contact:         ", "Contact"},
    {"icon", "Icon:            ", "DisplayIcon"},
};

std::string IconPath(const std::string& displayIcon) {
    const std::string& icon = displayIcon;
    std::string prefix = std::string(SetupPathToken) + "\\";
    // An icon path that does not start with the token and a backslash is returned whole; a string
    // shorter than the prefix simply compares unequal.
    return icon.compare(0, prefix.size(), prefix) == 0 ? icon.substr(prefix.size()) : icon;
}

// What setup.exe itself writes into the entry, besides the records.
constexpr const char* SetupEntryValues =
    "DisplayName, UninstallString, QuietUninstallString, EstimatedSize, NoModify, NoRepair";

// A database without any of it (an older one, or a manifest without the keys) shows none.
bool HasIdentity(const DatabaseTail& tail, const Identity& id) {
    return *tail.productVersion || tail.refuseDowngrade || !id.entry.empty();
}

void PrintIdentityText(const SetupFileDatabase& db, std::ostream& out) {
    Identity id = ReadIdentity(db);
    const DatabaseTail& tail = db.view.tail;
    if (!HasIdentity(tail, id)) return;
    // "none" appears when the database has a downgrade rule or entry records but no version.
    out << "Version:         " << (*tail.productVersion ? Quoted1252(tail.productVersion) : "none") << "\n";
    for (const auto& k : IdentityKeys) {
        std::string value = id.Value(k.value);
        // The text leaves out a missing value, where the JSON writes null for it.
        if (value.empty()) continue;
        out << k.label << QuotedUtf8(std::strcmp(k.key, "icon") == 0 ? IconPath(value) : value) << "\n";
    }
    out << "Downgrade:       "
        << (!tail.refuseDowngrade ? "allowed"
                                     : "refused (an older version does not install over a newer one)")
        << "\n";
    // The removal key ends in the product name, so without a name there is no key to show.
    if (!*db.view.header.productName) {
        out << "Removal entry:   none (no product name)\n";
        return;
    }
    out << "Removal entry:   " << QuotedUtf8(std::string(RootKeyText(RemovalRoot(db))) + "\\" + id.keyUtf8)
        << (OffersEitherScope(db) ? " (under HKEY_CURRENT_USER when installed for one user)" : "") << "\n";
    // Lists every record of the entry with its data as stored, including values already shown
    // above; here the icon keeps its install folder prefix.
    for (const RegistryRecord* r : id.entry) out << "  " << Quoted1252(r->valueName) << " = " << QuotedUtf8(id.Data(r)) << "\n";
    out << "  and, from setup.exe: " << SetupEntryValues << "\n";
}

void PrintIdentityJson(const SetupFileDatabase& db, Json& json) {
    Identity id = ReadIdentity(db);
    const DatabaseTail& tail = db.view.tail;
    if (!HasIdentity(tail, id)) return;
    json["version"] = *tail.productVersion ? JsonText(tail.productVersion) : Json();
    for (const auto& k : IdentityKeys) {
        std::string value = id.Value(k.value);
        std::string name = k.key;
        std::replace(name.begin(), name.end(), '-', '_');
        // Once there is any identity each of these keys is present, null when the entry lacks the
        // value or has it empty.
        json[name] = value.empty()                          ? Json()
                      : std::strcmp(k.key, "icon") == 0 ? Json(IconPath(value))
                                                             : Json(value);
    }
    json["allow_downgrade"] = !tail.refuseDowngrade;
    if (!*db.view.header.productName) {
        json["removal_entry"] = Json();
        return;
    }
    Json values = Json::object();
    // The object is keyed by value name, so of two records with the same name the later one stays.
    for (const RegistryRecord* r : id.entry) values[Cp1252ToUtf8(r->valueName)] = id.Data(r);
    // The names under from_setup repeat SetupEntryValues, so a change to one list must be made in
    // the other too.
    json["removal_entry"] = {{"root", RootKeyText(RemovalRoot(db))},
                             {"key", id.keyUtf8},
                             {"values", values},
                             {"from_setup", {"DisplayName", "UninstallString", "QuietUninstallString",
                                             "EstimatedSize", "NoModify", "NoRepair"}}};
}

void PrintDatabaseText(const SetupFileDatabase& db, std::ostream& out) {
    const DatabaseView& v = db.view;
    const std::vector<uint8_t>& file = db.file;
    const DatabaseHeader& h = v.header;
    std::vector<std::string> systems;
    Destination d = DescribeDestination(v);
    // The payload figure is everything from the payload offset to the end of the file: 500000
    // bytes with the offset at 400000 give 100000. The database figure is its unpacked size.
    out << "Setup file:      " << file.size() << " bytes (payload " << file.size() - ProgramPayloadOffset(file)
        << " bytes, database " << db.image.size << " bytes)\n";
    out << "Window title:    " << QuotedUtf8(v.Utf8(UnicodeWindowTitle, 0, h.windowTitle)) << "\n";
    out << "Product name:    " << QuotedUtf8(v.Utf8(UnicodeProductName, 0, h.productName)) << "\n";
    out << "Welcome text:    " << QuotedUtf8(v.Utf8(UnicodeWelcomeText, 0, h.welcomeText)) << "\n";
    // Only the length of the stored bytes is shown here; the JSON carries the whole licence text.
    if (*h.licenceText)
        out << "Licence text:    " << std::strlen(h.licenceText) << " bytes (a licence page is shown)\n";
    else
        out << "Licence text:    none\n";
    out << "Allowed systems: " << SystemsText(h.osSupportFlags, &systems) << "\n";
    out << "Destination:     ";
    if (!d.base.empty()) out << "<" << d.base << " folder>\\" << QuotedUtf8(d.path) << "\n";
    else out << QuotedUtf8(d.path) << "\n";

    // Summed in 64 bits, so that many large files together do not wrap at 4 GiB.
    uint64_t total = 0;
    for (const FileRecord& f : v.files) total += f.size;
    out << "Files:           " << v.files.size() << " (" << total << " bytes)\n";
    for (size_t i = 0; i < v.files.size(); ++i) {
        char size[24];
        // Right-aligned in 12 columns: 1234 is printed after eight spaces.
        std::snprintf(size, sizeof size, "%12u", unsigned(v.files[i].size));
        out << "  " << size << "  " << QuotedUtf8(v.Utf8(UnicodeFilePath, i, v.files[i].path)) << "\n";
    }
    bool group = false;
    const RecordDetails details = ReadRecordDetails(v.tail);
    out << "Shortcuts:       " << v.shortcuts.size() << "\n";
    for (size_t i = 0; i < v.shortcuts.size(); ++i) {
        const ShortcutRecord& s = v.shortcuts[i];
        std::string text = QuotedUtf8(v.Utf8(UnicodeShortcutText, i, s.text));
        // A group record prints its own line and skips the details below, and it changes how later
        // shortcuts of the Programs kind are named.
        if (s.kind == ShortcutGroup) {
            out << "  group folder  " << text << " (in the Programs folder)\n";
            group = true;
            continue;
        }
        char kind[16];
        // The longest folder name, "start-menu", has 10 characters, so the padded 12 and the
        // terminator fit into kind.
        std::snprintf(kind, sizeof kind, "%-12s", ShortcutFolder(s.kind, group));
        out << "  " << kind << "  " << text << "\n";
        if (const ShortcutDetailsEntry* entry = details.Shortcut(i)) out << "                " << ShortcutDetailsText(*entry) << "\n";
    }
    out << "Registry:        " << v.registry.size() << "\n";
    for (size_t i = 0; i < v.registry.size(); ++i) {
        const RegistryRecord& r = v.registry[i];
        // Details are found by the record's index. A key-only record has no value to look up, and
        // a null result means that the data is printed as a plain quoted string.
        const TypedValueEntry* typed = r.form == ValueKeyOnly ? nullptr : details.Value(i);
        std::string dataUtf8 = v.Utf8(UnicodeValueData, i, r.valueData);
        std::string data = typed ? TypedValueText(*typed, dataUtf8) : QuotedUtf8(dataUtf8);
        out << "  " << QuotedUtf8(std::string(RootKeyText(r.rootKey)) + "\\" + v.Utf8(UnicodeKeyPath, i, r.keyPath));
        if (r.form == ValueKeyOnly) out << "  (key only)\n";
        else if (r.form == ValueDefault) out << "  (default) = " << data << "\n";
        else out << "  " << QuotedUtf8(v.Utf8(UnicodeValueName, i, r.valueName)) << " = " << data << "\n";
    }
    out << "Finish text:     " << QuotedUtf8(v.Utf8(UnicodeFinishText, 0, v.tail.finishText)) << "\n";
    out << "Restart:         " << (v.tail.rebootFlag == 1 ? "yes" : "no") << "\n";
    if (*v.tail.runTarget) out << "Run at the end:  " << QuotedUtf8(v.Utf8(UnicodeRunTarget, 0, v.tail.runTarget)) << "\n";
    PrintPlacementText(db, out);
    PrintLanguagesText(db, out);
    PrintIdentityText(db, out);
    // The position passed is the first byte after the packed database: the payload's offset plus
    // its packed length, not its unpacked size.
    PrintProgramText(file, ProgramPayloadOffset(file) + db.image.payloadLength, out);
}

void PrintDatabaseJson(const SetupFileDatabase& db, std::ostream& out) {
    const DatabaseView& v = db.view;
    const DatabaseHeader& h = v.header;
    std::vector<std::string> systems;
    // Called for the list alone; with no system allowed the JSON gets an empty array instead of
    // the text's sentence.
    SystemsText(h.osSupportFlags, &systems);
    Destination d = DescribeDestination(v);
    Json json;
    json["file_size"] = db.file.size();
    json["payload_size"] = db.file.size() - ProgramPayloadOffset(db.file);
    json["unpacked_size"] = db.image.size;
    json["window_title"] = v.Utf8(UnicodeWindowTitle, 0, h.windowTitle);
    json["product_name"] = v.Utf8(UnicodeProductName, 0, h.productName);
    json["welcome_text"] = v.Utf8(UnicodeWelcomeText, 0, h.welcomeText);
    json["licence_text"] = v.Utf8(UnicodeLicenceText, 0, h.licenceText);
    json["systems"] = systems;
    json["destination"] = {{"base", d.base.empty() ? Json() : Json(d.base)}, {"path", d.path}};
    // Each array is filled through its reference before the next key is added to json, since
    // adding a key could move the array and leave the reference dangling.
    Json& files = json["files"] = Json::array();
    for (size_t i = 0; i < v.files.size(); ++i) {
        const FileRecord& f = v.files[i];
        // The hash is taken over the file's bytes as the view holds them, so it can be compared
        // with that of an extracted file.
        files.push_back({{"path", v.Utf8(UnicodeFilePath, i, f.path)},
                         {"size", f.size},
                         {"sha256", Sha256Hex(reinterpret_cast<const uint8_t*>(f.data), f.size)}});
    }
    Json& shortcuts = json["shortcuts"] = Json::array();
    bool group = false;
    const RecordDetails details = ReadRecordDetails(v.tail);
    for (size_t i = 0; i < v.shortcuts.size(); ++i) {
        const ShortcutRecord& s = v.shortcuts[i];
        Json shortcut = {{"kind", s.kind == ShortcutGroup ? "group folder" : "shortcut"},
                         {"folder", ShortcutFolder(s.kind, group)},
                         {"text", v.Utf8(UnicodeShortcutText, i, s.text)}};
        if (const ShortcutDetailsEntry* entry = details.Shortcut(i)) AddShortcutDetailsJson(*entry, shortcut);
        shortcuts.push_back(std::move(shortcut));
        // Set after the record is added, so a group counts only for the shortcuts that follow it.
        group = group || s.kind == ShortcutGroup;
    }
    Json& registry = json["registry"] = Json::array();
    for (size_t i = 0; i < v.registry.size(); ++i) {
        const RegistryRecord& r = v.registry[i];
        Json record = {{"root", RootKeyText(r.rootKey)},
                       {"key", v.Utf8(UnicodeKeyPath, i, r.keyPath)},
                       {"value", ValueFormName(r.form)}};
        if (r.form == ValueNamed) record["name"] = v.Utf8(UnicodeValueName, i, r.valueName);
        const TypedValueEntry* typed = r.form == ValueKeyOnly ? nullptr : details.Value(i);
        std::string dataUtf8 = v.Utf8(UnicodeValueData, i, r.valueData);
        // A typed value gets its members from the helper, any other value a plain "data", and a
        // key-only record neither.
        if (typed) AddTypedValueJson(*typed, dataUtf8, record);
        else if (r.form != ValueKeyOnly) record["data"] = dataUtf8;
        registry.push_back(std::move(record));
    }
    json["finish_text"] = v.Utf8(UnicodeFinishText, 0, v.tail.finishText);
    json["restart"] = v.tail.rebootFlag == 1;
    // Without a run target the key is left out, not written as null.
    if (*v.tail.runTarget) json["run"] = v.Utf8(UnicodeRunTarget, 0, v.tail.runTarget);
    PrintPlacementJson(db, json);
    PrintLanguagesJson(db, json);
    PrintIdentityJson(db, json);
    AddProgramJson(db.file, ProgramPayloadOffset(db.file) + db.image.payloadLength, json);
    PrintJson(json, out);
}

}  // namespace

int InspectCommand(const std::string& setupFile, bool json, std::ostream& out, std::ostream& err) {
    // The lambda names its return type because it returns both an error and {}, from which no
    // common type could be deduced.
    return ExitCode(Guarded(
                        [&]() -> Status {
                            Expected<SetupFileDatabase> db = ReadSetupFileDatabase(setupFile);
                            if (!db) return db.Error();
                            if (json) PrintDatabaseJson(*db, out);
                            else PrintDatabaseText(*db, out);
                            return {};
                        },
                        "nothing was printed"),
                    err);
}

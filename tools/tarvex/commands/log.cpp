// log: the uninstall log behind an uninstaller printed as text or JSON.
#include "tools/tarvex/commands/commands.h"

#include <cstdio>

#include "format/languages.h"
#include "format/program_end.h"
#include "format/uninstall_log.h"
#include "tools/tarvex/commands/report.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/common/text1252.h"
#include "tools/tarvex/common/unicode_forms.h"
#include "tools/tarvex/setup_file/database.h"

namespace {

// The uninstall log sorted by kind, as far as it could be walked.
struct LogListing {
    const char* product = "";
    const char* folder = "";
    const char* group = "";
    std::vector<LogItem> files, links, registry;
    bool complete = false;
    size_t consumed = 0;  // bytes walked
    UnicodeForms unicode;       // the LogUnicode block's texts
    std::string unicodeProblem;  // what is wrong with that block, "" when nothing is
    // The language the install ran in (the LogLanguage block): "pl (0x0415)", "" without one,
    // "damaged" for one the uninstaller does not take (it then speaks English).
    std::string language, languageCode;

    std::string Utf8(LogUnicodeItem item, size_t ordinal, const char* field) const {
        return unicode.Utf8(item, ordinal, field);
    }
};

// The field of the log a Unicode text stands beside, or nullptr when the log has none.
const char* LogFieldOf(const LogListing& l, uint8_t item, uint32_t ordinal) {
    auto in = [&](const std::vector<LogItem>& items) { return ordinal < items.size() ? &items[ordinal] : nullptr; };
    auto only = [&](const char* field) { return ordinal == 0 ? field : nullptr; };
    switch (item) {
    case LogUnicodeProductName: return only(l.product);
    case LogUnicodeInstallFolder: return only(l.folder);
    case LogUnicodeFile: return in(l.files) ? in(l.files)->text : nullptr;
    case LogUnicodeGroupFolder: return only(*l.group ? l.group : nullptr);
    case LogUnicodeLink: return in(l.links) ? in(l.links)->text : nullptr;
    case LogUnicodeKeyPath: return in(l.registry) ? in(l.registry)->text : nullptr;
    case LogUnicodeValueName:
        return in(l.registry) && in(l.registry)->form == ValueNamed ? in(l.registry)->valueName : nullptr;
    default: return nullptr;
    }
}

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
    ByteReader block;
    if (l.complete && FindExtension(reader.Extensions(), LogUnicode, &block))
        l.unicodeProblem = l.unicode.Read(block, [&](uint8_t item, uint32_t ordinal) { return LogFieldOf(l, item, ordinal); });
    LogLanguageView language;
    if (l.complete && FindExtension(reader.Extensions(), LogLanguage, &block)) {
        if (ReadLogLanguage(block, &language)) {
            char id[8];
            std::snprintf(id, sizeof id, "0x%04X", unsigned(language.langId));
            l.languageCode = language.code;
            l.language = l.languageCode + " (" + id + ")";
        } else {
            l.language = l.languageCode = "damaged";
        }
    }
    return l;
}

const char* Disposition(const LogItem& item) { return item.disposition == KeyCreated ? "created" : "opened"; }

void PrintLogText(const LogListing& l, std::ostream& out) {
    out << "Product name:   " << QuotedUtf8(l.Utf8(LogUnicodeProductName, 0, l.product)) << "\n";
    out << "Install folder: " << PlainUtf8(l.Utf8(LogUnicodeInstallFolder, 0, l.folder)) << "\n";
    out << "Files:          " << l.files.size() << "\n";
    for (size_t i = 0; i < l.files.size(); ++i) out << "  " << PlainUtf8(l.Utf8(LogUnicodeFile, i, l.files[i].text)) << "\n";
    out << "Group folder:   " << (*l.group ? PlainUtf8(l.Utf8(LogUnicodeGroupFolder, 0, l.group)) : "none") << "\n";
    out << "Shortcuts:      " << l.links.size() << "\n";
    for (size_t i = 0; i < l.links.size(); ++i) out << "  " << PlainUtf8(l.Utf8(LogUnicodeLink, i, l.links[i].text)) << "\n";
    out << "Registry:       " << l.registry.size() << "\n";
    for (size_t i = 0; i < l.registry.size(); ++i) {
        const LogItem& r = l.registry[i];
        out << "  " << Disposition(r) << (r.disposition == KeyCreated ? "  " : "   ") << RootKeyText(r.rootKey) << "\\"
            << PlainUtf8(l.Utf8(LogUnicodeKeyPath, i, r.text));
        if (r.form == ValueKeyOnly) out << "  (key only)\n";
        else if (r.form == ValueDefault) out << "  (default value)\n";
        else out << "  value " << QuotedUtf8(l.Utf8(LogUnicodeValueName, i, r.valueName)) << "\n";
    }
    if (!l.language.empty()) out << "Language:       " << l.language << " (the uninstaller's texts)\n";
}

void PrintLogJson(const LogListing& l, std::ostream& out) {
    auto texts = [&](LogUnicodeItem item, const std::vector<LogItem>& items) {
        Json list = Json::array();
        for (size_t i = 0; i < items.size(); ++i) list.push_back(l.Utf8(item, i, items[i].text));
        return list;
    };
    Json json;
    json["product_name"] = l.Utf8(LogUnicodeProductName, 0, l.product);
    json["install_folder"] = l.Utf8(LogUnicodeInstallFolder, 0, l.folder);
    json["files"] = texts(LogUnicodeFile, l.files);
    json["group_folder"] = l.Utf8(LogUnicodeGroupFolder, 0, l.group);
    json["links"] = texts(LogUnicodeLink, l.links);
    Json& registry = json["registry"] = Json::array();
    for (size_t i = 0; i < l.registry.size(); ++i) {
        const LogItem& r = l.registry[i];
        Json entry = {{"key", Disposition(r)}, {"root", RootKeyText(r.rootKey)},
                      {"path", l.Utf8(LogUnicodeKeyPath, i, r.text)}, {"value", ValueFormName(r.form)}};
        if (r.form == ValueNamed) entry["name"] = l.Utf8(LogUnicodeValueName, i, r.valueName);
        registry.push_back(std::move(entry));
    }
    if (!l.languageCode.empty()) json["language"] = l.languageCode;
    json["complete"] = l.complete;
    PrintJson(json, out);
}

// The number of files in the database of a setup file, or 0 for a file that is none.
size_t SetupFileFiles(const std::vector<uint8_t>& file) {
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
    bool drive = ((f[0] | 0x20) >= 'a' && (f[0] | 0x20) <= 'z') && f[1] == ':' && f[2] == '\\';
    bool share = f[0] == '\\' && f[1] == '\\';
    return drive || share;
}

// What a file that carries no uninstall log is, for the message that says so; programEnd is
// where its program ends, 0 when it has no PE headers that say so.
std::string WhatFileIs(const std::vector<uint8_t>& file, size_t programEnd) {
    if (size_t files = SetupFileFiles(file))
        return "it is a setup file (its database holds " + std::to_string(files) + (files == 1 ? " file" : " files") +
               "; 'tarvex inspect' shows it)";
    std::string size = std::to_string(file.size()) + " bytes";
    if (programEnd)
        return "it is a Windows program of " + size + " with no log behind its " + std::to_string(programEnd) +
               " bytes of program";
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
    if (programEnd == file->size())
        return ToolError{ErrorKind::NoLog, uninstaller + ": no uninstall log: the file is " +
                                               std::to_string(file->size()) + " bytes long, and its program ends there"};
    size_t length = file->size() - programEnd;
    LogListing listing = WalkLog(file->data() + programEnd, length);
    // A setup file, or bytes whose install folder is no path: not a log, so say what the file
    // is instead of printing them.
    if (IsSetupFile(*file) || !LooksLikeLog(listing))
        return ToolError{ErrorKind::NoLog, uninstaller + ": no uninstall log: " + WhatFileIs(*file, programEnd)};
    // What could be read is shown even when the log is cut.
    if (json) PrintLogJson(listing, out);
    else PrintLogText(listing, out);
    if (!listing.complete)
        return ToolError{ErrorKind::DamagedLog, uninstaller + ": the uninstall log is cut or damaged after byte " +
                                                    std::to_string(listing.consumed) + " of " + std::to_string(length)};
    if (!listing.unicodeProblem.empty())
        return ToolError{ErrorKind::DamagedLog, uninstaller + ": the uninstall log's Unicode texts " +
                                                    listing.unicodeProblem + "; its Windows-1252 texts were shown"};
    return {};
}

}  // namespace

int LogCommand(const std::string& uninstaller, bool json, std::ostream& out, std::ostream& err) {
    return ExitCode(Guarded([&] { return Log(uninstaller, json, out); }, "nothing was printed"), err);
}

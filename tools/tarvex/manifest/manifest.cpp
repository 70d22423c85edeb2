// Reading and checking a manifest (see manifest.h and docs/manifest.md).
#include "tools/tarvex/manifest/manifest.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>

#include "tools/tarvex/manifest/toml.h"

#include "format/execution_level.h"
#include "format/extensions.h"
#include "format/details_writer.h"
#include "format/names.h"
#include "format/unicode_texts_writer.h"
#include "format/placement.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/common/le_bytes.h"
#include "tools/tarvex/common/text1252.h"
#include "tools/tarvex/limits.h"
#include "tools/tarvex/manifest/file_tree.h"
#include "tools/tarvex/manifest/translations.h"
#include "tools/tarvex/pe/version_resource.h"

namespace fs = std::filesystem;

namespace {

// The source name of the values that --set gives.
constexpr const char* CommandLineSource = "--set";

struct Where {
    size_t line = 0, column = 0;
    bool commandLine = false;  // a value --set gave
};

// The parser hands each node the source name it was given, so a value parsed by ApplyOverrides is
// known by that name alone. The name pointer can be null, hence the test before it is followed.
Where At(const toml::source_region& s) {
    bool commandLine = s.path && *s.path == CommandLineSource;
    return {size_t(s.begin.line), size_t(s.begin.column), commandLine};
}
Where At(const toml::node& n) { return At(n.source()); }

std::string Quote(const std::string& text1252) { return "'" + Cp1252ToUtf8(text1252) + "'"; }
// A text with its Unicode form (empty when the Windows-1252 one is the text), as messages show it.
std::string Quote(const std::string& text1252, const std::string& unicode) {
    return unicode.empty() ? Quote(text1252) : "'" + unicode + "'";
}
// The text in UTF-8: its Unicode form, else its Windows-1252 one converted.
std::string Utf8Of(const std::string& text1252, const std::string& unicode) {
    return unicode.empty() ? Cp1252ToUtf8(text1252) : unicode;
}
// The key under which Windows takes two names for one: of the Unicode form where there is one.
std::string NameKey(const std::string& text1252, const std::string& unicode) {
    return NameKeyUtf8(Utf8Of(text1252, unicode));
}

// Why a file or folder name cannot be used on Windows, or "".
std::string NameProblem(const std::string& name) {
    // Checks one part of a path in its Windows-1252 form. The tests for ".." and "." come before
    // the one for a dot at the end, which would otherwise catch both and give a message that says
    // less about them.
    if (name.empty()) return "it holds an empty name";
    if (name == "..") return "it holds a '..' part";
    if (name == ".") return "it holds a '.' part";
    for (char ch : name) {
        // The cast matters: where char is signed, a letter such as 0xE9 would be negative and
        // count as a control character.
        uint8_t b = uint8_t(ch);
        if (b < 0x20) return "it holds a control character";
        if (std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos)
            return std::string("it holds the character '") + ch + "', which Windows does not allow in a name";
    }
    if (name.back() == ' ' || name.back() == '.')
        return "the name " + Quote(name) + " ends in a space or a dot, which Windows drops";
    // Windows keeps device names reserved whatever extension follows, so only the part before the
    // first dot is compared, in upper case and without spaces at its end: "aux .log" gives "AUX "
    // and then "AUX", which is refused, while "auxiliary.log" passes.
    std::string stem = UpperCase1252(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const std::set<std::string> devices = {
        "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    if (devices.count(stem)) return "the name " + Quote(name) + " is a device name on Windows";
    return "";
}

// Empty parts are kept: "a\\b" with two backslashes gives "a", "" and "b", and NameProblem then
// refuses the empty one. A path without a backslash comes back as its only part, so the list is
// never empty.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = path.find('\\', from);
        parts.push_back(path.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// Why a path below the install folder (backslashes) cannot be used, or "".
std::string RelativePathProblem(const std::string& path) {
    // Expects backslashes, so callers run Slashes first; a forward slash left in a part would be
    // refused by NameProblem as a character Windows does not allow. The tests on the whole path
    // come first because they can say more than the test of a single part: "C:x" is reported as
    // naming a drive and not as holding a colon.
    if (path.empty()) return "the path is empty";
    if (path[0] == '\\') return "the path must be relative to the install folder, not begin with a backslash";
    if (path.size() >= 2 && path[1] == ':') return "the path must be relative to the install folder, not name a drive";
    if (path.back() == '\\') return "the path ends in a backslash, so it names no file";
    for (const std::string& part : SplitPath(path)) {
        std::string p = NameProblem(part);
        if (!p.empty()) return p;
    }
    return "";
}

// Works on either form of a text: a '/' byte is never part of a longer UTF-8 character, and in
// Windows-1252 each byte is a character. One byte replaces one, so lengths stay as they were.
std::string Slashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

size_t CountToken(const std::string& s) {
    size_t n = 0;
    for (size_t at = s.find(SetupPathToken); at != std::string::npos; at = s.find(SetupPathToken, at + 1)) ++n;
    return n;
}

// Lone line feeds become CR LF: the licence box is a multi-line edit control, which breaks
// lines only there.
std::string WindowsLines(const std::string& s) {
    // "a\nb\r\nc" with a lone feed first becomes "a\r\nb\r\nc": a feed that already follows a
    // carriage return gets no second one, so running the function twice changes nothing more. The
    // reserve only saves reallocations; the string grows past it when a text has many short lines.
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
        out += s[i];
    }
    return out;
}


// Both sides are put in upper case by the Windows-1252 table, so "HKLM" and "hklm" are equal
// whatever the locale of the machine that builds.
bool SameNoCase(const std::string& a, const char* b) {
    std::string ua = UpperCase1252(a), ub = UpperCase1252(b);
    return ua == ub;
}

// Ties a list of [shortcuts] to the kind its records get. A new kind needs its key in the
// CheckKeys call of ReadShortcuts as well, or the key is reported as unknown.
struct KindInfo {
    const char* key;
    uint8_t kind;
    const char* folder;  // in messages
};
// The order in which the shortcut records are written, after the group.
constexpr KindInfo Kinds[] = {
    {"programs", ShortcutPrograms, "Programs folder"},
    {"desktop", ShortcutDesktop, "desktop folder"},
    {"start-menu", ShortcutStartMenu, "Start menu folder"},
    {"startup", ShortcutStartup, "Startup folder"},
};

// Turns the parsed TOML into a Manifest, one Read method for each part. A method that finds
// something wrong reports it and lets the others run, so one run shows as many errors as it can;
// the result is judged by errors_ at the end. Later methods use what earlier ones left in the
// members (placement_, destinationLength_, fileIndex_, the shortcut list), so the order of the
// calls in Read matters.
class ManifestReader {
public:
    // The reader keeps references to all four arguments and copies none, so they must outlive it;
    // ParseManifest holds them in the same scope. It is meant for one Read, as nothing resets the
    // counts and lists between two.
    ManifestReader(const std::string& displayName, const fs::path& baseDir, Manifest* manifest,
                   std::vector<Diagnostic>* diagnostics)
        : name_(displayName), base_(baseDir), m_(*manifest), diags_(*diagnostics) {}

    bool Read(const std::string& text, const std::vector<ManifestOverride>& overrides);

private:
    // The Unicode forms of a registry record's texts (each empty where the Windows-1252 form is
    // the text).
    struct RegistryUnicode {
        std::string key, name, data;
    };

    // The place of a value from the command line would be a position in the one-line text that
    // ApplyOverrides parses, which means nothing to the user, so it is dropped. Warnings are
    // listed but not counted, and so do not make Read fail.
    void Report(Where w, bool warning, std::string message) {
        Diagnostic d;
        d.file = w.commandLine ? CommandLineSource : name_;
        d.line = w.commandLine ? 0 : w.line;
        d.column = w.commandLine ? 0 : w.column;
        d.warning = warning;
        d.message = std::move(message);
        diags_.push_back(std::move(d));
        if (!warning) ++errors_;
    }
    void Error(Where w, std::string message) { Report(w, false, std::move(message)); }
    void Warn(Where w, std::string message) { Report(w, true, std::move(message)); }

    void CheckKeys(const toml::table& t, const std::vector<const char*>& known, const std::string& in);
    const toml::node* Need(const toml::table& t, Where tableAt, const char* key, const std::string& in);
    const std::string* String(const toml::node* n, const std::string& what);
    // The text's Windows-1252 form; with `unicode`, any character is taken (Utf8ToStandIn) and
    // *unicode gets the UTF-8 text when it needed stand-ins (else it is cleared).
    bool To1252(const std::string& utf8, Where w, const std::string& what, std::string* out,
                std::string* unicode = nullptr);
    bool Text(const toml::table& t, const char* key, bool required, bool multiLine, std::string* out,
              Where* where = nullptr, std::string* unicode = nullptr);
    bool SingleLine(const std::string& text, Where w, const std::string& what);
    // Manifest paths are UTF-8, hence u8path. By the rules of std::filesystem a relative path
    // lands below the manifest's folder, while an absolute one replaces the base and is used as
    // written.
    fs::path Source(const std::string& utf8) const { return base_ / fs::u8path(utf8); }

    void ApplyOverrides(const std::vector<ManifestOverride>& overrides, toml::table* top);
    void ReadHeader(const toml::table& top);
    void ReadLicence(const toml::table& top);
    void ReadSystems(const toml::table& top);
    void ReadDestination(const toml::table& top);
    void ReadFiles(const toml::table& top);
    void AddFile(const std::string& path1252, const std::string& unicode, const fs::path& source, Where w,
                 uint64_t size);
    // Where each pattern of a TreeFilter stands in the manifest, index for index with its two
    // lists, so that AddTree can point at the very pattern that matched nothing.
    struct TreePatternsAt {
        std::vector<Where> include, exclude;
    };
    bool ReadPatterns(const toml::table& e, const char* key, std::vector<PathPattern>* patterns,
                      std::vector<Where>* where);
    // A folder in the install folder: its Windows-1252 form and its Unicode one (or "").
    struct Into {
        std::string path, unicode;
    };
    bool ReadInto(const toml::table& e, Into* into);
    void ReadTree(const toml::table& e, const Into& into);
    void ReadSourcePattern(const toml::node& source, const std::string& text, const Into& into);
    void AddTree(const fs::path& root, const TreeFilter& filter, const TreePatternsAt& at, const Into& into,
                 Where w, const char* what);
    void CheckFiles();
    void ReadShortcuts(const toml::table& top);
    void ReadRun(const toml::table& top);
    void ReadRegistry(const toml::table& top);
    void ReadBrand(const toml::table& top);
    void ReadIdentity(const toml::table& top);
    void ReadPlacement(const toml::table& top);
    bool BrandFile(const toml::table& brand, const char* key, fs::path* out);
    // The parts of one [[registry]] record; false (with the error reported) when one is wrong.
    bool ReadRootKey(const toml::table& e, Where w, DatabaseContent::Registry* rec);
    bool ReadKeyPath(const toml::table& e, Where w, DatabaseContent::Registry* rec, std::string* unicode);
    bool ReadValue(const toml::table& e, Where w, DatabaseContent::Registry* rec, RegistryUnicode* unicode);
    bool ReadTypedData(const toml::node& typeNode, const toml::node& dataNode, DatabaseContent::Registry* rec,
                       RegistryUnicode* unicode);
    bool ReadShortcutTable(const toml::table& t, const char* list, std::string* target, ShortcutDetailsEntry* details);
    bool ReadGroup(const toml::table& shortcuts, std::string* group, std::string* unicode);
    void CheckSubstitution(const std::string& text, Where w, const std::string& what);
    // The file installed at a path the manifest names (UTF-8, either slash), or nullptr.
    const ManifestFile* InstalledFile(const std::string& utf8) const;
    void CollectUnicodeTexts();

    const std::string& name_;
    const fs::path& base_;
    Manifest& m_;
    std::vector<Diagnostic>& diags_;
    int errors_ = 0;

    // How long the install folder may be, counting an unknown base folder at its allowance;
    // 0 when the destination did not read.
    size_t destinationLength_ = 0;
    // The product's placement (arch, scope): ScopeUnset without the scope key.
    ProductPlacement placement_;
    // Ordered on purpose: ReadShortcutTable looks for the files of a folder with lower_bound,
    // which needs keys that share a prefix to lie next to each other. It holds indexes and not
    // pointers because m_.files moves its elements as it grows.
    std::map<std::string, size_t> fileIndex_;  // NameKey of the path -> index in m_.files
    // The running sum AddFile keeps of path lengths and file sizes, which CheckFiles holds against
    // the 4 GiB limit. It has 64 bits so that the sum itself cannot wrap before it is compared.
    uint64_t imageBytes_ = 0;

    // The Unicode forms of the content's texts (empty where the Windows-1252 form is the text):
    // the header's and the tail's, and one for each shortcut and registry record, in step with
    // the content's lists.
    std::string titleUnicode_, productUnicode_, welcomeUnicode_, licenceUnicode_, destinationUnicode_,
        finishUnicode_, runUnicode_, publisherUnicode_;
    std::string publisher_;  // Windows-1252, for the removal entry
    std::vector<std::string> shortcutUnicode_;
    std::vector<RegistryUnicode> registryUnicode_;
    // Behind the records: the details of shortcuts given as tables, the types of typed values.
    std::vector<ShortcutDetailsEntry> shortcutDetails_;
    std::vector<TypedValueEntry> typedValues_;
};

void ManifestReader::CheckKeys(const toml::table& t, const std::vector<const char*>& known,
                               const std::string& in) {
    // Goes through the whole table and reports each unknown key at the key's own place, so two
    // misspelled keys give two errors. It returns nothing: the caller reads on with the keys it
    // knows, and errors_ makes the run fail.
    for (auto&& [key, value] : t) {
        (void)value;
        bool ok = false;
        for (const char* k : known) ok = ok || key.str() == k;
        if (ok) continue;
        std::string list;
        for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
        Error(At(key.source()), "unknown key '" + std::string(key.str()) + "'" + in + " (known keys: " + list + ")");
    }
}

// A missing key has no place of its own, so the error points at the table that should hold it. The
// null result can go straight into String, which stays silent on null, so a missing key is
// reported once and not twice.
const toml::node* ManifestReader::Need(const toml::table& t, Where tableAt, const char* key,
                                       const std::string& in) {
    const toml::node* n = t.get(key);
    if (!n) Error(tableAt, std::string("missing key '") + key + "'" + in);
    return n;
}

// Null means either that there was no node, which is no error here, or that the node was no
// string, which has been reported. The pointer leads into the parsed table and lasts as long as
// that does.
const std::string* ManifestReader::String(const toml::node* n, const std::string& what) {
    if (!n) return nullptr;
    if (const auto* s = n->as_string()) return &s->get();
    Error(At(*n), what + " must be a string");
    return nullptr;
}

bool ManifestReader::To1252(const std::string& utf8, Where w, const std::string& what, std::string* out,
                            std::string* unicode) {
    TextProblem p;
    if (unicode) {
        bool standIns;
        if (Utf8ToStandIn(utf8, out, &standIns, &p)) {
            *unicode = standIns ? utf8 : std::string();
            return true;
        }
    } else if (Utf8To1252(utf8, out, &p)) {
        return true;
    }
    Error(w, what + ": character " + std::to_string(p.character) + " " + p.Describe());
    return false;
}

bool ManifestReader::SingleLine(const std::string& text, Where w, const std::string& what) {
    // A tab counts as a control character here too, being 0x09. The cast keeps bytes from 0x80 up,
    // which are letters and signs in Windows-1252, from comparing as negative.
    for (char ch : text)
        if (uint8_t(ch) < 0x20) {
            Error(w, what + " holds a line break or another control character");
            return false;
        }
    return true;
}

// Reads a text key by way of String, To1252 and the check of its lines. False covers two cases, an
// optional key that is absent and a value that was wrong and has been reported; a caller that must
// tell them apart looks the key up again, as ReadHeader does for the title. After a false from the
// line check *out already holds the text.
bool ManifestReader::Text(const toml::table& t, const char* key, bool required, bool multiLine,
                          std::string* out, Where* where, std::string* unicode) {
    const toml::node* n = t.get(key);
    if (!n) {
        if (required) Error({0, 0}, std::string("missing key '") + key + "'");
        return false;
    }
    Where w = At(*n);
    // Set before the value is checked, so the caller has the place even when the text turns out
    // wrong. It stays untouched when the key is missing.
    if (where) *where = w;
    const std::string* s = String(n, key);
    if (!s || !To1252(*s, w, key, out, unicode)) return false;
    if (multiLine) {
        *out = WindowsLines(*out);
        if (unicode && !unicode->empty()) *unicode = WindowsLines(*unicode);
    } else if (!SingleLine(*out, w, key)) {
        return false;
    }
    return true;
}

void ManifestReader::ReadHeader(const toml::table& top) {
    DatabaseContent& c = m_.content;
    Where w;
    // The length is counted on the Windows-1252 form, so a letter outside ASCII that this code
    // page has counts as one byte, where it would take two or three in UTF-8.
    if (Text(top, "product", true, false, &c.productName, &w, &productUnicode_)) {
        if (c.productName.empty())
            Error(w, "product: the product name is empty");
        else if (c.productName.size() > limits::ProductName)
            Error(w, "product: the product name is " + std::to_string(c.productName.size()) +
                         " bytes long; at most " + std::to_string(limits::ProductName) +
                         " fit the setup program's texts");
        else if (Contains(c.productName, "\\"))
            Error(w, "product: the product name may not hold a backslash: it names the product's "
                     "removal entry in the registry");
    }
    if (!Text(top, "title", false, false, &c.windowTitle, nullptr, &titleUnicode_) && !top.get("title")) {
        c.windowTitle = c.productName + " Setup";
        if (!productUnicode_.empty()) titleUnicode_ = productUnicode_ + " Setup";
    }
    Text(top, "welcome", true, true, &c.welcomeText, nullptr, &welcomeUnicode_);
    if (Text(top, "finish", true, true, &c.finishText, &w, &finishUnicode_)) {
        // The registry list has no end byte: its reader takes FinishText's first four bytes
        // (with RebootFlag) for a root key unless the text has two characters or more.
        uint8_t b[4] = {};
        // Builds the four bytes that reader would see, with zeros where the text is shorter: "Hi"
        // gives 48 69 00 00, which read with the low byte first is 0x6948. The same message serves
        // a text that is too short and one whose first bytes come out as a root key.
        for (size_t i = 0; i < 4 && i < c.finishText.size(); ++i) b[i] = uint8_t(c.finishText[i]);
        if (c.finishText.size() < 2 || IsRootKeyValue(Get32(b)))
            Error(w, "finish: the finish text must be at least two characters long");
    }
    // Without the key rebootFlag keeps the value the content was made with. Only a TOML boolean is
    // taken, so a quoted "true" is an error.
    if (const toml::node* n = top.get("restart")) {
        if (const auto* b = n->as_boolean()) c.rebootFlag = b->get() ? 1 : 0;
        else Error(At(*n), "restart must be true or false");
    }
}

void ManifestReader::ReadLicence(const toml::table& top) {
    const toml::node* n = top.get("licence-file");
    // The key is optional: get gives null when it is absent, String passes that on without a
    // message, and the return below comes before n is followed.
    const std::string* s = String(n, "licence-file");
    if (!s) return;
    Where w = At(*n);
    fs::path path = Source(*s);
    m_.licenceSource = path;
    // Not a stream: reading a folder through one throws instead of failing.
    Expected<std::vector<uint8_t>> bytes = ReadWholeFile(path.string());
    if (!bytes) {
        Error(w, "licence-file: " + bytes.Error().text);
        return;
    }
    std::string text(bytes->begin(), bytes->end());
    // A byte order mark is not part of the licence, and left in it would be converted as the
    // text's first character. It goes before the test for an empty text, so a file that holds
    // nothing but the mark is reported as empty.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    if (text.empty()) {
        Error(w, "licence-file: '" + path.string() + "' is empty; leave out licence-file for a product without a licence page");
        return;
    }
    TextProblem p;
    bool standIns;
    // Two places are named: the diagnostic points at the licence-file key in the manifest, and the
    // message gives the line and column of the character inside the licence itself.
    if (!Utf8ToStandIn(text, &m_.content.licenceText, &standIns, &p)) {
        Error(w, "licence-file: '" + path.string() + "' line " + std::to_string(p.line) + " column " +
                     std::to_string(p.column) + ": the character " + p.Describe());
        return;
    }
    m_.content.licenceText = WindowsLines(m_.content.licenceText);
    if (standIns) licenceUnicode_ = WindowsLines(text);
}

void ManifestReader::ReadSystems(const toml::table& top) {
    uint8_t* flags = m_.content.osSupportFlags;
    const toml::node* n = top.get("systems");
    if (!n) {
        // A manifest without the key sets the first flag only. The same flag switches off the
        // warning about xp and nt351 at the end, which would say nothing useful beside it.
        flags[0] = 1;
        return;
    }
    std::string names;
    for (const SystemName& s : SystemNames) names += std::string(names.empty() ? "" : ", ") + s.name;
    // Sets the flag of one named system and returns the name as the table spells it, not as the
    // manifest does, so that the look-ups of "xp" and "nt351" below work for "XP" as well. An
    // integer is taken through its digits: 2000 without quotes is looked up as "2000". Null means
    // the item was wrong and has been reported.
    auto one = [&](const toml::node& item) -> const char* {
        std::string name;
        if (const auto* s = item.as_string()) name = s->get();
        else if (const auto* i = item.as_integer()) name = std::to_string(i->get());
        else {
            Error(At(item), "systems: write each system as a string, for example \"xp\"");
            return nullptr;
        }
        for (const SystemName& s : SystemNames)
            if (SameNoCase(name, s.name)) {
                flags[s.flag] = 1;
                return s.name;
            }
        Error(At(item), "systems: unknown system '" + name + "' (known: " + names + ")");
        return nullptr;
    };
    std::set<std::string> named;
    // A single string goes through the same look-up as the items of a list, so one system can be
    // named without brackets.
    if (n->is_string()) {
        if (const char* s = one(*n)) named.insert(s);
    } else if (const auto* a = n->as_array()) {
        if (a->empty()) Error(At(*n), "systems: the list is empty, so no system could run the setup program");
        for (const toml::node& item : *a)
            if (const char* s = one(item)) named.insert(s);
    } else {
        Error(At(*n), "systems must be \"any\" or a list of system names");
        return;
    }
    // Windows XP (5.1) and NT 3.51 are tested against the same flag.
    if (!flags[0] && named.count("xp") != named.count("nt351"))
        Warn(At(*n), std::string("systems: xp and nt351 share one flag, so allowing ") +
                         (named.count("xp") ? "xp also allows nt351" : "nt351 also allows xp"));
}

void ManifestReader::ReadDestination(const toml::table& top) {
    // A missing destination is reported at the start of the manifest. On this and each later early
    // return destinationLength_ stays 0, which tells AddFile and CheckSubstitution to leave out
    // the checks that need the length of the install folder, so one bad destination does not bring
    // an error for each file.
    const toml::node* n = Need(top, {1, 1}, "destination", "");
    if (!n) return;
    const toml::table* t = n->as_table();
    if (!t) {
        Error(At(*n), "destination must be a table with 'path' and, optionally, 'base'");
        return;
    }
    CheckKeys(*t, {"base", "path"}, " in [destination]");
    const toml::node* pathNode = Need(*t, At(*n), "path", " in [destination]");
    const std::string* pathUtf8 = String(pathNode, "destination path");
    std::string path, unicode;
    if (!pathUtf8 || !To1252(*pathUtf8, At(*pathNode), "destination path", &path, &unicode)) return;
    // A folder written with a backslash at its end is the same folder.
    path = Slashes(path);
    unicode = Slashes(unicode);
    // The limit of three keeps a drive's root whole: "C:\Demo\" becomes "C:\Demo", but "C:\" stays
    // as it is and gets its own message below. A backslash is one byte in both forms, so dropping
    // one from each keeps the two in step; an empty Unicode form means there is none and must stay
    // empty.
    while (path.size() > 3 && path.back() == '\\') {
        path.pop_back();
        if (!unicode.empty()) unicode.pop_back();
    }
    Where w = At(*pathNode);

    char code = 'X';  // any byte but P, C and W: the path is the folder itself
    const char* baseName = nullptr;
    if (const toml::node* b = t->get("base")) {
        const std::string* base = String(b, "destination base");
        if (!base) return;
        if (*base == "program-files") code = DestinationProgramFiles, baseName = "program files";
        else if (*base == "common-files") code = DestinationCommonFiles, baseName = "common files";
        else if (*base == "windows") code = DestinationWindows, baseName = "Windows";
        else {
            Error(At(*b), "destination base: unknown folder '" + *base +
                              "' (known: program-files, common-files, windows; leave out base for a full path)");
            return;
        }
        // Depends on ReadPlacement having run before, since placement_ holds no scope until then.
        // The test comes after the base is known, so an unknown base is reported as that first.
        if (placement_.scope == ScopeUser && code != DestinationProgramFiles) {
            Error(At(*b), "destination base: a per-user product (scope = \"user\") installs into the user's own "
                          "program folder (program-files) or a full path, not the machine's " + std::string(baseName) +
                          " folder");
            return;
        }
    }
    size_t length;
    // The real length of a base folder is known only on the user's machine, so it is counted at a
    // fixed allowance, with one more for the backslash between: a path of "Demo" makes the length
    // the allowance plus 5.
    if (baseName) {
        std::string p = RelativePathProblem(path);
        if (path.empty()) p = std::string("the path is empty: give the product a folder of its own in the ") + baseName + " folder";
        if (!p.empty()) {
            Error(w, "destination path: " + p);
            return;
        }
        length = limits::BaseFolderAllowance + 1 + path.size();
    } else {
        // The destination page accepts only a path that begins at a drive's root.
        bool drive = path.size() >= 3 && std::isalpha(uint8_t(path[0])) && path[1] == ':' && path[2] == '\\';
        if (!drive) {
            Error(w, "destination path: a full path must begin with a drive, as C:\\Demo does (or give base)");
            return;
        }
        // Only what follows the drive goes to RelativePathProblem, which would refuse the drive
        // itself: of "C:\Demo\App" it sees "Demo\App". An empty rest is caught first, as its
        // general message would not say that a drive's root was named.
        std::string rest = path.substr(3);
        std::string p = rest.empty() ? "it names a drive's root; give the product a folder of its own"
                                     : RelativePathProblem(rest);
        if (!p.empty()) {
            Error(w, "destination path: " + p);
            return;
        }
        length = path.size();
    }
    if (length > limits::Destination) {
        Error(w, "destination path: the install folder would be " + std::to_string(length) +
                     " characters long" +
                     (baseName ? " (the " + std::string(baseName) + " folder counted as " +
                                     std::to_string(limits::BaseFolderAllowance) + ")"
                               : std::string()) +
                     "; at most " + std::to_string(limits::Destination) + " fit");
        return;
    }
    // The base is stored as one byte in front of the path. A full path "C:\Demo" becomes
    // "XC:\Demo"; with a base, the byte is that base's code and the path is the part below the
    // folder. The three members are set together and only here, after the last check has passed.
    m_.content.destinationSpec = std::string(1, code) + path;
    destinationUnicode_ = unicode;
    destinationLength_ = length;
}

// Files from a single source, a tree and a pattern all end up here, with backslashes already in
// both forms of the path. A file that fails a check is reported and left out of m_.files,
// fileIndex_ and imageBytes_ alike, so the three agree about which files there are.
void ManifestReader::AddFile(const std::string& path, const std::string& unicode, const fs::path& source, Where w,
                             uint64_t size) {
    std::string p = RelativePathProblem(path);
    if (!p.empty()) {
        Error(w, "file " + Quote(path, unicode) + ": " + p);
        return;
    }
    if (path.size() > limits::Path) {
        Error(w, "file " + Quote(path, unicode) + ": the path is " + std::to_string(path.size()) +
                     " characters long; at most " + std::to_string(limits::Path) + " fit");
        return;
    }
    // The added 1 is the backslash between the install folder and the path: a folder of 7
    // characters and a path of 20 make 28. Without a valid destination the length is 0 and the
    // check is skipped.
    if (destinationLength_ && destinationLength_ + 1 + path.size() > limits::Path) {
        Error(w, "file " + Quote(path, unicode) + ": its full path in the install folder would be " +
                     std::to_string(destinationLength_ + 1 + path.size()) + " characters long; at most " +
                     std::to_string(limits::Path) + " fit");
        return;
    }
    std::string key = NameKey(path, unicode);
    // The key covers the whole relative path, so the uninstaller's name is refused only directly
    // in the install folder; a file of that name in a folder below it has another key and is
    // allowed.
    if (key == NameKeyUtf8(UninstallerFileName)) {
        Error(w, "file " + Quote(path, unicode) + ": the setup program writes its own " + UninstallerFileName + " there");
        return;
    }
    auto it = fileIndex_.find(key);
    if (it != fileIndex_.end()) {
        const ManifestFile& first = m_.files[it->second];
        Error(w, "file " + Quote(path, unicode) + " is installed twice: from '" + source.string() + "' and from '" +
                     first.source.string() + "' (line " + std::to_string(first.line) +
                     "; names differing only in case are the same file on Windows)");
        return;
    }
    // The largest size that passes here is 4294967295 bytes, the most a 32-bit field holds.
    // CheckFiles sets a tighter limit for the sum of all files.
    if (size > 0xFFFFFFFFu) {
        Error(w, "file " + Quote(path, unicode) + ": '" + source.string() + "' is 4 GiB or larger");
        return;
    }
    // The size before the push_back is the index the new file is about to get, so this line has to
    // stay ahead of it.
    fileIndex_.emplace(key, m_.files.size());
    ManifestFile f;
    f.path = path;
    f.unicodePath = unicode;
    f.source = source;
    f.line = w.line;
    f.column = w.column;
    m_.files.push_back(std::move(f));
    imageBytes_ += path.size() + 5 + size;
}

// The patterns of key: one string or a list of them; false (with the error reported) when one
// is wrong.
bool ManifestReader::ReadPatterns(const toml::table& e, const char* key, std::vector<PathPattern>* patterns,
                                  std::vector<Where>* where) {
    // No key is no error: the list stays empty, which ListTree takes for include as every file and
    // for exclude as none.
    const toml::node* n = e.get(key);
    if (!n) return true;
    std::vector<const toml::node*> items;
    if (const toml::array* a = n->as_array()) {
        for (const toml::node& item : *a) items.push_back(&item);
        // An empty include list would act just as a missing one and take in the whole folder, the
        // opposite of what it seems to say, so it is refused.
        if (items.empty()) {
            Error(At(*n), std::string(key) + ": the list is empty; leave out " + key + " instead");
            return false;
        }
    } else {
        items.push_back(n);
    }
    bool ok = true;
    // One wrong pattern does not stop the loop, so each wrong one gets its message. The pattern
    // and its place are added together, which keeps the two lists of equal length even when some
    // items were dropped.
    for (const toml::node* item : items) {
        const std::string* text = String(item, std::string(key) + " (a pattern or a list of patterns)");
        PathPattern pattern;
        std::string problem;
        if (!text) {
            ok = false;
        } else if (!PathPattern::Parse(*text, &pattern, &problem)) {
            Error(At(*item), std::string(key) + ": '" + *text + "': " + problem);
            ok = false;
        } else {
            patterns->push_back(std::move(pattern));
            where->push_back(At(*item));
        }
    }
    return ok;
}

// The files a tree or a source pattern gives, installed below `into` at their paths below the
// root, in the order of their install paths.
void ManifestReader::AddTree(const fs::path& root, const TreeFilter& filter, const TreePatternsAt& at,
                             const Into& into, Where w, const char* what) {
    // The problems do not end the method: each is an error of its own, and the files that were
    // listed are still checked. A failure of the walk does end it, because counts from half a walk
    // would report patterns as useless that match something further on.
    TreeListing listing = ListTree(root, filter);
    for (const std::string& problem : listing.problems) Error(w, std::string(what) + ": " + problem);
    if (!listing.failure.empty()) {
        Error(w, std::string(what) + ": cannot read '" + root.string() + "': " + listing.failure);
        return;
    }
    // A pattern without a hit is an error, since it most often means a misspelled name. An include
    // pattern has its hit as soon as a file matches, even if an exclude pattern then drops that
    // file.
    for (size_t i = 0; i < filter.include.size(); ++i)
        if (listing.includeHits[i] == 0)
            Error(at.include[i], std::string(what) + ": '" + filter.include[i].Text() + "' matches no file in '" +
                                     root.string() + "'");
    for (size_t i = 0; i < filter.exclude.size(); ++i)
        if (listing.excludeHits[i] == 0)
            Error(at.exclude[i], "exclude: '" + filter.exclude[i].Text() + "' leaves out nothing in '" +
                                     root.string() + "'");
    // The pointer leads into listing.files, which is not changed after the walk, so it holds until
    // the method returns.
    struct Found {
        std::string path, unicode;
        const TreeFile* file;
    };
    std::vector<Found> found;
    for (const TreeFile& f : listing.files) {
        std::string path;
        TextProblem p;
        bool standIns;
        // The message counts characters in the path below the root but shows the full path, so
        // that the file can be found on disk. The other files are still taken.
        if (!Utf8ToStandIn(f.relative, &path, &standIns, &p)) {
            Error(w, std::string(what) + ": the file name '" + f.source.string() + "': character " +
                         std::to_string(p.character) + " " + p.Describe());
            continue;
        }
        path = Slashes(path);
        // A path has one Unicode form as a whole, so it is needed as soon as either the folder or
        // the file's own path has one. With into = "Ж" and the file "a.txt", the Unicode form is
        // "Ж\a.txt" though the file name alone would need none; the other way round, Utf8Of
        // supplies the plain folder in UTF-8.
        std::string unicode = standIns || !into.unicode.empty() ? Slashes(f.relative) : std::string();
        if (!into.path.empty()) {
            if (!unicode.empty()) unicode = Utf8Of(into.path, into.unicode) + "\\" + unicode;
            path = into.path + "\\" + path;
        }
        found.push_back({path, unicode, &f});
    }
    // Only a tree without include patterns can come here, so a source pattern never does. Nothing
    // is said when the walk had problems, as those already explain an empty result.
    if (found.empty() && filter.include.empty() && listing.problems.empty())
        Warn(w, std::string(what) + ": '" + root.string() + "' holds no files" +
                    (filter.exclude.empty() ? "" : " that exclude leaves"));
    // Directory order is whatever the file system gives; the bytes of the destination paths
    // give the same order everywhere.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // The Unicode form decides where the Windows-1252 forms are equal, since std::sort may
        // leave equal elements in either order and the order of the walk would show through again.
        return a.path < b.path || (a.path == b.path && a.unicode < b.unicode);
    });
    for (const Found& f : found) AddFile(f.path, f.unicode, f.file->source, w, f.file->size);
}

// tree = "folder", with include and exclude patterns.
void ManifestReader::ReadTree(const toml::table& e, const Into& into) {
    // The caller must have made sure that the key is there, as ReadFiles does, because the result
    // of get is followed without a test.
    const toml::node& treeNode = *e.get("tree");
    Where w = At(treeNode);
    TreeFilter filter;
    TreePatternsAt at;
    bool ok = ReadPatterns(e, "include", &filter.include, &at.include);
    // The call stands before "&& ok" so that it is made even when include was wrong; the other way
    // round the errors in exclude would stay hidden until the next run.
    ok = ReadPatterns(e, "exclude", &filter.exclude, &at.exclude) && ok;
    const std::string* treeUtf8 = String(&treeNode, "tree");
    if (!treeUtf8 || !ok) return;
    fs::path root = Source(*treeUtf8);
    std::error_code ec;
    // With an error code the test does not throw: a folder that is missing or cannot be looked at
    // gives false and becomes a message.
    if (!fs::is_directory(root, ec)) {
        Error(w, "tree: '" + root.string() + "' is not a folder");
        return;
    }
    AddTree(root, filter, at, into, w, "tree");
}

// source = "folder/*.txt": the folder part up to the first name with a wildcard, and the
// pattern below it; every file it matches is installed at its path below that folder.
void ManifestReader::ReadSourcePattern(const toml::node& source, const std::string& text, const Into& into) {
    Where w = At(source);
    std::string fixed, rest = text;
    std::replace(rest.begin(), rest.end(), '\\', '/');
    for (size_t slash = rest.find('/'); slash != std::string::npos && !HasWildcard(rest.substr(0, slash));
         slash = rest.find('/')) {
        fixed += rest.substr(0, slash + 1);
        rest.erase(0, slash + 1);
    }
    TreeFilter filter;
    TreePatternsAt at;
    PathPattern pattern;
    std::string problem;
    if (!PathPattern::Parse(rest, &pattern, &problem)) {
        Error(w, "source: '" + text + "': " + problem);
        return;
    }
    // The pattern becomes the one include of a filter, so the walk, the check for no match and the
    // order of the files are those of a tree.
    filter.include.push_back(std::move(pattern));
    at.include.push_back(w);
    // A pattern without a fixed folder is matched from the manifest's own folder.
    fs::path root = fixed.empty() ? base_ : Source(fixed);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        Error(w, "source: '" + root.string() + "' is not a folder");
        return;
    }
    AddTree(root, filter, at, into, w, "source");
}

// into: a folder in the install folder, or "" for the folder itself; false (reported) when wrong.
bool ManifestReader::ReadInto(const toml::table& e, Into* into) {
    *into = Into{};
    const toml::node* i = e.get("into");
    if (!i) return true;
    const std::string* s = String(i, "into");
    if (!s || !To1252(*s, At(*i), "into", &into->path, &into->unicode)) return false;
    into->path = Slashes(into->path);
    into->unicode = Slashes(into->unicode);
    // "docs/" has become "docs\" by now and ends as "docs". The loop takes a backslash from both
    // forms each time. A value made only of slashes ends up empty and is refused below, as is an
    // empty string: the install folder itself is meant by leaving the key out.
    while (!into->path.empty() && into->path.back() == '\\') {
        into->path.pop_back();
        if (!into->unicode.empty()) into->unicode.pop_back();
    }
    std::string p = RelativePathProblem(into->path);
    if (!p.empty()) {
        Error(At(*i), "into: " + p);
        return false;
    }
    return true;
}

void ManifestReader::ReadFiles(const toml::table& top) {
    const toml::node* n = top.get("files");
    if (!n) {
        Error({0, 0}, "missing [[files]]: a product installs one file or more");
        return;
    }
    const toml::array* a = n->as_array();
    // Once this has passed, each item is known to be a table, which is what lets the loop follow
    // as_table without a test.
    if (!a || !a->is_array_of_tables()) {
        Error(At(*n), "files must be a list of tables: [[files]] with source or tree");
        return;
    }
    for (const toml::node& item : *a) {
        const toml::table& e = *item.as_table();
        Where w = At(e);
        CheckKeys(e, {"source", "path", "tree", "into", "include", "exclude"}, " in [[files]]");
        const toml::node* source = e.get("source");
        const toml::node* tree = e.get("tree");
        // The two are equal when both keys are there or neither is, and both cases are wrong. Past
        // this line exactly one of the pointers is set.
        if (bool(source) == bool(tree)) {
            Error(w, "[[files]] needs either source (one file) or tree (a folder)");
            continue;
        }
        if (tree) {
            // A key that does not belong here is an error, but the entry is read on, so that
            // mistakes in the tree itself come out in the same run.
            if (e.get("path")) Error(At(*e.get("path")), "path belongs to source; a tree uses into");
            Into into;
            if (ReadInto(e, &into)) ReadTree(e, into);
            continue;
        }
        for (const char* key : {"include", "exclude"})
            if (e.get(key)) Error(At(*e.get(key)), std::string(key) + " belongs to tree; a source names its files by a pattern of its own");
        const std::string* s = String(source, "source");
        if (!s) continue;
        // The wildcard decides the form of the entry: with one, the source is a pattern that may
        // give many files and takes into; without one, it is a single file and takes path.
        if (HasWildcard(*s)) {
            if (e.get("path")) {
                Error(At(*e.get("path")), "path names one file; a source pattern uses into");
                continue;
            }
            Into into;
            if (ReadInto(e, &into)) ReadSourcePattern(*source, *s, into);
            continue;
        }
        if (e.get("into")) Error(At(*e.get("into")), "into belongs to tree or a source pattern; a single file uses path");
        fs::path src = Source(*s);
        std::error_code ec;
        if (!fs::is_regular_file(src, ec)) {
            Error(At(*source), "source: '" + src.string() + "' is not a readable file");
            continue;
        }
        uint64_t size = fs::file_size(src, ec);
        std::string path, unicode;
        // Messages about the install path point at path where it is given and at source where the
        // name comes from there. In that second case only the last part is used:
        // "build/bin/app.exe" is installed as "app.exe" directly in the install folder.
        Where pw = At(*source);
        if (const toml::node* p = e.get("path")) {
            const std::string* ps = String(p, "path");
            pw = At(*p);
            if (!ps || !To1252(*ps, pw, "path", &path, &unicode)) continue;
        } else if (!To1252(fs::u8path(*s).filename().u8string(), pw, "source file name", &path, &unicode)) {
            continue;
        }
        AddFile(Slashes(path), Slashes(unicode), src, pw, size);
    }
}

void ManifestReader::CheckFiles() {
    // A path that is a file cannot also be a folder of another file.
    for (const ManifestFile& f : m_.files) {
        // Looks up each leading part of the path among the files: for "a\b\c.txt" first "a", then
        // "a\b". This has to wait until all entries are read, since the file that stands in the
        // way may be named after the one that needs the folder. The keys are those of NameKey, so
        // a difference in case does not hide the clash.
        std::string key = NameKey(f.path, f.unicodePath);
        for (size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1)) {
            auto it = fileIndex_.find(key.substr(0, at));
            if (it != fileIndex_.end())
                Error({f.line, f.column}, "file " + Quote(f.path, f.unicodePath) + " needs the folder " +
                                              Quote(m_.files[it->second].path, m_.files[it->second].unicodePath) +
                                              ", which is installed as a file");
        }
    }
    // Stored sizes are u32: the image must stay below 4 GiB.
    if (imageBytes_ > 0xFFFFFFFFu - 0x100000u)
        Error({0, 0}, "the product's files add up to more than the setup database can hold (4 GiB)");
    // The records are made in the order of m_.files, so index i means the same file in both lists;
    // CollectUnicodeTexts uses that index as the ordinal of a file's Unicode path.
    for (const ManifestFile& f : m_.files) {
        DatabaseContent::File file;
        file.path = f.path;
        m_.content.files.push_back(std::move(file));
    }
}

void ManifestReader::ReadShortcuts(const toml::table& top) {
    const toml::node* n = top.get("shortcuts");
    if (!n) return;
    const toml::table* t = n->as_table();
    if (!t) {
        Error(At(*n), "shortcuts must be a table: [shortcuts]");
        return;
    }
    CheckKeys(*t, {"group", "programs", "desktop", "start-menu", "startup"}, " in [shortcuts]");
    std::string group, groupUnicode;
    // One group at most, and first, so that every Programs shortcut lands in it.
    if (ReadGroup(*t, &group, &groupUnicode)) {
        // The group is a record in the list like the shortcuts, so its Unicode form is pushed as
        // well; left out, each later form would belong to the record before its own.
        m_.content.shortcuts.push_back({ShortcutGroup, group});
        shortcutUnicode_.push_back(groupUnicode);
    }
    for (const KindInfo& k : Kinds) {
        const toml::node* list = t->get(k.key);
        if (!list) continue;
        const toml::array* a = list->as_array();
        if (!a) {
            Error(At(*list), std::string(k.key) + " must be a list of installed files");
            continue;
        }
        // Only the programs list goes into the group. Its length then counts the group and the
        // backslash before it: a group of 9 characters adds 10 to the allowance for the Programs
        // folder.
        bool inGroup = k.kind == ShortcutPrograms && !group.empty();
        std::string folder = inGroup ? "group folder" : k.folder;
        size_t folderLength = limits::SpecialFolderAllowance + (inGroup ? 1 + group.size() : 0);
        // Made anew for each list, so the same link name may stand on the desktop and in the
        // Programs folder, but not twice in one of them.
        std::map<std::string, size_t> links;  // NameKey of the link name -> line
        for (const toml::node& item : *a) {
            Where w = At(item);
            std::string target, targetUnicode, link, linkUnicode;
            const toml::table* table = item.as_table();
            ShortcutDetailsEntry details;
            if (table) {
                // A shortcut of its own making: its details go behind the records. Its texts
                // are Windows-1252 throughout (the detail block has no Unicode forms).
                if (!ReadShortcutTable(*table, k.key, &target, &details)) continue;
                link = details.name + ".lnk";
            } else {
                const std::string* s = String(&item, std::string("a shortcut in ") + k.key);
                if (!s || !To1252(*s, w, k.key, &target, &targetUnicode)) continue;
                const ManifestFile* file = InstalledFile(*s);
                if (!file) {
                    Error(w, std::string(k.key) + ": the shortcut target " +
                                 Quote(Slashes(target), Slashes(targetUnicode)) + " is no installed file");
                    continue;
                }
                target = file->path;
                targetUnicode = file->unicodePath;
                link = LinkFileName(target);
                if (!targetUnicode.empty()) linkUnicode = LinkFileName(targetUnicode);
            }
            // The link's full path: the folder, a backslash and the file name with its extension.
            size_t length = folderLength + 1 + link.size();
            if (length > limits::Path) {
                Error(w, std::string(k.key) + ": the shortcut " + Quote(link, linkUnicode) + " would have a path of " +
                             std::to_string(length) + " characters (the " + k.folder + " counted as " +
                             std::to_string(limits::SpecialFolderAllowance) + "); at most " +
                             std::to_string(limits::Path) + " fit");
                continue;
            }
            // emplace leaves an entry that is already there as it was, so it->second is still the
            // line of the first shortcut when the second one is reported.
            auto [it, fresh] = links.emplace(NameKey(link, linkUnicode), w.line);
            if (!fresh) {
                Error(w, std::string(k.key) + ": the shortcut " + Quote(link, linkUnicode) + " is made twice in the " + folder +
                             " (first at line " + std::to_string(it->second) +
                             "); a shortcut is named after its target's file name unless it has a name of its own");
                continue;
            }
            if (table) {
                // The ordinal is the index that the push_back below gives the record, with the
                // group counted if there is one, so it must be taken before that. A shortcut
                // refused further up never gets here and leaves no details without a record.
                details.ordinal = uint32_t(m_.content.shortcuts.size());
                shortcutDetails_.push_back(std::move(details));
            }
            m_.content.shortcuts.push_back({k.kind, target});
            shortcutUnicode_.push_back(targetUnicode);
        }
    }
}

// group: one folder name, or a path of them below the Programs folder ('Example Soft\Llama Kit').
bool ManifestReader::ReadGroup(const toml::table& shortcuts, std::string* group, std::string* unicode) {
    // A missing group gives false without an error, and the Programs shortcuts then go straight
    // into the Programs folder. The place is looked up afterwards, as the key is known to be there
    // once Text has succeeded.
    if (!Text(shortcuts, "group", false, false, group, nullptr, unicode)) return false;
    Where w = At(*shortcuts.get("group"));
    *group = Slashes(*group);
    *unicode = Slashes(*unicode);
    // NameProblem is asked about an empty group only for its wording, which fits behind the "but"
    // of the message below.
    std::string p = group->empty() ? NameProblem(*group) : RelativePathProblem(*group);
    // The backslash after the group is counted too, as no link could be placed in the folder
    // without it.
    size_t length = limits::SpecialFolderAllowance + 1 + group->size() + 1;
    if (!p.empty()) {
        Error(w, "group: a group is a folder name, or folder names with backslashes between them, but " + p);
    } else if (length > limits::Path) {
        Error(w, "group: the group folder's path would be " + std::to_string(length) +
                     " characters long (the Programs folder counted as " +
                     std::to_string(limits::SpecialFolderAllowance) + "); at most " + std::to_string(limits::Path) +
                     " fit");
    }
    return p.empty() && length <= limits::Path;
}

// A shortcut given as a table: its target and what it has besides. The working folder is the
// target's folder unless it says otherwise; the icon is the target's unless it names a file.
bool ManifestReader::ReadShortcutTable(const toml::table& t, const char* list, std::string* target,
                                       ShortcutDetailsEntry* details) {
    const std::string in = std::string(" in a shortcut of ") + list;
    CheckKeys(t, {"target", "name", "arguments", "working-folder", "icon", "icon-index", "description"}, in);
    // The count is compared at the end instead of keeping a flag, so a failed check anywhere in
    // the method, including those made inside Text, turns the result to false while the checks
    // after it still run.
    int before = errors_;
    // An installed file, by its installed path.
    auto installed = [&](const char* key, std::string* path) {
        // Text gets no Unicode form here, so a path that Windows-1252 cannot hold is reported as
        // an error by To1252. When the key is absent *path stays empty, which the default for the
        // icon relies on further down.
        Where w;
        if (!Text(t, key, false, false, path, &w)) return;
        const ManifestFile* file = InstalledFile(t.get(key)->as_string()->get());
        if (!file)
            Error(w, std::string(key) + ": " + Quote(Slashes(*path)) + " is no installed file");
        else
            *path = file->path;
    };
    if (!t.get("target")) Error(At(t), "missing key 'target'" + in);
    installed("target", target);
    installed("icon", &details->iconFile);

    Where w;
    // The name starts as the target's file name, "app" for "bin\app.exe", and a name in the table
    // then replaces it. The four characters cut off are the extension that LinkFileName adds to
    // whatever it returns, so the subtraction cannot wrap, even for an empty target.
    details->name = LinkFileName(*target);
    details->name.erase(details->name.size() - 4);  // ".lnk"
    if (Text(t, "name", false, false, &details->name, &w)) {
        std::string p = NameProblem(details->name);
        if (!p.empty()) Error(w, "name: a shortcut's name is one file name (without .lnk), but " + p);
    }
    const std::pair<const char*, std::string*> texts[] = {{"arguments", &details->arguments},
                                                          {"description", &details->description}};
    // The token is refused in these texts rather than ignored, because it would otherwise appear
    // in the finished shortcut just as typed.
    for (const auto& [key, text] : texts) {
        if (!Text(t, key, false, false, text, &w)) continue;
        if (text->size() > ShortcutTextLimit)
            Error(w, std::string(key) + ": the text is " + std::to_string(text->size()) + " characters long; at most " +
                         std::to_string(ShortcutTextLimit) + " fit");
        if (Contains(*text, SetupPathToken))
            Error(w, std::string(key) + ": <SetupPath> is not replaced here; a shortcut starts in its working "
                                        "folder, so a path relative to it needs no install folder");
    }
    // The working folder: "" for the install folder itself, else a folder of installed files.
    size_t slash = target->rfind('\\');
    // The default is the folder part of the target: "bin" for "bin\app.exe", and "" for a file
    // directly in the install folder.
    details->workingFolder = slash == std::string::npos ? "" : target->substr(0, slash);
    if (Text(t, "working-folder", false, false, &details->workingFolder, &w)) {
        std::string& folder = details->workingFolder;
        folder = Slashes(folder);
        while (!folder.empty() && folder.back() == '\\') folder.pop_back();
        // lower_bound gives the first key not below the prefix, so if any file lies in the folder,
        // that key begins with the prefix and one comparison is enough. The backslash at the end
        // of the prefix keeps "bin" from being found through a file in "binary".
        std::string prefix = NameKey(folder, "") + "\\";
        auto below = fileIndex_.lower_bound(prefix);
        bool holdsFiles = folder.empty() || (below != fileIndex_.end() && below->first.compare(0, prefix.size(), prefix) == 0);
        std::string p = folder.empty() ? "" : RelativePathProblem(folder);
        if (!p.empty())
            Error(w, "working-folder: " + p);
        else if (!holdsFiles)
            Error(w, "working-folder: " + Quote(folder) + " is no folder of the installed files ('' is the install folder)");
        else if (destinationLength_ && destinationLength_ + 1 + folder.size() > limits::Path)
            Error(w, "working-folder: the folder's path would be " + std::to_string(destinationLength_ + 1 + folder.size()) +
                         " characters long; at most " + std::to_string(limits::Path) + " fit");
    }
    if (const toml::node* index = t.get("icon-index")) {
        const auto* number = index->as_integer();
        // TOML integers have 64 bits and the field has 32, so the range is checked before the
        // cast. Negative values inside the range are let through.
        if (!number || number->get() < INT32_MIN || number->get() > INT32_MAX)
            Error(At(*index), "icon-index must be an integer (the icon's place in its file, from 0)");
        else
            details->iconIndex = int32_t(number->get());
    }
    // Comes after the checks, so an icon that was named but not found has been reported and keeps
    // its text, and only a shortcut without the key falls back on its target.
    if (details->iconFile.empty()) details->iconFile = *target;
    return errors_ == before;
}

void ManifestReader::CheckSubstitution(const std::string& text, Where w, const std::string& what) {
    // Checks a text in which the installer puts the install folder for the token. Errors go only
    // to errors_, as nothing is returned: a caller that keeps its own ok flag does not see them
    // there, but Read still fails.
    size_t tokens = CountToken(text);
    if (tokens > 1) {
        Error(w, what + ": only the first <SetupPath> is replaced by the install folder");
        return;
    }
    // The token's length goes out and that of the install folder comes in: with "C:\Demo", 7
    // characters, a text of the token and "\app.exe" comes to 15. Without a valid destination the
    // subtraction would wrap, but the result is not used then, because the test below asks for
    // destinationLength_ first.
    size_t length = text.size() + (tokens ? destinationLength_ - SetupPathTokenLength : 0);
    if (destinationLength_ && length > limits::Path)
        Error(w, what + " would be " + std::to_string(length) + " characters long" +
                     (tokens ? " with the install folder in it" : "") + "; at most " +
                     std::to_string(limits::Path) + " fit");
}

// run: an installed file that the finished page offers to start, by its installed path.
void ManifestReader::ReadRun(const toml::table& top) {
    std::string target, unicode;
    Where w;
    if (!Text(top, "run", false, false, &target, &w, &unicode)) return;
    const ManifestFile* file = InstalledFile(top.get("run")->as_string()->get());
    if (!file) {
        Error(w, "run: " + Quote(Slashes(target), Slashes(unicode)) + " is no installed file");
        return;
    }
    // The path comes from the file's entry, so the run target is spelled exactly as the file is
    // installed, whatever case or slashes the manifest used here.
    m_.content.runTarget = file->path;
    runUnicode_ = file->unicodePath;
}

const ManifestFile* ManifestReader::InstalledFile(const std::string& utf8) const {
    // The key is built just as NameKey builds that of a file, from the UTF-8 text with
    // backslashes, so "BIN/app.exe" finds "bin\app.exe". The pointer leads into m_.files and would
    // dangle after another push_back, so callers belong behind ReadFiles in Read.
    auto file = fileIndex_.find(NameKeyUtf8(Slashes(utf8)));
    return file == fileIndex_.end() ? nullptr : &m_.files[file->second];
}

void ManifestReader::ReadRegistry(const toml::table& top) {
    const toml::node* n = top.get("registry");
    if (!n) return;
    const toml::array* a = n->as_array();
    if (!a || !a->is_array_of_tables()) {
        Error(At(*n), "registry must be a list of tables: [[registry]]");
        return;
    }
    for (const toml::node& item : *a) {
        const toml::table& e = *item.as_table();
        Where w = At(e);
        CheckKeys(e, {"root", "key", "name", "type", "data"}, " in [[registry]]");
        DatabaseContent::Registry rec{};
        RegistryUnicode unicode;
        // Each part is checked even when an earlier one failed, so that every error is reported.
        bool ok = ReadRootKey(e, w, &rec);
        ok = ReadKeyPath(e, w, &rec, &unicode.key) && ok;
        ok = ReadValue(e, w, &rec, &unicode) && ok;
        // Both lists grow together or not at all, which keeps a record and its Unicode forms at
        // the same index.
        if (ok) {
            m_.content.registry.push_back(std::move(rec));
            registryUnicode_.push_back(std::move(unicode));
        }
    }
}

bool ManifestReader::ReadRootKey(const toml::table& e, Where w, DatabaseContent::Registry* rec) {
    const toml::node* rootNode = Need(e, w, "root", " in [[registry]]");
    const std::string* root = String(rootNode, "root");
    if (!root) return false;
    // Zero serves as "not found" until the loop sets a value. The value is worked out from the
    // position in RootKeyNames, so the order of that table has to follow the numbers of the root
    // keys; an entry put in between would shift those behind it.
    rec->rootKey = 0;
    for (size_t i = 0; i < RootKeyCount; ++i)
        if (SameNoCase(*root, RootKeyNames[i].shortName) || SameNoCase(*root, RootKeyNames[i].longName))
            rec->rootKey = RootKeyFirst + uint32_t(i);
    if (rec->rootKey == RootKeyLocalMachine && placement_.scope == ScopeUser) {
        Error(At(*rootNode), "root: a per-user product (scope = \"user\") writes nothing under HKLM: it is "
                             "installed without an administrator's rights");
        return false;
    }
    if (rec->rootKey) return true;
    std::string roots;
    for (const RootKeyName& r : RootKeyNames) roots += std::string(roots.empty() ? "" : ", ") + r.shortName;
    Error(At(*rootNode), "root: unknown root key '" + *root + "' (known: " + roots +
                             ", or their full names such as HKEY_CURRENT_USER)");
    return false;
}

bool ManifestReader::ReadKeyPath(const toml::table& e, Where w, DatabaseContent::Registry* rec, std::string* unicode) {
    // Need reports a missing key and String stays silent on its null, so the test below covers a
    // key that is missing, one that is no string, one that cannot be converted and one with
    // control characters.
    const toml::node* keyNode = Need(e, w, "key", " in [[registry]]");
    const std::string* key = String(keyNode, "key");
    if (!key || !To1252(*key, At(*keyNode), "key", &rec->keyPath, unicode) ||
        !SingleLine(rec->keyPath, At(*keyNode), "key"))
        return false;
    Where kw = At(*keyNode);
    const std::string& path = rec->keyPath;
    if (path.empty() || path[0] == '\\' || path.back() == '\\' || Contains(path, "\\\\")) {
        Error(kw, "key: a key path is one or more names separated by single backslashes, as Software\\Demo is");
        return false;
    }
    if (Contains(path, SetupPathToken)) {
        Error(kw, "key: <SetupPath> is not replaced in key paths, only in value names and data");
        return false;
    }
    // The limit holds for each name and not for the whole path. The check above has ruled out
    // empty parts, so each part is a real key name.
    for (const std::string& part : SplitPath(path))
        if (part.size() > limits::KeyName) {
            Error(kw, "key: a key name is " + std::to_string(part.size()) + " characters long; at most " +
                          std::to_string(limits::KeyName) + " are allowed");
            return false;
        }
    return true;
}

bool ManifestReader::ReadValue(const toml::table& e, Where w, DatabaseContent::Registry* rec, RegistryUnicode* unicode) {
    bool ok = true;
    const toml::node* nameNode = e.get("name");
    const toml::node* dataNode = e.get("data");
    // A name that fails does not end the method: the data is still looked at, and ok carries the
    // failure to the end.
    if (nameNode) {
        const std::string* name = String(nameNode, "name");
        Where nw = At(*nameNode);
        if (name && To1252(*name, nw, "name", &rec->valueName, &unicode->name) &&
            SingleLine(rec->valueName, nw, "name")) {
            if (rec->valueName.empty()) {
                Error(nw, "name: a value name is not empty; leave out name to set the key's default value");
                ok = false;
            } else {
                CheckSubstitution(rec->valueName, nw, "name");
            }
        } else {
            ok = false;
        }
        if (!dataNode) {
            Error(w, "[[registry]] with a name needs data (data = \"\" sets an empty value)");
            ok = false;
        }
    }
    // The keys present choose the form: name and data make a named value, data alone sets the
    // key's default value, and neither only creates the key. A name without data has already set
    // ok to false above.
    rec->form = nameNode ? ValueNamed : dataNode ? ValueDefault : ValueKeyOnly;
    if (const toml::node* typeNode = e.get("type")) {
        // ReadTypedData is called before ok is looked at, so a wrong name does not hide an error
        // in the data.
        if (dataNode) return ReadTypedData(*typeNode, *dataNode, rec, unicode) && ok;
        Error(At(*typeNode), "type: a typed value needs data");
        return false;
    }
    if (dataNode) {
        const std::string* data = String(dataNode, "data");
        if (data && To1252(*data, At(*dataNode), "data", &rec->valueData, &unicode->data))
            CheckSubstitution(rec->valueData, At(*dataNode), "data");
        else
            ok = false;
    }
    return ok;
}

// ---- typed registry values

namespace {

// A value type that the manifest may name, with the words for the data it takes. The type's own
// name comes from ValueTypeName, so it is not repeated here.
struct TypeName {
    uint8_t type;
    const char* data;  // what data must be, in messages
};
// Both the look-up of a type and the list of known ones in the error message run over this table.
// A type added here also needs a case in the switch of ReadTypedData, or its data is always
// refused.
constexpr TypeName TypeNames[] = {
    {ValueText, "a string"},
    {ValueExpandText, "a string"},
    {ValueTextList, "a list of strings"},
    {ValueDword, "an integer from 0 to 4294967295"},
    {ValueQword, "an integer from 0 to 9223372036854775807"},
    {ValueBinary, "a string of hexadecimal byte pairs, such as \"00 ff 1a\""},
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Setting the 0x20 bit turns a capital letter into its small one, 'F' (0x46) into 'f' (0x66),
    // so one range covers both and gives 15.
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "00 ff 1a", "00ff1a" or "00,ff,1a": byte pairs, with blanks or commas between them.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* bytes) {
    // A text without any pair, even an empty one, is accepted and gives no bytes. After a false
    // some bytes may already have been added, so the caller must not use them.
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == ',') {
            ++i;
            continue;
        }
        // The two digits of a byte must touch: "0 0" fails because a blank follows the first
        // digit. The length is tested first, so a single digit at the end is refused without
        // reading past the text.
        if (i + 1 >= text.size() || HexDigit(text[i]) < 0 || HexDigit(text[i + 1]) < 0) return false;
        // The first digit is the high half: "1a" gives 1 << 4 | 10, which is 26.
        bytes->push_back(uint8_t(HexDigit(text[i]) << 4 | HexDigit(text[i + 1])));
        i += 2;
    }
    return true;
}

}  // namespace

// data as its type asks: the record keeps the text of a string type, the block the bytes of
// the others (and the type of every one but a plain string).
bool ManifestReader::ReadTypedData(const toml::node& typeNode, const toml::node& dataNode,
                                   DatabaseContent::Registry* rec, RegistryUnicode* unicode) {
    const std::string* typeText = String(&typeNode, "type");
    if (!typeText) return false;
    const TypeName* type = nullptr;
    for (const TypeName& t : TypeNames)
        if (SameNoCase(*typeText, ValueTypeName(t.type))) type = &t;
    if (!type) {
        std::string names;
        for (const TypeName& t : TypeNames) names += std::string(names.empty() ? "" : ", ") + ValueTypeName(t.type);
        Error(At(typeNode), "type: unknown value type '" + *typeText + "' (known: " + names + ")");
        return false;
    }
    Where dw = At(dataNode);
    std::string wrongData = std::string("data: type ") + ValueTypeName(type->type) + " takes " + type->data;
    TypedValueEntry entry;
    // The record is pushed by ReadRegistry only after this method returns, so the present size is
    // the index it will have. ReadIdentity adds its records behind these and does not shift them.
    // If another part of the record fails, the entry stays without its record, but then an error
    // has been counted and Read gives no manifest.
    entry.ordinal = uint32_t(m_.content.registry.size());
    entry.type = type->type;
    // A case that breaks off leads to the general message about what the type takes; a case that
    // has already reported something more exact returns false itself, so each mistake gives one
    // error.
    switch (type->type) {
    case ValueText:
    case ValueExpandText: {
        const auto* text = dataNode.as_string();
        if (!text) break;
        if (!To1252(text->get(), dw, "data", &rec->valueData, &unicode->data)) return false;
        CheckSubstitution(rec->valueData, dw, "data");
        // A plain string needs no entry, since the record says all there is. An expandable one
        // adds an entry for its type, with no bytes, as its text stays in the record.
        if (type->type == ValueExpandText) typedValues_.push_back(entry);
        return true;
    }
    case ValueTextList: {
        const auto* list = dataNode.as_array();
        if (!list) break;
        // The strings are laid end to end, each with a zero byte behind it, and one more zero
        // closes the list: "a" and "bc" give 61 00 62 63 00 00. An empty list gives the closing
        // zero alone. No Unicode form is passed to To1252, so each string must fit Windows-1252.
        for (const toml::node& item : *list) {
            std::string text;
            const std::string* s = String(&item, "a multi_sz string");
            if (!s || !To1252(*s, At(item), "data", &text)) return false;
            if (text.empty() || text.find('\0') != std::string::npos) {
                Error(At(item), "data: a multi_sz string is not empty and holds no zero character "
                                "(either would end the list)");
                return false;
            }
            CheckSubstitution(text, At(item), "data");
            entry.data.insert(entry.data.end(), text.begin(), text.end());
            entry.data.push_back(0);
        }
        entry.data.push_back(0);
        typedValues_.push_back(entry);
        return true;
    }
    case ValueDword:
    case ValueQword: {
        const auto* number = dataNode.as_integer();
        if (!number) break;
        int64_t n = number->get();
        // TOML integers are signed with 64 bits, which is why the largest qword is
        // 9223372036854775807 and not twice that. Negative numbers are refused for both types.
        if (n < 0 || (type->type == ValueDword && n > int64_t(0xFFFFFFFFu))) break;
        // The low byte goes first: 258 as a dword gives 02 01 00 00, and a qword gets eight bytes
        // in the same way.
        for (int i = 0; i < (type->type == ValueDword ? 4 : 8); ++i) entry.data.push_back(uint8_t(uint64_t(n) >> (8 * i)));
        typedValues_.push_back(entry);
        return true;
    }
    case ValueBinary: {
        const auto* text = dataNode.as_string();
        if (!text || !ParseHexBytes(text->get(), &entry.data)) break;
        if (entry.data.size() > TypedValueLimit) {
            Error(dw, "data: a binary value holds at most " + std::to_string(TypedValueLimit) + " bytes");
            return false;
        }
        typedValues_.push_back(entry);
        return true;
    }
    }
    Error(dw, wrongData);
    return false;
}

// ---- the brand and the version resource (tools/tarvex/brand.h)

bool ManifestReader::BrandFile(const toml::table& brand, const char* key, fs::path* out) {
    // A missing key gives false without a message and leaves *out as it was, so a brand without a
    // splash or an icon is no error. The file is only tested here, not read.
    const toml::node* n = brand.get(key);
    const std::string* s = String(n, std::string("brand ") + key);
    if (!s) return false;
    fs::path path = Source(*s);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        Error(At(*n), std::string("brand ") + key + ": cannot read '" + path.string() + "'");
        return false;
    }
    *out = path;
    return true;
}

void ManifestReader::ReadBrand(const toml::table& top) {
    BrandSpec& b = m_.brand;
    Where w;
    if (Text(top, "version", false, false, &b.version, &w)) {
        uint16_t numbers[4];
        // The numbers are only parsed to see whether the version is well formed; the text is what
        // the brand and the content carry on.
        if (!ParseVersionNumbers(b.version, numbers))
            Error(w, "version: '" + b.version + "' is not 1 to 4 numbers from 0 to 65535 with dots between them, "
                     "such as \"1.2.0\"");
    }
    Where publisherAt, copyrightAt;
    std::string copyright, copyrightUnicode;
    Text(top, "publisher", false, false, &publisher_, &publisherAt, &publisherUnicode_);
    b.publisher = Utf8Of(publisher_, publisherUnicode_);
    if (Text(top, "copyright", false, false, &copyright, &copyrightAt, &copyrightUnicode) && b.version.empty())
        Warn(copyrightAt, "copyright: it is shown only in the version resource, which needs 'version'");
    b.copyright = Utf8Of(copyright, copyrightUnicode);
    m_.productUtf8 = Utf8Of(m_.content.productName, productUnicode_);
    m_.titleUtf8 = Utf8Of(m_.content.windowTitle, titleUnicode_);
    // Every text of the version resource fits its 16-bit node (the product name is shorter still).
    if (!b.version.empty()) {
        const toml::node* title = top.get("title");
        // A title made from the product name has no place in the manifest, so it gets an empty
        // Where. The lengths are those of the Windows-1252 forms.
        const std::tuple<const char*, const std::string*, Where> texts[] = {
            {"title", &m_.content.windowTitle, title ? At(*title) : Where{}},
            {"publisher", &publisher_, publisherAt},
            {"copyright", &copyright, copyrightAt}};
        for (const auto& [key, text, at] : texts)
            if (text->size() > VersionTextLimit)
                Error(at, std::string(key) + ": the text is " + std::to_string(text->size()) +
                              " characters long; the version resource holds at most " +
                              std::to_string(VersionTextLimit));
    }
    const toml::node* n = top.get("brand");
    if (!n) return;
    const toml::table* brand = n->as_table();
    if (!brand) {
        Error(At(*n), "brand must be a table ([brand])");
        return;
    }
    CheckKeys(*brand, {"splash", "icon", "text"}, " in [brand]");
    // The results are not needed: a wrong file has been reported, and a missing one leaves its
    // path empty.
    BrandFile(*brand, "splash", &b.splash);
    BrandFile(*brand, "icon", &b.icon);
    // Windows-1252 only: setup.exe's wizard is an ANSI dialog, which shows its controls' texts
    // through the system's code page.
    std::string text;
    if (Text(*brand, "text", false, false, &text, &w)) {
        b.hasText = true;
        b.text = Cp1252ToUtf8(text);
        if (text.empty() || text.size() > BrandTextLimit)
            Error(w, "brand text: it must be 1 to " + std::to_string(BrandTextLimit) + " characters long");
    }
}

// The product's identity in its removal entry: REG_SZ records under HKLM's removal key, which
// the install run writes and logs like any other record, and the version (with the downgrade
// rule) behind the run target for setup.exe itself.
void ManifestReader::ReadIdentity(const toml::table& top) {
    DatabaseContent& c = m_.content;
    // Takes the version that ReadBrand has read, so this method must stay behind it. It also needs
    // ReadShortcuts for the icon below.
    c.version = m_.brand.version;
    if (const toml::node* n = top.get("allow-downgrade")) {
        if (const auto* b = n->as_boolean()) {
            // The key states the permission and the content the refusal, so the value is turned
            // round: allow-downgrade = false sets refuseDowngrade.
            c.refuseDowngrade = !b->get();
            if (c.refuseDowngrade && c.version.empty())
                Warn(At(*n), "allow-downgrade: without 'version' there is no version to compare, so "
                             "nothing is refused");
        } else {
            Error(At(*n), "allow-downgrade must be true or false");
        }
    }
    std::string url, helpUrl, contact, icon;
    std::string urlUnicode, helpUrlUnicode, contactUnicode, iconUnicode;
    Where w;
    const std::tuple<const char*, std::string*, std::string*> texts[] = {
        {"url", &url, &urlUnicode}, {"help-url", &helpUrl, &helpUrlUnicode}, {"contact", &contact, &contactUnicode}};
    for (const auto& [key, text, unicode] : texts)
        if (Text(top, key, false, false, text, &w, unicode)) CheckSubstitution(*text, w, key);
    if (const toml::node* n = top.get("publisher")) CheckSubstitution(publisher_, At(*n), "publisher");
    // The icon: an installed file by its installed path, else the first shortcut's target.
    if (Text(top, "icon", false, false, &icon, &w, &iconUnicode)) {
        const ManifestFile* file = InstalledFile(top.get("icon")->as_string()->get());
        if (!file) {
            Error(w, "icon: " + Quote(Slashes(icon), Slashes(iconUnicode)) + " is no installed file");
            icon.clear();
        } else {
            icon = file->path;
            iconUnicode = file->unicodePath;
        }
    } else {
        // The group is a record without a target and is passed over. The same index picks the
        // Unicode form, as the two lists run in step.
        for (size_t i = 0; i < c.shortcuts.size(); ++i)
            if (c.shortcuts[i].kind != ShortcutGroup) {
                icon = c.shortcuts[i].text;
                iconUnicode = shortcutUnicode_[i];
                break;
            }
    }
    // Only a manifest that names something of the product's identity writes the entry's
    // records: one without keeps the image it had. Without a name the key would be the shared
    // Uninstall key itself.
    bool named = false;
    // An icon taken from a shortcut does not count here, only keys that the manifest itself has.
    // An error in one of these keys does not matter to the test, as it asks only whether the key
    // is there.
    for (const char* k : {"version", "publisher", "url", "help-url", "contact", "icon"}) named = named || top.get(k);
    if (!named || c.productName.empty()) return;
    std::string key = std::string(RemovalKeyPrefix) + c.productName;
    // A per-user product's removal entry is the user's own; one that offers either scope writes
    // them under HKLM, and setup.exe moves them with the entry when it installs for one user.
    const uint32_t root = placement_.scope == ScopeUser ? RootKeyFirst + 1 : RootKeyLocalMachine;
    std::string keyUnicode = productUnicode_.empty() ? std::string() : std::string(RemovalKeyPrefix) + productUnicode_;
    // The icon is stored with the token in front, such as <SetupPath>\bin\app.exe, because the
    // install folder is not known until the product is installed.
    std::string iconPath = icon.empty() ? "" : std::string(SetupPathToken) + "\\" + icon;
    std::string iconPathUnicode = iconUnicode.empty() ? "" : std::string(SetupPathToken) + "\\" + iconUnicode;
    const std::tuple<const char*, std::string, std::string> values[] = {
        {"DisplayVersion", c.version, ""},
        {"Publisher", publisher_, publisherUnicode_},
        {"URLInfoAbout", url, urlUnicode},
        {"HelpLink", helpUrl, helpUrlUnicode},
        {"Contact", contact, contactUnicode},
        {"DisplayIcon", iconPath, iconPathUnicode},
    };
    // A text that is empty writes no record, so a manifest with only a version and no shortcuts
    // gets DisplayVersion alone. The Unicode forms are pushed beside each record, as in
    // ReadRegistry.
    for (const auto& [name, data, dataUnicode] : values)
        if (!data.empty()) {
            c.registry.push_back({root, key, ValueNamed, std::string(name), data});
            registryUnicode_.push_back({keyUnicode, "", dataUnicode});
        }
}

// Gathers the Unicode forms that the other methods left behind into one block, each with the kind
// of text and its index among the records of that kind. It has to run after the last method that
// adds a file, shortcut or registry record, which is ReadIdentity, or later records would lack
// their forms.
void ManifestReader::CollectUnicodeTexts() {
    std::vector<UnicodeEntry> out;
    auto add = [&](UnicodeItem item, size_t ordinal, const std::string& text) {
        if (!text.empty()) out.push_back({item, uint32_t(ordinal), text});
    };
    add(UnicodeWindowTitle, 0, titleUnicode_);
    add(UnicodeProductName, 0, productUnicode_);
    add(UnicodeWelcomeText, 0, welcomeUnicode_);
    add(UnicodeLicenceText, 0, licenceUnicode_);
    add(UnicodeDestinationPath, 0, destinationUnicode_);
    for (size_t i = 0; i < m_.files.size(); ++i) add(UnicodeFilePath, i, m_.files[i].unicodePath);
    for (size_t i = 0; i < shortcutUnicode_.size(); ++i) add(UnicodeShortcutText, i, shortcutUnicode_[i]);
    for (size_t i = 0; i < registryUnicode_.size(); ++i) {
        add(UnicodeKeyPath, i, registryUnicode_[i].key);
        add(UnicodeValueName, i, registryUnicode_[i].name);
        add(UnicodeValueData, i, registryUnicode_[i].data);
    }
    add(UnicodeFinishText, 0, finishUnicode_);
    add(UnicodeRunTarget, 0, runUnicode_);
    // Without such texts the content stays as it was: the same image as before.
    if (out.empty()) return;
    m_.content.extensions[DatabaseUnicode] = WriteUnicodeBlock(std::move(out));
    Warn({0, 0}, "the product has texts or names without a Windows-1252 form: the setup file carries them in "
                 "Unicode, and the setup program of this version refuses to run it rather than write them in "
                 "another form");
}

// arch and scope: the placement block, only when either key is there (a manifest without them
// builds the image it always did).
void ManifestReader::ReadPlacement(const toml::table& top) {
    // Runs before the other Read methods, since ReadDestination, ReadRootKey and ReadIdentity all
    // ask for the scope. "x86" is accepted but sets nothing, because the architecture then keeps
    // its default.
    const toml::node* archNode = top.get("arch");
    const toml::node* scopeNode = top.get("scope");
    if (!archNode && !scopeNode) return;
    if (archNode) {
        const std::string* arch = String(archNode, "arch");
        if (arch && *arch == "x64") placement_.arch = ArchX64;
        else if (arch && *arch != "x86") Error(At(*archNode), "arch: unknown architecture '" + *arch + "' (known: x86, x64)");
    }
    if (scopeNode) {
        const std::string* scope = String(scopeNode, "scope");
        if (scope && *scope == "machine") placement_.scope = ScopeMachine;
        else if (scope && *scope == "user") placement_.scope = ScopeUser;
        else if (scope && *scope == "either") placement_.scope = ScopeEither;
        else if (scope)
            Error(At(*scopeNode), "scope: unknown scope '" + *scope + "' (known: machine, user, either)");
    }
    // The block holds both values even if the manifest gave only one key; the other goes in with
    // its default.
    m_.content.extensions[DatabasePlacement] = {placement_.arch, placement_.scope};
    m_.brand.executionLevel = ExecutionLevelForScope(placement_.scope);
}

// Each override replaces its key's value (or adds the key) as a string read from "--set", so
// that every check of the key applies to it and its messages name the command line.
void ManifestReader::ApplyOverrides(const std::vector<ManifestOverride>& overrides, toml::table* top) {
    const std::vector<std::string>& keys = TextKeys();
    for (const ManifestOverride& o : overrides) {
        // Only text keys can be set, because the value is always put in as a string: for a key
        // such as restart, which wants a boolean, it would be of the wrong type.
        if (std::find(keys.begin(), keys.end(), o.key) == keys.end()) {
            std::string list;
            for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
            Error({0, 0, true}, "'" + o.key + "' is not a top-level text key of the manifest (text keys: " + list + ")");
            continue;
        }
        try {
            // A one-line document is parsed instead of building a node by hand, so that the node
            // gets the source name At looks for. Both sides are quoted, so version=1.10 arrives as
            // the string "1.10" and not as the number 1.1. When a key is given twice, the later
            // value replaces the earlier one.
            toml::table one = toml::parse(TomlString(o.key) + " = " + TomlString(o.value), std::string(CommandLineSource));
            top->insert_or_assign(o.key, std::move(*one.get(o.key)));
        } catch (const toml::parse_error& e) {
            Error(At(e.source()), o.key + ": " + std::string(e.description()));
        }
    }
}

bool ManifestReader::Read(const std::string& text, const std::vector<ManifestOverride>& overrides) {
    // Syntax errors end the run at once, since there is no table to read. From there on the
    // methods run to the end whatever they find.
    toml::table top;
    try {
        top = toml::parse(text, name_);
    } catch (const toml::parse_error& e) {
        Error(At(e.source()), std::string(e.description()));
        return false;
    }
    // Comes before the first look at the table, so that a required key may be left out of the
    // manifest and given on the command line instead.
    ApplyOverrides(overrides, &top);
    CheckKeys(top, {"title", "product", "welcome", "licence-file", "finish", "restart", "systems",
                    "destination", "files", "shortcuts", "registry", "brand", "version", "publisher", "copyright", "run",
                    "url", "help-url", "contact", "icon", "allow-downgrade", "arch", "scope", "languages", "text"},
              "");
    ReadPlacement(top);
    ReadHeader(top);
    ReadLicence(top);
    // This function writes its diagnostics straight into the list and not through Report, so its
    // result has to be added to errors_ here for its errors to make the run fail.
    errors_ += ReadProductLanguages(top, name_, base_, &m_.content, &diags_);
    m_.brand.shellDialogFont = m_.content.extensions.count(DatabaseLanguages) != 0;
    ReadSystems(top);
    ReadDestination(top);
    ReadFiles(top);
    CheckFiles();
    ReadShortcuts(top);
    ReadRun(top);
    ReadRegistry(top);
    ReadBrand(top);
    ReadIdentity(top);
    CollectUnicodeTexts();
    // Reached without errors when a tree turned out empty, which by itself is only a warning. With
    // other errors the message is left out, as the files may be missing because of them.
    if (errors_ == 0 && m_.content.files.empty()) Error({0, 0}, "the product installs no files");
    // Only a manifest that uses them has the blocks: one without builds the image it had.
    if (!shortcutDetails_.empty()) m_.content.extensions[DatabaseShortcutDetails] = WriteShortcutDetails(shortcutDetails_);
    if (!typedValues_.empty()) m_.content.extensions[DatabaseValueTypes] = WriteValueTypes(typedValues_);
    // The last check looks at the content as a whole and needs it complete, so it follows the
    // blocks above. It runs only on a manifest without errors, where a message from it points to
    // something the checks above did not see.
    if (errors_ == 0) {
        std::string problem = DatabaseContentProblem(m_.content);
        if (!problem.empty()) Error({0, 0}, problem);
    }
    return errors_ == 0;
}

}  // namespace

std::string Diagnostic::Text() const {
    std::string s = file;
    if (line) s += ":" + std::to_string(line) + ":" + std::to_string(column);
    return s + (warning ? ": warning: " : ": error: ") + message;
}

bool ParseOverride(const std::string& text, ManifestOverride* override, std::string* problem) {
    // The first equals sign divides the text, so a value may hold more of them: title=a=b sets
    // title to "a=b". An empty value, as in "contact=", is accepted, an empty key is not. On
    // failure *override is left alone.
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        *problem = "--set takes KEY=VALUE, such as version=1.2.3";
        return false;
    }
    override->key = text.substr(0, equals);
    override->value = text.substr(equals + 1);
    return true;
}

const std::vector<std::string>& TextKeys() {
    // Built on the first call and kept until the program ends, so the reference may be held. Each
    // key here must also be known to the CheckKeys call in Read, or an override would pass and
    // then be reported as an unknown key.
    static const std::vector<std::string> keys = {"title", "product", "welcome", "licence-file", "finish",
                                                  "version", "publisher", "copyright", "run", "url",
                                                  "help-url", "contact", "icon"};
    return keys;
}

std::string TomlString(const std::string& utf8) {
    std::string out = "\"";
    for (char ch : utf8) {
        uint8_t b = uint8_t(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(b));
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string LinkFileName(const std::string& target) {
    // The folder goes first, so that a dot in a folder's name is not taken for the start of an
    // extension: "v1.2\tool" gives "tool.lnk". Only the last extension is dropped, so "app.v2.exe"
    // gives "app.v2.lnk". It works on both forms of a path.
    size_t slash = target.rfind('\\');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".lnk";
}

namespace {

// The error itself says only how many there were, "1 error" or "3 errors"; what they are stands in
// the diagnostics. Each comparison adds 1 for an error and 0 for a warning.
ToolError ManifestErrors(const std::vector<Diagnostic>& diagnostics) {
    size_t errors = 0;
    for (const Diagnostic& d : diagnostics) errors += !d.warning;
    return {ErrorKind::BadManifest, std::to_string(errors) + (errors == 1 ? " error" : " errors")};
}

}  // namespace

Expected<Manifest> ParseManifest(const std::string& text, const std::string& displayName, const fs::path& baseDir,
                                 std::vector<Diagnostic>* diagnostics, const std::vector<ManifestOverride>& overrides) {
    Manifest manifest;
    // The diagnostics are gathered in a list of their own, so that the count in the returned error
    // leaves out what the caller's list held before. They are handed over on success as well,
    // because warnings may be among them.
    std::vector<Diagnostic> found;
    ManifestReader reader(displayName, baseDir, &manifest, &found);
    bool ok = reader.Read(text, overrides);
    diagnostics->insert(diagnostics->end(), found.begin(), found.end());
    if (!ok) return ManifestErrors(found);
    return manifest;
}

Expected<Manifest> LoadManifest(const std::string& path, std::vector<Diagnostic>* diagnostics,
                                const std::vector<ManifestOverride>& overrides) {
    // Opened as binary, so that the parser sees the bytes as they are in the file, with no line
    // ends changed on the way.
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) {
        Diagnostic d;
        d.file = path;
        d.message = "cannot read the manifest";
        diagnostics->push_back(d);
        return ManifestErrors({d});
    }
    std::stringstream text;
    text << in.rdbuf();
    fs::path base = fs::u8path(path).parent_path();
    // A bare file name such as "demo.toml" has no parent, and the current folder stands in for it,
    // so that messages and tests on the folder itself have a path to work with.
    if (base.empty()) base = ".";
    return ParseManifest(text.str(), path, base, diagnostics, overrides);
}

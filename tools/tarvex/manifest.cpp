// Reading and checking a manifest (see manifest.h and docs/manifest.md).
#include "tools/tarvex/manifest.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <toml++/toml.h>

#include "tools/tarvex/limits.h"
#include "tools/tarvex/text1252.h"

namespace fs = std::filesystem;

namespace {

constexpr const char SetupPathToken[] = "<SetupPath>";
// The array's size counts its end byte, so one is taken off: the token is 11 characters long.
// CheckSubstitution uses this to work out how long a text becomes once the install folder has
// replaced the token.
constexpr size_t SetupPathTokenLength = sizeof SetupPathToken - 1;

struct Where {
    size_t line = 0, column = 0;
};

Where At(const toml::source_region& s) { return {size_t(s.begin.line), size_t(s.begin.column)}; }
Where At(const toml::node& n) { return At(n.source()); }

// Paths and names are held in code page 1252 once To1252 has converted them, while messages are
// UTF-8. Any such text has to come through here, or be turned back in the same way, before it is
// put in a message.
std::string Quote(const std::string& text1252) { return "'" + Cp1252ToUtf8(text1252) + "'"; }

// Why a file or folder name cannot be used on Windows, or "".
std::string NameProblem(const std::string& name) {
    // Empty names come from SplitPath, for example the middle part of "a\\b" written with two
    // backslashes. This test must stay first, because name.back() below needs at least one
    // character.
    if (name.empty()) return "it holds an empty name";
    if (name == "..") return "it holds a '..' part";
    if (name == ".") return "it holds a '.' part";
    for (char ch : name) {
        // Where char is signed, the bytes from 0x80 up are negative and would pass for control
        // characters, so an accented letter would be refused. The cast keeps them above 0x20.
        uint8_t b = uint8_t(ch);
        if (b < 0x20) return "it holds a control character";
        if (std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos)
            return std::string("it holds the character '") + ch + "', which Windows does not allow in a name";
    }
    if (name.back() == ' ' || name.back() == '.')
        return "the name " + Quote(name) + " ends in a space or a dot, which Windows drops";
    // Windows takes a device name as the device even with an extension or spaces before the dot,
    // so only the part before the first dot is compared: "nul.txt" gives "NUL" and "aux .c" gives
    // "AUX". Without a dot, find returns npos and the whole name is taken.
    std::string stem = UpperCase1252(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const std::set<std::string> devices = {
        "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    if (devices.count(stem)) return "the name " + Quote(name) + " is a device name on Windows";
    return "";
}

// Splits at each backslash and keeps empty parts, so that callers can refuse them: "a\b" gives "a"
// and "b", "a\" gives "a" and "", and an empty path gives one empty part.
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
    if (path.empty()) return "the path is empty";
    if (path[0] == '\\') return "the path must be relative to the install folder, not begin with a backslash";
    // NameProblem would refuse the colon too, but this test comes first so that "C:\Demo" is
    // answered with the real mistake, a full path where a relative one belongs.
    if (path.size() >= 2 && path[1] == ':') return "the path must be relative to the install folder, not name a drive";
    // SplitPath would turn the last backslash into an empty part, and the message would speak of
    // an empty name. Callers that accept a folder written this way trim the backslash before they
    // call.
    if (path.back() == '\\') return "the path ends in a backslash, so it names no file";
    for (const std::string& part : SplitPath(path)) {
        std::string p = NameProblem(part);
        if (!p.empty()) return p;
    }
    return "";
}

// Lets the manifest use either kind of slash. It must run before RelativePathProblem and before a
// lookup in fileIndex_, since both know backslashes only and NameProblem refuses a forward slash.
std::string Slashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

size_t CountToken(const std::string& s) {
    size_t n = 0;
    // The search goes on one character after each match. The token cannot overlap itself, so this
    // counts the same as skipping its full length.
    for (size_t at = s.find(SetupPathToken); at != std::string::npos; at = s.find(SetupPathToken, at + 1)) ++n;
    return n;
}

// Lone line feeds become CR LF: the licence box is a multi-line edit control, which breaks
// lines only there.
std::string WindowsLines(const std::string& s) {
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    for (size_t i = 0; i < s.size(); ++i) {
        // The test looks at the input and not at what was written, so "\n\n" becomes two full CR
        // LF pairs. A line feed that already follows a carriage return is left alone, and running
        // the function twice changes nothing more.
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
        out += s[i];
    }
    return out;
}

struct SystemName {
    const char* name;
    int flag;
};
// The numbers are indexes into osSupportFlags, so each must stay below that array's length. Two
// names may share an index, and ReadSystems then cannot tell from the flags which of them was
// given. The names also appear in this order in the error message.
constexpr SystemName Systems[] = {
    {"any", 0}, {"vista", 1}, {"2003", 2}, {"xp", 3}, {"nt351", 3}, {"nt4", 5},
    {"2000", 6}, {"me", 7},   {"98", 8},   {"95", 9},
};

struct RootName {
    const char* shortName;
    const char* longName;
    uint32_t value;
};
// The values are the predefined root handles of the Windows registry. None of them is zero, which
// lets ReadRegistry use zero for a name that was not found.
constexpr RootName Roots[] = {
    {"HKCR", "HKEY_CLASSES_ROOT", 0x80000000u},     {"HKCU", "HKEY_CURRENT_USER", 0x80000001u},
    {"HKLM", "HKEY_LOCAL_MACHINE", 0x80000002u},    {"HKU", "HKEY_USERS", 0x80000003u},
    {"HKPD", "HKEY_PERFORMANCE_DATA", 0x80000004u}, {"HKCC", "HKEY_CURRENT_CONFIG", 0x80000005u},
    {"HKDD", "HKEY_DYN_DATA", 0x80000006u},
};

// Both sides are folded, so the tables may spell their names in lower case, as Systems does, or in
// upper case, as Roots does.
bool SameNoCase(const std::string& a, const char* b) {
    std::string ua = UpperCase1252(a), ub = UpperCase1252(b);
    return ua == ub;
}

// One list of shortcuts. The key serves both as the name looked up in [shortcuts] and as the start
// of the error messages about that list.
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

// Turns TOML text into a Manifest and gathers problems as it goes, so that one run can report
// several. Read sets the order of the sections, and it matters: ReadDestination sets
// destinationLength_, which AddFile and CheckSubstitution use, and ReadFiles fills fileIndex_,
// which CheckFiles and ReadShortcuts search. Errors go through Report, which counts them in
// errors_, and Read succeeds if that count is still zero. After a failure the Manifest may be
// partly filled.
class ManifestReader {
public:
    // The reader stores references to all four arguments and copies none of them, so they must
    // outlive it. ParseManifest meets this by keeping the reader inside one call.
    ManifestReader(const std::string& displayName, const fs::path& baseDir, Manifest* manifest,
                   std::vector<Diagnostic>* diagnostics)
        : name_(displayName), base_(baseDir), m_(*manifest), diags_(*diagnostics) {}

    bool Read(const std::string& text);

private:
    // The single place where diagnostics are added. Only errors raise errors_, so a manifest with
    // nothing but warnings still reads successfully. A check that pushed to diags_ directly would
    // not make Read fail.
    void Report(Where w, bool warning, std::string message) {
        Diagnostic d;
        d.file = name_;
        d.line = w.line;
        d.column = w.column;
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
    bool To1252(const std::string& utf8, Where w, const std::string& what, std::string* out);
    bool Text(const toml::table& t, const char* key, bool required, bool multiLine, std::string* out,
              Where* where = nullptr);
    bool SingleLine(const std::string& text, Where w, const std::string& what);
    // Relative paths are taken from the base folder, not from the current directory. The path
    // operator drops the left side when the right side is absolute, so an absolute source is used
    // as it stands.
    fs::path Source(const std::string& utf8) const { return base_ / fs::u8path(utf8); }

    void ReadHeader(const toml::table& top);
    void ReadLicence(const toml::table& top);
    void ReadSystems(const toml::table& top);
    void ReadDestination(const toml::table& top);
    void ReadFiles(const toml::table& top);
    void AddFile(const std::string& path1252, const fs::path& source, Where w, uint64_t size);
    void ReadTree(const toml::node& treeNode, const std::string& into);
    void CheckFiles();
    void ReadShortcuts(const toml::table& top);
    void ReadRegistry(const toml::table& top);
    void CheckSubstitution(const std::string& text, Where w, const std::string& what);

    const std::string& name_;
    const fs::path& base_;
    Manifest& m_;
    std::vector<Diagnostic>& diags_;
    int errors_ = 0;

    // How long the install folder may be, counting an unknown base folder at its allowance;
    // 0 when the destination did not read.
    size_t destinationLength_ = 0;
    // Holds indexes, not pointers, because m_.files may move its elements as it grows. The keys
    // are upper case with backslashes, so a lookup must bring its path into the same form first.
    std::map<std::string, size_t> fileIndex_;  // upper-case path -> index in m_.files
    // Running total of what AddFile accepted: path, content and five more bytes for each file. It
    // is 64 bits wide so that the sum can pass 4 GiB and be caught in CheckFiles instead of
    // wrapping round.
    uint64_t imageBytes_ = 0;
};

// Refuses keys outside the given list, so that a misspelt optional key is reported and not
// silently ignored. The error points at the key itself and reading goes on. The text in "in"
// follows the key directly, so it starts with a space or is empty.
void ManifestReader::CheckKeys(const toml::table& t, const std::vector<const char*>& known,
                               const std::string& in) {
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

// A missing key has no position of its own, so the error points at the table that lacks it. The
// null result can go straight to String, which adds no second error for it.
const toml::node* ManifestReader::Need(const toml::table& t, Where tableAt, const char* key,
                                       const std::string& in) {
    const toml::node* n = t.get(key);
    if (!n) Error(tableAt, std::string("missing key '") + key + "'" + in);
    return n;
}

// Null gives null without a message: either the key is optional, or Need has already reported it.
// The returned pointer leads into the parsed document and is valid only as long as that is.
const std::string* ManifestReader::String(const toml::node* n, const std::string& what) {
    if (!n) return nullptr;
    if (const auto* s = n->as_string()) return &s->get();
    Error(At(*n), what + " must be a string");
    return nullptr;
}

bool ManifestReader::To1252(const std::string& utf8, Where w, const std::string& what, std::string* out) {
    TextProblem p;
    if (Utf8To1252(utf8, out, &p)) return true;
    Error(w, what + ": character " + std::to_string(p.character) + " " + p.Describe());
    return false;
}

// The text must already be in code page 1252, one byte to a character. A tab is below 0x20 as well
// and is refused with the same message.
bool ManifestReader::SingleLine(const std::string& text, Where w, const std::string& what) {
    for (char ch : text)
        if (uint8_t(ch) < 0x20) {
            Error(w, what + " holds a line break or another control character");
            return false;
        }
    return true;
}

// Returns true only when the key is there and its text passed the checks, so for an optional key
// false may mean either absent or faulty. The caller must look at the table to tell them apart, as
// ReadHeader does for the title. The position is stored as soon as the key is found, even if its
// value is then refused.
bool ManifestReader::Text(const toml::table& t, const char* key, bool required, bool multiLine,
                          std::string* out, Where* where) {
    const toml::node* n = t.get(key);
    if (!n) {
        if (required) Error({0, 0}, std::string("missing key '") + key + "'");
        return false;
    }
    Where w = At(*n);
    if (where) *where = w;
    const std::string* s = String(n, key);
    if (!s || !To1252(*s, w, key, out)) return false;
    if (multiLine) *out = WindowsLines(*out);
    else if (!SingleLine(*out, w, key)) return false;
    return true;
}

void ManifestReader::ReadHeader(const toml::table& top) {
    DatabaseContent& c = m_.content;
    Where w;
    if (Text(top, "product", true, false, &c.productName, &w)) {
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
    // The default applies only when the key is absent: product "Demo" then gives "Demo Setup". A
    // title that was given but refused has its error already and is not replaced, and an empty
    // title that was given stays empty.
    if (!Text(top, "title", false, false, &c.windowTitle) && !top.get("title"))
        c.windowTitle = c.productName + " Setup";
    Text(top, "welcome", true, true, &c.welcomeText);
    if (Text(top, "finish", true, true, &c.finishText, &w)) {
        // The registry list has no end byte: its reader takes FinishText's first four bytes
        // (with RebootFlag) for a root key unless the text has two characters or more.
        uint8_t b[4] = {};
        // The bytes are put together with the lowest first, and places past the end of the text
        // count as zero. "Hi" gives 0x6948, far below the 0x80000000 range of the values in Roots.
        for (size_t i = 0; i < 4 && i < c.finishText.size(); ++i) b[i] = uint8_t(c.finishText[i]);
        if (c.finishText.size() < 2 ||
            IsRootKeyValue(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24))
            Error(w, "finish: the finish text must be at least two characters long");
    }
    if (const toml::node* n = top.get("restart")) {
        // Without the key the flag keeps the value that a fresh Manifest gave it.
        if (const auto* b = n->as_boolean()) c.rebootFlag = b->get() ? 1 : 0;
        else Error(At(*n), "restart must be true or false");
    }
}

void ManifestReader::ReadLicence(const toml::table& top) {
    const toml::node* n = top.get("licence-file");
    // Without the key the node is null, String stays silent and the licence text is left
    // untouched, so the key is optional.
    const std::string* s = String(n, "licence-file");
    if (!s) return;
    Where w = At(*n);
    fs::path path = Source(*s);
    // Binary mode hands over line ends as they are in the file, and WindowsLines makes them
    // uniform at the end.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Error(w, "licence-file: cannot read '" + path.string() + "'");
        return;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The UTF-8 byte order mark is no part of the text. It goes before the test for an empty file,
    // so a file that holds nothing else counts as empty. On a text shorter than three bytes
    // compare simply finds a difference.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    if (text.empty()) {
        Error(w, "licence-file: '" + path.string() + "' is empty; leave out licence-file for a product without a licence page");
        return;
    }
    TextProblem p;
    if (!Utf8To1252(text, &m_.content.licenceText, &p)) {
        // Two positions are in play here: the diagnostic points at the key in the manifest, while
        // the line and column inside the message belong to the licence file.
        Error(w, "licence-file: '" + path.string() + "' line " + std::to_string(p.line) + " column " +
                     std::to_string(p.column) + ": the character " + p.Describe());
        return;
    }
    m_.content.licenceText = WindowsLines(m_.content.licenceText);
}

void ManifestReader::ReadSystems(const toml::table& top) {
    uint8_t* flags = m_.content.osSupportFlags;
    const toml::node* n = top.get("systems");
    // Leaving the key out means the same as "any", which is index 0.
    if (!n) {
        flags[0] = 1;
        return;
    }
    std::string names;
    for (const SystemName& s : Systems) names += std::string(names.empty() ? "" : ", ") + s.name;
    // Sets the flag for one item and returns the table's own spelling, or null after an error.
    // Integers are accepted because 2000, 98 or 95 are easily written without quotes; 98 becomes
    // "98" and is looked up like a string.
    auto one = [&](const toml::node& item) -> const char* {
        std::string name;
        if (const auto* s = item.as_string()) name = s->get();
        else if (const auto* i = item.as_integer()) name = std::to_string(i->get());
        else {
            Error(At(item), "systems: write each system as a string, for example \"xp\"");
            return nullptr;
        }
        for (const SystemName& s : Systems)
            if (SameNoCase(name, s.name)) {
                flags[s.flag] = 1;
                return s.name;
            }
        Error(At(item), "systems: unknown system '" + name + "' (known: " + names + ")");
        return nullptr;
    };
    // Keeps the names beside the flags, since xp and nt351 both end up at index 3. ["XP"] stores
    // "xp" alone, so the counts below are 1 and 0 and the warning appears; with both names they
    // are 1 and 1 and it does not.
    std::set<std::string> named;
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

// Works out destinationSpec and the length of the install folder. Each early return leaves
// destinationLength_ at 0, which turns off the checks in AddFile and CheckSubstitution that depend
// on it, so one bad destination does not bring an error for each file as well.
void ManifestReader::ReadDestination(const toml::table& top) {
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
    std::string path;
    if (!pathUtf8 || !To1252(*pathUtf8, At(*pathNode), "destination path", &path)) return;
    // A folder written with a backslash at its end is the same folder.
    path = Slashes(path);
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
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
    }
    size_t length;
    if (baseName) {
        // An empty path gets a message that names the base folder, because the general one would
        // not tell the user what to do about it.
        std::string p = RelativePathProblem(path);
        if (path.empty()) p = std::string("the path is empty: give the product a folder of its own in the ") + baseName + " folder";
        if (!p.empty()) {
            Error(w, "destination path: " + p);
            return;
        }
        // The real base folder is known only on the user's machine, so an allowance stands for it,
        // with one more for the backslash: "Demo" counts as the allowance plus 5.
        length = limits::BaseFolderAllowance + 1 + path.size();
    } else {
        // The destination page accepts only a path that begins at a drive's root.
        bool drive = path.size() >= 3 && std::isalpha(uint8_t(path[0])) && path[1] == ':' && path[2] == '\\';
        if (!drive) {
            Error(w, "destination path: a full path must begin with a drive, as C:\\Demo does (or give base)");
            return;
        }
        // The drive part is cut off because RelativePathProblem refuses it. "C:\" keeps its
        // backslash in the trimming above, which stops at three characters, so it arrives here
        // with an empty rest.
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
    // The first byte says which base folder is meant and the path follows without a separator, so
    // C:\Demo is stored as "XC:\Demo". Spec and length are set together, after all checks have
    // passed.
    m_.content.destinationSpec = std::string(1, code) + path;
    destinationLength_ = length;
}

// Checks one file and adds it to m_.files. Callers pass the path in code page 1252 with
// backslashes. A refused file leaves the list, the index and the byte total unchanged, so these
// three stay in step.
void ManifestReader::AddFile(const std::string& path, const fs::path& source, Where w, uint64_t size) {
    std::string p = RelativePathProblem(path);
    if (!p.empty()) {
        Error(w, "file " + Quote(path) + ": " + p);
        return;
    }
    if (path.size() > limits::Path) {
        Error(w, "file " + Quote(path) + ": the path is " + std::to_string(path.size()) +
                     " characters long; at most " + std::to_string(limits::Path) + " fit");
        return;
    }
    // The 1 is the backslash between folder and path: C:\Demo (7) with bin\a.exe (9) makes 17.
    // With a destination that did not read, the length is 0 and the test is skipped.
    if (destinationLength_ && destinationLength_ + 1 + path.size() > limits::Path) {
        Error(w, "file " + Quote(path) + ": its full path in the install folder would be " +
                     std::to_string(destinationLength_ + 1 + path.size()) + " characters long; at most " +
                     std::to_string(limits::Path) + " fit");
        return;
    }
    std::string upper = UpperCase1252(path);
    // This concerns the top of the install folder only; a file such as bin\Uninstall.exe is
    // accepted.
    if (upper == "UNINSTALL.EXE") {
        Error(w, "file " + Quote(path) + ": the setup program writes its own Uninstall.exe there");
        return;
    }
    auto it = fileIndex_.find(upper);
    if (it != fileIndex_.end()) {
        const ManifestFile& first = m_.files[it->second];
        Error(w, "file " + Quote(path) + " is installed twice (first at line " + std::to_string(first.line) +
                     "; names differing only in case are the same file on Windows)");
        return;
    }
    if (size > 0xFFFFFFFFu) {
        Error(w, "file " + Quote(path) + ": '" + source.string() + "' is 4 GiB or larger");
        return;
    }
    // The index is taken before push_back, when the size of the list is the place the new file is
    // about to get. With the two steps swapped it would point one past the file.
    fileIndex_.emplace(upper, m_.files.size());
    ManifestFile f;
    f.path = path;
    f.source = source;
    f.line = w.line;
    f.column = w.column;
    m_.files.push_back(std::move(f));
    imageBytes_ += path.size() + 5 + size;
}

// The node must be a string, since as_string is used here without a test; ReadFiles makes sure of
// it first. The files are collected, sorted and only then added, so their order in the manifest,
// and which of two equal names is reported, do not depend on the file system.
void ManifestReader::ReadTree(const toml::node& treeNode, const std::string& into) {
    Where w = At(treeNode);
    const std::string& treeUtf8 = treeNode.as_string()->get();
    fs::path root = Source(treeUtf8);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        Error(w, "tree: '" + root.string() + "' is not a folder");
        return;
    }
    struct Found {
        std::string path;
        fs::path source;
        uint64_t size;
    };
    std::vector<Found> found;
    fs::recursive_directory_iterator it(root, ec), end;
    // The error code is tested in the loop condition because it may already be set by the
    // constructor, when the folder cannot be opened, and later by increment. In either case the
    // loop ends and the test after it reports the failure.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        // Status follows links, so a link to a file is taken as that file and a link to a folder
        // shows up as a folder. The iterator does not enter linked folders by default; the error
        // below keeps their files from going missing unnoticed.
        fs::file_status st = e.status(ec);
        if (ec) break;
        // The path below the tree's root, in UTF-8 with forward slashes on all systems. It is
        // converted to code page 1252 and given backslashes further down.
        std::string rel = e.path().lexically_relative(root).generic_u8string();
        if (fs::is_directory(st)) {
            if (e.is_symlink()) Error(w, "tree: '" + e.path().string() + "' is a link to a folder, which is not followed");
            continue;
        }
        if (!fs::is_regular_file(st)) {
            Error(w, "tree: '" + e.path().string() + "' is not a regular file");
            continue;
        }
        std::string path;
        TextProblem p;
        if (!Utf8To1252(rel, &path, &p)) {
            Error(w, "tree: the file name '" + e.path().string() + "': character " + std::to_string(p.character) +
                         " " + p.Describe());
            continue;
        }
        path = Slashes(path);
        if (!into.empty()) path = into + "\\" + path;
        found.push_back({path, e.path(), uint64_t(fs::file_size(e.path(), ec))});
        if (ec) break;
    }
    if (ec) {
        Error(w, "tree: cannot read '" + root.string() + "': " + ec.message());
        return;
    }
    if (found.empty()) Warn(w, "tree: '" + root.string() + "' holds no files");
    // Directory order is whatever the file system gives; the bytes of the destination paths
    // give the same order everywhere.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
    // All files of a tree carry the position of the tree key, as none has a line of its own in the
    // manifest.
    for (const Found& f : found) AddFile(f.path, f.source, w, f.size);
}

void ManifestReader::ReadFiles(const toml::table& top) {
    const toml::node* n = top.get("files");
    if (!n) {
        Error({0, 0}, "missing [[files]]: a product installs one file or more");
        return;
    }
    const toml::array* a = n->as_array();
    if (!a || !a->is_array_of_tables()) {
        Error(At(*n), "files must be a list of tables: [[files]] with source or tree");
        return;
    }
    for (const toml::node& item : *a) {
        // The dereference relies on the is_array_of_tables test above, which makes certain that
        // each item is a table.
        const toml::table& e = *item.as_table();
        Where w = At(e);
        CheckKeys(e, {"source", "path", "tree", "into"}, " in [[files]]");
        const toml::node* source = e.get("source");
        const toml::node* tree = e.get("tree");
        // True when both keys are there and also when neither is, so one test covers both
        // mistakes.
        if (bool(source) == bool(tree)) {
            Error(w, "[[files]] needs either source (one file) or tree (a folder)");
            continue;
        }
        if (tree) {
            if (e.get("path")) Error(At(*e.get("path")), "path belongs to source; a tree uses into");
            std::string into;
            if (const toml::node* i = e.get("into")) {
                const std::string* s = String(i, "into");
                if (!s || !To1252(*s, At(*i), "into", &into)) continue;
                // Trimming lets a folder be written with a slash at its end: "data/" becomes
                // "data", and readme.txt from the tree installs as data\readme.txt. An "into" that
                // is empty after this is refused; for the top of the install folder the key is
                // left out.
                into = Slashes(into);
                while (!into.empty() && into.back() == '\\') into.pop_back();
                std::string p = RelativePathProblem(into);
                if (!p.empty()) {
                    Error(At(*i), "into: " + p);
                    continue;
                }
            }
            // String is called for its type check alone, which ReadTree depends on.
            if (String(tree, "tree")) ReadTree(*tree, into);
            continue;
        }
        if (e.get("into")) Error(At(*e.get("into")), "into belongs to tree; a single file uses path");
        const std::string* s = String(source, "source");
        if (!s) continue;
        fs::path src = Source(*s);
        std::error_code ec;
        if (!fs::is_regular_file(src, ec)) {
            Error(At(*source), "source: '" + src.string() + "' is not a readable file");
            continue;
        }
        // On failure file_size returns the largest possible value, which AddFile refuses as too
        // large, so no file is added with a made-up size.
        uint64_t size = fs::file_size(src, ec);
        std::string path;
        // Errors about the installed path point at source as long as the path is derived from it,
        // and at path once that key is given. Without path, the source's file name is used:
        // build/app.exe installs as app.exe at the top of the install folder.
        Where pw = At(*source);
        if (const toml::node* p = e.get("path")) {
            const std::string* ps = String(p, "path");
            pw = At(*p);
            if (!ps || !To1252(*ps, pw, "path", &path)) continue;
        } else if (!To1252(fs::u8path(*s).filename().u8string(), pw, "source file name", &path)) {
            continue;
        }
        AddFile(Slashes(path), src, pw, size);
    }
}

void ManifestReader::CheckFiles() {
    // A path that is a file cannot also be a folder of another file.
    for (const ManifestFile& f : m_.files) {
        std::string upper = UpperCase1252(f.path);
        // Looks up each leading folder of the path: for A\B\C.TXT these are "A" and "A\B". It has
        // to wait until all files are read, because the file that stands in the way may come later
        // in the manifest.
        for (size_t at = upper.find('\\'); at != std::string::npos; at = upper.find('\\', at + 1)) {
            auto it = fileIndex_.find(upper.substr(0, at));
            if (it != fileIndex_.end())
                Error({f.line, f.column}, "file " + Quote(f.path) + " needs the folder " +
                                              Quote(m_.files[it->second].path) + ", which is installed as a file");
        }
    }
    // Stored sizes are u32: the image must stay below 4 GiB.
    if (imageBytes_ > 0xFFFFFFFFu - 0x100000u)
        Error({0, 0}, "the product's files add up to more than the setup database can hold (4 GiB)");
    // Copies the paths in the same order, so an index into m_.files means the same file in
    // m_.content.files.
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
    std::string group;
    if (Text(*t, "group", false, false, &group)) {
        Where w = At(*t->get("group"));
        // NameProblem also refuses backslashes, which limits a group to a single folder and not a
        // path of several.
        std::string p = NameProblem(group);
        size_t length = limits::SpecialFolderAllowance + 1 + group.size() + 1;
        if (!p.empty()) {
            Error(w, "group: a group is one folder name, but " + p);
        } else if (length > limits::Path) {
            Error(w, "group: the group folder's path would be " + std::to_string(length) +
                         " characters long (the Programs folder counted as " +
                         std::to_string(limits::SpecialFolderAllowance) + "); at most " +
                         std::to_string(limits::Path) + " fit");
        } else {
            // One group at most, and first, so that every Programs shortcut lands in it.
            m_.content.shortcuts.push_back({ShortcutGroup, group});
        }
    }
    for (const KindInfo& k : Kinds) {
        const toml::node* list = t->get(k.key);
        if (!list) continue;
        const toml::array* a = list->as_array();
        if (!a) {
            Error(At(*list), std::string(k.key) + " must be a list of installed files");
            continue;
        }
        // The group affects the "programs" list alone; the other three kinds go straight into
        // their own folder. A group named Demo makes the folder length 5 larger, for the backslash
        // and four letters.
        bool inGroup = k.kind == ShortcutPrograms && !group.empty();
        std::string folder = inGroup ? "group folder" : k.folder;
        size_t folderLength = limits::SpecialFolderAllowance + (inGroup ? 1 + group.size() : 0);
        // Starts afresh for each kind, since the same link name may stand once on the desktop and
        // once in the Programs folder.
        std::map<std::string, size_t> links;  // upper-case link name -> line
        for (const toml::node& item : *a) {
            Where w = At(item);
            const std::string* s = String(&item, std::string("a shortcut in ") + k.key);
            std::string target;
            if (!s || !To1252(*s, w, k.key, &target)) continue;
            target = Slashes(target);
            auto file = fileIndex_.find(UpperCase1252(target));
            if (file == fileIndex_.end()) {
                Error(w, std::string(k.key) + ": the shortcut target " + Quote(target) + " is no installed file");
                continue;
            }
            // Takes over the spelling of the installed file, so a shortcut written as BIN/demo.exe
            // is recorded as bin\Demo.exe if the file is listed that way.
            target = m_.files[file->second].path;
            std::string link = LinkFileName(target);
            size_t length = folderLength + 1 + link.size();
            if (length > limits::Path) {
                Error(w, std::string(k.key) + ": the shortcut " + Quote(link) + " would have a path of " +
                             std::to_string(length) + " characters (the " + k.folder + " counted as " +
                             std::to_string(limits::SpecialFolderAllowance) + "); at most " +
                             std::to_string(limits::Path) + " fit");
                continue;
            }
            // Clashes are found on the link name, not on the target: bin\Demo.exe and
            // tools\Demo.com both lead to Demo.lnk. If the name is taken, emplace returns the
            // earlier entry, whose line goes into the message.
            auto [it, fresh] = links.emplace(UpperCase1252(link), w.line);
            if (!fresh) {
                Error(w, std::string(k.key) + ": the shortcut " + Quote(link) + " is made twice in the " + folder +
                             " (first at line " + std::to_string(it->second) +
                             "); a shortcut is named after its target's file name");
                continue;
            }
            m_.content.shortcuts.push_back({k.kind, target});
        }
    }
}

// Checks the length a value name or its data will have once the token is replaced. It returns
// nothing: an error reaches the caller through errors_ alone, which is enough to make Read fail.
void ManifestReader::CheckSubstitution(const std::string& text, Where w, const std::string& what) {
    size_t tokens = CountToken(text);
    if (tokens > 1) {
        Error(w, what + ": only the first <SetupPath> is replaced by the install folder");
        return;
    }
    // The subtraction may wrap when the folder is shorter than the token, but adding the text
    // size, which is at least 11 when a token is present, wraps it back: folder 7 and text 16 give
    // 12. With an unknown destination the result is meaningless, which is why the test below asks
    // for destinationLength_ first.
    size_t length = text.size() + (tokens ? destinationLength_ - SetupPathTokenLength : 0);
    if (destinationLength_ && length > limits::Path)
        Error(w, what + " would be " + std::to_string(length) + " characters long" +
                     (tokens ? " with the install folder in it" : "") + "; at most " +
                     std::to_string(limits::Path) + " fit");
}

void ManifestReader::ReadRegistry(const toml::table& top) {
    const toml::node* n = top.get("registry");
    if (!n) return;
    const toml::array* a = n->as_array();
    if (!a || !a->is_array_of_tables()) {
        Error(At(*n), "registry must be a list of tables: [[registry]]");
        return;
    }
    std::string roots;
    for (const RootName& r : Roots) roots += std::string(roots.empty() ? "" : ", ") + r.shortName;
    for (const toml::node& item : *a) {
        const toml::table& e = *item.as_table();
        Where w = At(e);
        CheckKeys(e, {"root", "key", "name", "data"}, " in [[registry]]");
        DatabaseContent::Registry rec{};
        // Collects the outcome for one entry, so that faults in root, key, name and data can all
        // be reported in one run. The record is stored at the end if none of them cleared it.
        bool ok = true;

        const toml::node* rootNode = Need(e, w, "root", " in [[registry]]");
        if (const std::string* root = String(rootNode, "root")) {
            // Zero marks a root that was not found, which works because no entry in Roots has that
            // value.
            rec.rootKey = 0;
            for (const RootName& r : Roots)
                if (SameNoCase(*root, r.shortName) || SameNoCase(*root, r.longName)) rec.rootKey = r.value;
            if (!rec.rootKey) {
                Error(At(*rootNode), "root: unknown root key '" + *root + "' (known: " + roots +
                                         ", or their full names such as HKEY_CURRENT_USER)");
                ok = false;
            }
        } else {
            ok = false;
        }

        const toml::node* keyNode = Need(e, w, "key", " in [[registry]]");
        const std::string* key = String(keyNode, "key");
        // The order of the three conditions counts: the node is used only if it held a string, and
        // SingleLine looks at the converted text that To1252 has just written.
        if (key && To1252(*key, At(*keyNode), "key", &rec.keyPath) && SingleLine(rec.keyPath, At(*keyNode), "key")) {
            Where kw = At(*keyNode);
            // The test for an empty path comes first because the reads of the first and last
            // character need one to be there. After these tests SplitPath below yields no empty
            // parts.
            if (rec.keyPath.empty() || rec.keyPath[0] == '\\' || rec.keyPath.back() == '\\' ||
                Contains(rec.keyPath, "\\\\")) {
                Error(kw, "key: a key path is one or more names separated by single backslashes, as Software\\Demo is");
                ok = false;
            } else if (Contains(rec.keyPath, SetupPathToken)) {
                Error(kw, "key: <SetupPath> is not replaced in key paths, only in value names and data");
                ok = false;
            } else {
                for (const std::string& part : SplitPath(rec.keyPath))
                    if (part.size() > limits::KeyName) {
                        Error(kw, "key: a key name is " + std::to_string(part.size()) + " characters long; at most " +
                                      std::to_string(limits::KeyName) + " are allowed");
                        ok = false;
                        break;
                    }
            }
        } else {
            ok = false;
        }

        const toml::node* nameNode = e.get("name");
        const toml::node* dataNode = e.get("data");
        if (nameNode) {
            const std::string* name = String(nameNode, "name");
            Where nw = At(*nameNode);
            if (name && To1252(*name, nw, "name", &rec.valueName) && SingleLine(rec.valueName, nw, "name")) {
                if (rec.valueName.empty()) {
                    Error(nw, "name: a value name is not empty; leave out name to set the key's default value");
                    ok = false;
                } else {
                    CheckSubstitution(rec.valueName, nw, "name");
                }
            } else {
                ok = false;
            }
            if (!dataNode) {
                Error(w, "[[registry]] with a name needs data (data = \"\" sets an empty value)");
                ok = false;
            }
        }
        // The keys that are present decide the form: with name it is a named value, with data
        // alone the key's default value, and with neither the entry just makes the key. A name
        // without data was refused above.
        rec.form = nameNode ? ValueNamed : dataNode ? ValueDefault : ValueKeyOnly;
        if (dataNode) {
            const std::string* data = String(dataNode, "data");
            if (data && To1252(*data, At(*dataNode), "data", &rec.valueData))
                CheckSubstitution(rec.valueData, At(*dataNode), "data");
            else
                ok = false;
        }
        if (ok) m_.content.registry.push_back(std::move(rec));
    }
}

bool ManifestReader::Read(const std::string& text) {
    toml::table top;
    try {
        // The display name is handed over so that the parser knows the source by the same name as
        // the diagnostics.
        top = toml::parse(text, name_);
    } catch (const toml::parse_error& e) {
        Error(At(e.source()), std::string(e.description()));
        // Without a parsed document there is nothing to check, so a syntax error is the one fault
        // that ends reading at once.
        return false;
    }
    CheckKeys(top, {"title", "product", "welcome", "licence-file", "finish", "restart", "systems",
                    "destination", "files", "shortcuts", "registry"},
              "");
    ReadHeader(top);
    ReadLicence(top);
    ReadSystems(top);
    ReadDestination(top);
    ReadFiles(top);
    CheckFiles();
    ReadShortcuts(top);
    ReadRegistry(top);
    // Reached without an error when, for example, the manifest's only tree is an empty folder,
    // which by itself brings just a warning.
    if (errors_ == 0 && m_.content.files.empty()) Error({0, 0}, "the product installs no files");
    if (errors_ == 0) {
        // The last check covers the content as a whole and runs only on content that read without
        // errors, since half-filled content could bring up follow-on problems. It knows no
        // position in the manifest, so none is given.
        std::string problem = DatabaseContentProblem(m_.content);
        if (!problem.empty()) Error({0, 0}, problem);
    }
    return errors_ == 0;
}

}  // namespace

// Gives "demo.toml:3:1: error: ..." with a position and "demo.toml: error: ..." without one.
std::string Diagnostic::Text() const {
    std::string s = file;
    if (line) s += ":" + std::to_string(line) + ":" + std::to_string(column);
    return s + (warning ? ": warning: " : ": error: ") + message;
}

std::string LinkFileName(const std::string& target) {
    size_t slash = target.rfind('\\');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".lnk";
}

// The manifest is reset first, so nothing from an earlier call remains in it. The diagnostics are
// not cleared; new ones are added after those already there.
bool ParseManifest(const std::string& text, const std::string& displayName, const fs::path& baseDir,
                   Manifest* manifest, std::vector<Diagnostic>* diagnostics) {
    *manifest = Manifest{};
    ManifestReader reader(displayName, baseDir, manifest, diagnostics);
    return reader.Read(text);
}

// Reads the file and passes its text on. If it cannot be opened, the function returns with one
// diagnostic and leaves the manifest as it was, without the reset that ParseManifest does.
bool LoadManifest(const std::string& path, Manifest* manifest, std::vector<Diagnostic>* diagnostics) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) {
        Diagnostic d;
        d.file = path;
        d.message = "cannot read the manifest";
        diagnostics->push_back(d);
        return false;
    }
    std::stringstream text;
    // For an empty file this sets the stream's fail bit, because no character was copied, but
    // str() still returns the empty text, which is then parsed like any other.
    text << in.rdbuf();
    fs::path base = fs::u8path(path).parent_path();
    // A bare file name has no parent path. The dot makes the base folder the current directory,
    // which is where such a manifest was opened from.
    if (base.empty()) base = ".";
    return ParseManifest(text.str(), path, base, manifest, diagnostics);
}

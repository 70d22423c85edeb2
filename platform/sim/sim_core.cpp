// Files, heaps, the running program, the version, the registry and text functions of the
// simulated machine.
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <utility>

#include "format/unicode_texts.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

// The sizes are kept because HeapReAlloc must know how many bytes to carry over from the old
// block. A block stays in this map until it is freed, so destroying the heap can free whatever the
// program left behind.
struct Heap {
    std::map<void*, size_t> blocks;  // block -> size
};

// Text is held as the raw bytes a program would read, terminator included: RegSet appends one zero
// byte and RegGet takes one off, so "ab" is stored as three bytes.
struct RegValue {
    std::string name;  // as first written
    DWORD type = REG_SZ;
    std::vector<uint8_t> data;
};

// Subkeys are not nested in here. A subkey is simply a longer path in Machine::keys.
struct RegKey {
    std::map<std::string, RegValue> values;  // by upper-case name
};

struct Resource {
    int type;
    int id;
    std::vector<uint8_t> bytes;
};

// The whole state of the simulated computer. The initial values written here are what Reset starts
// from, because it assigns a fresh Machine over the old one. Two members own resources through
// plain values: files holds open host descriptors and heaps holds pointers, so a copy of a Machine
// that has either would release them twice.
struct Machine {
    std::string root;
    std::map<char, std::string> driveFolders;  // upper-case letter -> host folder
    // Kept apart from driveFolders, so SetDriveType can give a type to a letter that has no host
    // folder: GetDriveTypeA then reports the drive while file calls on it fail.
    std::map<char, unsigned> driveTypes;
    std::map<char, std::pair<uint32_t, uint32_t>> freeSpace;  // free clusters, cluster bytes
    // The root of a drive keeps its trailing backslash and other folders carry none.
    // SetCurrentDirectoryA preserves this form, and GetCurrentDirectoryA hands it out as it
    // stands.
    std::string currentDir = "C:\\";
    std::set<std::string> deniedFolders;  // upper-case absolute paths
    std::set<std::string> deniedFiles;
    // Upper-case absolute path -> _lcreat refusals left before the program lets go (-1: until
    // ReleaseFile).
    std::map<std::string, int> heldFiles;
    std::vector<std::string> createdFolderCalls;

    std::string moduleFile = "C:\\setup.exe";
    std::string commandLine = "\"C:\\setup.exe\"";
    // A resource handle is a position in this vector plus one, so entries must not be removed or
    // reordered while a program may hold a handle.
    std::vector<Resource> resources;
    OSVERSIONINFOA version{};
    std::string windowsFolder = "C:\\WINDOWS";
    std::string tempFolder = "C:\\WINDOWS\\TEMP\\";
    bool longPathNames = true;
    bool wow64 = false;
    bool administrator = true;
    LANGID userLangId = 0x0409, uiLanguage = 0;

    std::set<int> files;  // host descriptors behind the open HFILEs

    std::set<Heap*> heaps;
    // Counts HeapAlloc and HeapReAlloc requests together, from the last FailAllocation on. In
    // failAt and allocLimit, zero means that no failure is wanted.
    int allocCount = 0;
    int failAt = 0;
    size_t allocLimit = 0;

    // The sort order matters: RegDeleteKeyExA relies on it to find a key's subkeys with a single
    // search.
    std::map<std::string, RegKey> keys;  // upper-case full path "80000001\SOFTWARE\X"
    std::set<std::string> deniedKeys;
    std::set<std::string> readOnlyKeys;
    // Open handles name a path rather than point at a RegKey, so a handle whose key was deleted
    // meanwhile is noticed when the path is looked up again.
    std::map<uintptr_t, std::string> handles;
    // Only ever counted up during a machine's life, so a closed handle is not given out again and
    // its later use is detected.
    uintptr_t nextHandle = 0x10000;

    std::deque<int> answers;
    std::vector<ShownBox> boxes;
    std::vector<std::string> started;
    std::vector<std::string> shellExecuted;
    DWORD ticks = 0;
    DWORD tickStep = 100;
    std::vector<std::string> deleteAtRestart;
    std::map<std::string, bool> events;  // name -> signalled
    std::vector<std::string> deleteFileCalls;
    bool restart = false;

    // Runs at the start of the calls that announce themselves through Called, before they do their
    // work, so a test can change the machine at that exact point.
    std::function<void(const char*)> callHook;

    // What the programs left open or allocated goes with the machine, also at the test
    // program's exit.
    void Release() {
        for (int fd : files) close(fd);
        // Emptying the set matters as much as closing: Release runs on Reset and again from the
        // destructor, and a number left here could by then belong to another open file.
        files.clear();
        for (Heap* h : heaps) {
            for (auto& b : h->blocks) free(b.first);
            delete h;
        }
        heaps.clear();
    }
    ~Machine() { Release(); }
};

// The machine is built on first use, so it is ready even for a caller that runs during static
// initialisation. Reset assigns into the same object, so its address stays the same for the whole
// run.
Machine& M() {
    static Machine machine;
    return machine;
}

void Called(const char* operation) {
    // The test for a hook is needed because calling an empty std::function throws.
    if (M().callHook) M().callHook(operation);
}

// Only handles that _lopen or _lcreat gave out reach the host: a stale or made-up HFILE must
// not touch the test program's own descriptors.
bool OpenFile(HFILE file) { return M().files.count(file) != 0; }

// A 32-bit process cannot have a block this large.
constexpr size_t LargestBlock = 0x7FFFFFFF;

std::string Upper(std::string s) {
    // toupper is undefined for negative values other than EOF, and a plain char above 127 may be
    // negative, hence the cast.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A path's parts: Windows reads '/' as '\' in a path, and so does this machine (so that a
// part such as "a/.." never names a host folder above the drive's).
std::vector<std::string> SplitPath(const std::string& path) {
    // Leading, doubled and trailing separators give empty parts: "\a\\b" splits into "", "a", "",
    // "b". Callers that build a path from the parts have to skip the empty ones.
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// "C:\a\..\b" -> "C:\b"; a bare drive stays "C:"; anything without a drive is "" (invalid).
std::string Normalize(const std::string& absolute) {
    if (absolute.size() < 2 || absolute[1] != ':' || !std::isalpha((unsigned char)absolute[0]))
        return "";
    std::vector<std::string> out;
    // What follows the colon is read from the drive's root whether or not a backslash comes first,
    // so "c:a\b" and "C:\a\b" both become "C:\a\b".
    auto parts = SplitPath(absolute.substr(2));
    for (auto& p : parts) {
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            // At the root there is nothing to drop, so "C:\..\x" becomes "C:\x" and a path cannot
            // climb out of its drive.
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(p);
    }
    std::string result(1, char(std::toupper((unsigned char)absolute[0])));
    result += ':';
    for (auto& p : out) result += "\\" + p;
    return result;
}

// Matches the exact path only. Denying a folder does not by itself deny the paths beneath it.
bool Denied(const std::set<std::string>& set, const std::string& normalized) {
    return set.count(Upper(normalized)) != 0;
}

std::string KeyBase(HKEY key) {
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    // A predefined root becomes its eight hexadecimal digits, for example "80000002" for
    // HKEY_LOCAL_MACHINE, which is the first part of every path below it. Another value must be an
    // open handle; if it is not, the empty result tells the registry calls to fail.
    if (v >= 0x80000000u && v <= 0x80000006u) {
        char buf[16];
        snprintf(buf, sizeof buf, "%08X", unsigned(v));
        return buf;
    }
    auto it = M().handles.find(v);
    return it == M().handles.end() ? "" : it->second;
}

// Builds the form used as a key in Machine::keys. Trailing backslashes are dropped so that
// "Software\" and "Software" name one key, and a null or empty subkey names the base itself.
std::string KeyJoin(const std::string& base, LPCSTR sub) {
    std::string path = base;
    if (sub && *sub) {
        std::string s = sub;
        while (!s.empty() && s.back() == '\\') s.pop_back();
        path += "\\" + s;
    }
    return Upper(path);
}

bool KeyDenied(const std::string& full) { return M().deniedKeys.count(full) != 0; }

// The key a path names in the view the access asks for: under WOW64, HKLM\Software from a root
// in the 32-bit view is HKLM\Software\WOW6432Node (Software\Classes is left shared here).
std::string InView(HKEY key, const std::string& full, REGSAM access) {
    static const std::string software = "80000002\\SOFTWARE";
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    // Only a path that starts at the root is redirected. A handle opened earlier already carries
    // the chosen view in its stored path, so redirecting again from there would be wrong. The path
    // must be in upper case, as KeyJoin returns it.
    if (!M().wow64 || (access & KEY_WOW64_64KEY) || v != 0x80000002u) return full;
    if (full.compare(0, software.size(), software) != 0) return full;
    std::string rest = full.substr(software.size());
    // The prefix alone would also match a sibling such as "SOFTWARE2", so the next character has
    // to be a separator or the end of the path.
    if (!rest.empty() && rest[0] != '\\') return full;
    // A path that already names the 32-bit node must not get it inserted a second time.
    if (rest.rfind("\\WOW6432NODE", 0) == 0 || rest.rfind("\\CLASSES", 0) == 0) return full;
    // For example, "80000002\SOFTWARE\X" becomes "80000002\SOFTWARE\WOW6432NODE\X".
    return software + "\\WOW6432NODE" + rest;
}

// Each open gets a number of its own, even for the same key, so every open needs its own
// RegCloseKey before OpenKeyHandles drops back.
HKEY NewHandle(const std::string& full) {
    uintptr_t v = M().nextHandle++;
    M().handles[v] = full;
    return reinterpret_cast<HKEY>(v);
}

// Windows path made absolute against the current folder, with "." and ".." resolved.
std::string AbsolutePath(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return Normalize(path);
    if (!path.empty() && path[0] == '\\') {
        if (path.size() > 1 && path[1] == '\\') return "";  // network paths do not exist here
        // Only the drive comes from the current folder here: in "D:\APP", the path "\x" means
        // "D:\x".
        return Normalize(M().currentDir.substr(0, 2) + path);
    }
    // When the current folder is a drive's root this yields a doubled backslash, which Normalize
    // removes. An empty path gives the current folder itself.
    return Normalize(M().currentDir + "\\" + path);
}

}  // namespace

void Reset(const std::string& hostRoot) {
    // Must come before the assignment, which overwrites the sets of descriptors and heaps and
    // would leave their contents open and allocated.
    M().Release();
    M() = Machine();
    // Has to be set before AddDrive, which places the drive's folder beneath it.
    M().root = hostRoot;
    // Deletes the whole host folder with its contents, so a caller must pass a folder that exists
    // only for the tests.
    fs::remove_all(hostRoot);
    fs::create_directories(hostRoot);
    AddDrive('C');
    MakeFolder("C:\\WINDOWS\\TEMP");
    RegMakeKey(HKEY_CURRENT_USER, "Software");
    RegMakeKey(HKEY_LOCAL_MACHINE, "Software\\Classes");
    // The machine starts on the Windows 9x platform, where MoveFileExA fails. A test of NT
    // behaviour has to call SetVersion afterwards.
    SetVersion(4, 0, VER_PLATFORM_WIN32_WINDOWS, 950);
    // The shell and window parts keep state outside Machine, so the assignment above does not
    // reach it.
    ResetShellState();
    ResetUiState();
}

// Needs the root that Reset sets. Adding a drive again keeps the files already in its folder and
// only changes the type.
std::string AddDrive(char letter, unsigned driveType) {
    char up = char(std::toupper((unsigned char)letter));
    std::string folder = M().root + "/" + up;
    fs::create_directories(folder);
    M().driveFolders[up] = folder;
    M().driveTypes[up] = driveType;
    return folder;
}

void SetFreeClusters(char letter, uint32_t freeClusters, uint32_t clusterBytes) {
    M().freeSpace[char(std::toupper((unsigned char)letter))] = {freeClusters, clusterBytes};
}

void SetDriveType(char letter, unsigned driveType) {
    M().driveTypes[char(std::toupper((unsigned char)letter))] = driveType;
}

// Turns a Windows path into the host file behind it, the step that the file calls share. With the
// root at R, "C:\a\b" becomes "R/C/a/b". An empty result means that there can be no such file, and
// a caller has to test for it before touching the host.
std::string HostPath(const std::string& windowsPath) {
    std::string abs = AbsolutePath(windowsPath);
    if (abs.empty()) return "";
    // A name longer than a component may be is no file of Windows' (nor one the host can have).
    for (const std::string& part : SplitPath(abs.substr(2)))
        if (part.size() > 255) return "";
    auto it = M().driveFolders.find(abs[0]);
    if (it == M().driveFolders.end()) return "";
    std::string host = it->second;
    // Starts after the letter and colon, which the drive's folder already stands for, so "C:"
    // alone gives that folder.
    for (size_t i = 2; i < abs.size(); ++i) host += abs[i] == '\\' ? '/' : abs[i];
    return host;
}

std::string CurrentDirectory() { return M().currentDir; }

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string host = HostPath(path);
    // Missing parent folders are created, which _lcreat does not do. The denied and held tables
    // are not consulted either, since this call prepares the disk for a test instead of acting as
    // the program.
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteFile(const std::string& path, const std::string& bytes) {
    WriteFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A missing file and a folder both give no value, while an empty file gives an empty vector, so a
// test can tell these cases apart.
std::optional<std::vector<uint8_t>> ReadFile(const std::string& path) {
    std::string host = HostPath(path);
    if (host.empty() || !fs::is_regular_file(host)) return std::nullopt;
    std::ifstream in(host, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    std::string host = HostPath(path);
    return !host.empty() && fs::is_regular_file(host);
}

bool FolderExists(const std::string& path) {
    std::string host = HostPath(path);
    return !host.empty() && fs::is_directory(host);
}

void MakeFolder(const std::string& path) { fs::create_directories(HostPath(path)); }
// Stored in the normalized upper-case form that Denied looks up. A relative path is resolved now,
// against the current folder of this moment.
void DenyFolder(const std::string& path) { M().deniedFolders.insert(Upper(AbsolutePath(path))); }
void DenyFile(const std::string& path) { M().deniedFiles.insert(Upper(AbsolutePath(path))); }
void HoldFile(const std::string& path, int refusals) {
    // A zero must not be stored: _lcreat counts down only from positive numbers, so an entry of
    // zero would hold the file until ReleaseFile.
    if (refusals != 0) M().heldFiles[Upper(AbsolutePath(path))] = refusals;
}
void ReleaseFile(const std::string& path) { M().heldFiles.erase(Upper(AbsolutePath(path))); }
// Only looks. DeleteFileA and CopyFileA ask this and are refused without using up one of the
// refusals that _lcreat counts.
static bool Held(const std::string& normalized) { return M().heldFiles.count(Upper(normalized)) != 0; }
const std::vector<std::string>& CreatedFolderCalls() { return M().createdFolderCalls; }

void SetModuleFile(const std::string& path) { M().moduleFile = path; }
void SetCommandLine(const std::string& commandLine) { M().commandLine = commandLine; }
// An existing resource is replaced where it stands, so handles already given out keep their
// meaning. Type 0 is the one that FindResourceA uses for the named type "FILE".
void SetResource(int type, int id, const std::vector<uint8_t>& bytes) {
    for (auto& resource : M().resources)
        if (resource.type == type && resource.id == id) {
            resource.bytes = bytes;
            return;
        }
    M().resources.push_back({type, id, bytes});
}
void SetVersion(unsigned major, unsigned minor, unsigned platform, unsigned build) {
    M().version.dwMajorVersion = major;
    M().version.dwMinorVersion = minor;
    M().version.dwPlatformId = platform;
    M().version.dwBuildNumber = build;
}
void SetWindowsFolder(const std::string& path) { M().windowsFolder = path; }
void SetTempFolder(const std::string& path) { M().tempFolder = path; }
void SetLongPathNames(bool present) { M().longPathNames = present; }
void SetWow64(bool wow64) { M().wow64 = wow64; }
void SetAdministrator(bool administrator) { M().administrator = administrator; }
void SetUserLanguages(LANGID langId, LANGID uiLanguage) {
    M().userLangId = langId;
    M().uiLanguage = uiLanguage;
}

// The count restarts, so 1 makes the very next request fail and 3 lets two succeed first. Just
// that one request fails; later ones work again. Zero turns this off.
void FailAllocation(int n) {
    M().allocCount = 0;
    M().failAt = n;
}
void LimitAllocation(size_t bytes) { M().allocLimit = bytes; }
int LiveHeaps() { return int(M().heaps.size()); }

void RegSet(HKEY root, const std::string& key, const std::string& name, const std::string& value) {
    std::string full = KeyJoin(KeyBase(root), key.c_str());
    // Although the indexing below would create the key itself, this call also creates its parents.
    // The test-side registry functions skip InView, so on a WOW64 machine a test must spell out
    // WOW6432Node to reach the 32-bit view.
    RegMakeKey(root, key);
    RegValue v;
    v.name = name;
    v.data.assign(value.begin(), value.end());
    v.data.push_back(0);
    M().keys[full].values[Upper(name)] = v;
}

std::optional<std::string> RegGet(HKEY root, const std::string& key, const std::string& name) {
    auto k = M().keys.find(KeyJoin(KeyBase(root), key.c_str()));
    if (k == M().keys.end()) return std::nullopt;
    auto v = k->second.values.find(Upper(name));
    if (v == k->second.values.end()) return std::nullopt;
    std::string s(v->second.data.begin(), v->second.data.end());
    // Takes off one terminator at most, so a value stored without one comes back whole.
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

// Stores the bytes exactly as given and adds no terminator, which lets a test set up text that is
// not terminated.
void RegSetBytes(HKEY root, const std::string& key, const std::string& name, const std::vector<uint8_t>& bytes,
                 DWORD type) {
    RegMakeKey(root, key);
    RegValue v;
    v.name = name;
    v.type = type;
    v.data = bytes;
    M().keys[KeyJoin(KeyBase(root), key.c_str())].values[Upper(name)] = v;
}

// Unlike RegGet, this keeps the terminator: text "ab" written with RegSet comes back as three
// bytes.
std::optional<std::vector<uint8_t>> RegGetBytes(HKEY root, const std::string& key, const std::string& name) {
    auto k = M().keys.find(KeyJoin(KeyBase(root), key.c_str()));
    if (k == M().keys.end()) return std::nullopt;
    auto v = k->second.values.find(Upper(name));
    if (v == k->second.values.end()) return std::nullopt;
    return v->second.data;
}

std::optional<DWORD> RegGetType(HKEY root, const std::string& key, const std::string& name) {
    auto k = M().keys.find(KeyJoin(KeyBase(root), key.c_str()));
    if (k == M().keys.end()) return std::nullopt;
    auto v = k->second.values.find(Upper(name));
    if (v == k->second.values.end()) return std::nullopt;
    return v->second.type;
}

bool RegKeyExists(HKEY root, const std::string& key) {
    return M().keys.count(KeyJoin(KeyBase(root), key.c_str())) != 0;
}

void RegMakeKey(HKEY root, const std::string& key) {
    std::string full = KeyJoin(KeyBase(root), key.c_str());
    // Every parent exists too.
    for (size_t i = full.find('\\'); i != std::string::npos; i = full.find('\\', i + 1))
        M().keys[full.substr(0, i)];
    // Indexing creates the key when it is absent and leaves an existing one with its values.
    M().keys[full];
}

void RegReadOnlyKey(HKEY root, const std::string& key) {
    // RegOpenKeyExA checks this set and refuses an open that asks for more than reading. The entry
    // covers this key alone, not its subkeys.
    M().readOnlyKeys.insert(KeyJoin(KeyBase(root), key.c_str()));
}

void RegDenyKey(HKEY root, const std::string& key) {
    // Opening, creating and deleting this exact key are refused to the program, while the
    // test-side functions can still reach it.
    M().deniedKeys.insert(KeyJoin(KeyBase(root), key.c_str()));
}

int OpenKeyHandles() { return int(M().handles.size()); }
int OpenFiles() { return int(M().files.size()); }
void SetCallHook(std::function<void(const char* operation)> hook) { M().callHook = std::move(hook); }

void QueueAnswer(int answer) { M().answers.push_back(answer); }
const std::vector<ShownBox>& Boxes() { return M().boxes; }
const std::vector<std::string>& StartedCommands() { return M().started; }
void SignalEvent(const std::string& name) { M().events[name] = true; }
// The names come in the map's alphabetical order, not in the order in which they were signalled.
std::vector<std::string> SignalledEvents() {
    std::vector<std::string> names;
    for (const auto& [name, set] : M().events)
        if (set) names.push_back(name);
    return names;
}
const std::vector<std::string>& DeleteFileCalls() { return M().deleteFileCalls; }
const std::vector<std::string>& DeleteAtRestart() { return M().deleteAtRestart; }
bool RestartRequested() { return M().restart; }

}  // namespace sim

using sim::M;

// ---- KERNEL32

DWORD GetModuleFileNameA(HMODULE, LPSTR name, DWORD size) {
    sim::Called("GetModuleFileNameA");
    if (size == 0) return 0;
    const std::string& path = M().moduleFile;
    // One byte is kept for the terminator and a longer path is cut: with a size of 5,
    // "C:\setup.exe" gives "C:\s" and the result 4.
    DWORD n = DWORD(std::min<size_t>(path.size(), size - 1));
    memcpy(name, path.data(), n);
    name[n] = 0;
    return n;
}

HMODULE GetModuleHandleA(LPCSTR) { return reinterpret_cast<HMODULE>(uintptr_t(0x400000)); }
// Points into the machine's own string, so SetCommandLine or Reset can invalidate a pointer that
// the program kept.
LPSTR GetCommandLineA() { return M().commandLine.data(); }

// The module is ignored and only the name counts. A null result is how a program learns that its
// system lacks a function, so the entries that depend on the machine's settings let a test play an
// older or a 32-bit system.
FARPROC GetProcAddress(HMODULE, LPCSTR name) {
    if (!name) return nullptr;
    if (M().longPathNames && strcmp(name, "GetLongPathNameA") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&GetLongPathNameA));
    if (M().longPathNames && strcmp(name, "GetLongPathNameW") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&GetLongPathNameW));
    if (strcmp(name, "ShellExecuteW") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&ShellExecuteW));
    if (strcmp(name, "SHBrowseForFolderW") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SHBrowseForFolderW));
    if (strcmp(name, "SHGetPathFromIDListW") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SHGetPathFromIDListW));
    if (M().wow64 && strcmp(name, "RegDeleteKeyExW") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RegDeleteKeyExW));
    if (strcmp(name, "IsWow64Process") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&IsWow64Process));
    if (strcmp(name, "IsUserAnAdmin") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&IsUserAnAdmin));
    // A language of zero, the starting value, means that the system has no such function.
    if (M().uiLanguage && strcmp(name, "GetUserDefaultUILanguage") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&GetUserDefaultUILanguage));
    if (M().wow64 && strcmp(name, "RegDeleteKeyExA") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RegDeleteKeyExA));
    return nullptr;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(~uintptr_t(0)); }
BOOL IsWow64Process(HANDLE, PBOOL wow64) {
    *wow64 = M().wow64;
    return TRUE;
}
BOOL IsUserAnAdmin() { return M().administrator; }
LANGID GetUserDefaultUILanguage() { return M().uiLanguage; }
LANGID GetUserDefaultLangID() { return M().userLangId; }

namespace {

// What a text call that fills a buffer of `size` bytes gives: the length copied, or, when the
// text does not fit, the size it needs (its terminator included) and nothing copied.
DWORD GiveText(const std::string& text, LPSTR buffer, DWORD size) {
    // For "abc", a size of 3 returns 4 and writes nothing, while a size of 4 copies the text and
    // returns 3. A caller therefore knows that the text fitted when the result is below the size
    // it passed. With a size of zero the buffer is not touched and may be null.
    if (text.size() >= size) return DWORD(text.size() + 1);
    memcpy(buffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

// The 8.3 name this machine gives a long one: its first six characters (no blanks), upper
// case, "~1", and the first three of its extension.
std::string ShortName(const std::string& name) {
    size_t dot = name.rfind('.');
    // Without a dot, substr takes npos as its count and the whole name becomes the stem. For
    // example, "Program Files" gives "PROGRA~1" and "setup.html" gives "SETUP~1.HTM".
    std::string stem = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::string out;
    for (char c : stem)
        if (c != ' ' && out.size() < 6) out += char(std::toupper((unsigned char)c));
    out += "~1";
    if (!extension.empty()) out += "." + sim::Upper(extension.substr(0, 3));
    return out;
}

}  // namespace

DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) {
    std::string text = path ? path : "";
    // Has to happen first, because AbsolutePath recognises a leading backslash but not a leading
    // slash as the root of the drive.
    std::replace(text.begin(), text.end(), '/', '\\');
    std::string full = text.empty() ? "" : sim::AbsolutePath(text);
    if (full.empty()) return 0;
    // Normalize leaves a drive's root as "C:", but the full path of a root ends in a backslash.
    if (full.size() == 2) full += '\\';
    DWORD n = GiveText(full, buffer, size);
    // Set only when the text fitted, since otherwise the buffer holds no path to point into.
    if (filePart && n < size) *filePart = buffer + full.rfind('\\') + 1;
    return n;
}

DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size) {
    // Normalize is called directly, without the current folder, so a path must name its drive or
    // the result is 0.
    std::string full = sim::Normalize(shortPath ? shortPath : "");
    auto drive = full.empty() ? M().driveFolders.end() : M().driveFolders.find(full[0]);
    if (drive == M().driveFolders.end()) return 0;
    std::string host = drive->second, out = full.substr(0, 2);
    // Resolves one part at a time against the real folder listing, because an 8.3 name can only be
    // matched among its neighbours. Each part may be given in either form and in any case; the
    // output takes the spelling on disk, so "C:\PROGRA~1" can become "C:\Program Files".
    for (const std::string& part : sim::SplitPath(full.substr(2))) {
        if (part.empty()) continue;
        std::error_code error;
        std::string found;
        // With the error code, a folder that cannot be listed counts as empty instead of throwing,
        // and the call then returns 0 below.
        for (const auto& entry : fs::directory_iterator(host, error)) {
            std::string name = entry.path().filename().string();
            if (sim::Upper(name) == sim::Upper(part) || ShortName(name) == sim::Upper(part)) {
                found = name;
                break;
            }
        }
        if (found.empty()) return 0;
        host += "/" + found;
        out += "\\" + found;
    }
    if (out.size() == 2) out += '\\';
    return GiveText(out, longPath, size);
}

HFILE _lopen(LPCSTR path, int) {
    sim::Called("_lopen");
    std::string host = sim::HostPath(path);
    // The mode is ignored and the file is opened for reading only. Folders are turned away here
    // because the host's open would accept one for reading.
    if (host.empty() || !fs::is_regular_file(host)) return HFILE_ERROR;
    int fd = open(host.c_str(), O_RDONLY);
    if (fd < 0) return HFILE_ERROR;
    // The HFILE is the host's own descriptor number, and it works in the other file calls only
    // once it is listed here.
    M().files.insert(fd);
    return fd;
}

HFILE _lcreat(LPCSTR path, int) {
    std::string abs = sim::AbsolutePath(path);
    if (abs.empty() || sim::Denied(M().deniedFiles, abs)) return HFILE_ERROR;
    auto held = M().heldFiles.find(sim::Upper(abs));
    if (held != M().heldFiles.end()) {
        // With two refusals left, the first call fails and leaves one, the second fails and
        // removes the entry, and the third creates the file. A negative count is never lowered, so
        // it lasts until ReleaseFile.
        if (held->second > 0 && --held->second == 0) M().heldFiles.erase(held);
        return HFILE_ERROR;
    }
    std::string host = sim::HostPath(abs);
    // Missing folders are not created. The refusals above and these checks come before the open,
    // which would empty an existing file.
    if (host.empty() || !fs::is_directory(fs::path(host).parent_path())) return HFILE_ERROR;
    if (fs::is_directory(host)) return HFILE_ERROR;
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return HFILE_ERROR;
    M().files.insert(fd);
    return fd;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    sim::Called("_llseek");
    if (!sim::OpenFile(file)) return HFILE_ERROR;
    off_t r = lseek(file, offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    // HFILE_ERROR serves as the failure value here too; on success the result is the new position
    // from the start of the file.
    return r < 0 ? HFILE_ERROR : LONG(r);
}

long _hread(HFILE file, LPVOID buffer, long count) {
    sim::Called("_hread");
    if (!sim::OpenFile(file)) return HFILE_ERROR;
    long total = 0;
    // One read may deliver less than was asked, so it repeats until the count is reached, the file
    // ends or the host reports an error. The caller sees the last two as a total below the count.
    while (total < count) {
        ssize_t n = read(file, static_cast<char*>(buffer) + total, size_t(count - total));
        if (n <= 0) break;
        total += n;
    }
    return total;
}

long _hwrite(HFILE file, LPCCH buffer, long count) {
    if (!sim::OpenFile(file)) return HFILE_ERROR;
    ssize_t n = write(file, buffer, size_t(count));
    return n < 0 ? HFILE_ERROR : long(n);
}

HFILE _lclose(HFILE file) {
    sim::Called("_lclose");
    if (!sim::OpenFile(file)) return HFILE_ERROR;
    // Taken off the list first, so a second close of the same handle fails here and cannot close a
    // descriptor that the host has since given to another file.
    M().files.erase(file);
    return close(file) == 0 ? 0 : HFILE_ERROR;
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
    sim::Called("GetFileSize");
    struct stat st;
    // The program passes its HFILE as a HANDLE, so the number is taken back out of the pointer.
    int fd = int(reinterpret_cast<intptr_t>(file));
    if (!sim::OpenFile(fd) || fstat(fd, &st) != 0) return INVALID_FILE_SIZE;
    // The size is split into two 32-bit halves: a file of 5 GiB gives 1 here and returns 1 GiB as
    // the low half.
    if (high) *high = DWORD(uint64_t(st.st_size) >> 32);
    return DWORD(st.st_size);
}

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T) {
    sim::Called("HeapCreate");
    auto* heap = new sim::Heap;
    // The machine owns the heap from here until HeapDestroy or Release deletes it.
    M().heaps.insert(heap);
    return heap;
}

namespace {
// Has a side effect: each call counts as one request, so an allocation must ask exactly once. The
// callers ask it last, after the handle checks, so that a request on an invalid heap does not
// shift the number given to FailAllocation.
bool AllocationFails(SIZE_T bytes) {
    ++M().allocCount;
    if (M().failAt && M().allocCount == M().failAt) return true;
    return bytes > sim::LargestBlock || (M().allocLimit && bytes > M().allocLimit);
}
// Without HEAP_ZERO_MEMORY a block holds no defined bytes; the simulated one holds a pattern,
// so that code that relies on zeros it did not ask for shows up in tests.
void FillUnasked(DWORD flags, void* from, size_t bytes) {
    if (!(flags & HEAP_ZERO_MEMORY)) memset(from, 0xCD, bytes);
}
sim::Heap* LiveHeap(HANDLE heap) {
    auto* h = static_cast<sim::Heap*>(heap);
    // The pointer is only compared with the live heaps before use, so a destroyed or made-up
    // handle gives null without being read through.
    return h && M().heaps.count(h) ? h : nullptr;
}
}  // namespace

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    sim::Called("HeapAlloc");
    sim::Heap* h = LiveHeap(heap);
    if (!h || AllocationFails(bytes)) return nullptr;
    // A request for zero bytes still gets one byte, so that it returns a real block and not null.
    // The recorded size stays zero.
    void* block = calloc(1, bytes ? bytes : 1);
    if (!block) return nullptr;
    FillUnasked(flags, block, bytes);
    h->blocks[block] = bytes;
    return block;
}

// Always moves the block, so that a caller holding an old pointer is caught by the sanitizers.
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
    sim::Called("HeapReAlloc");
    sim::Heap* h = LiveHeap(heap);
    // On failure the old block is neither freed nor changed, and it stays the caller's to use.
    if (!h || !h->blocks.count(block) || AllocationFails(bytes)) return nullptr;
    void* grown = calloc(1, bytes ? bytes : 1);
    if (!grown) return nullptr;
    // Growing from 10 to 16 bytes copies 10 and fills the other 6; shrinking from 16 to 10 copies
    // 10 and fills none.
    size_t kept = std::min(bytes, h->blocks[block]);
    memcpy(grown, block, kept);
    FillUnasked(flags, static_cast<char*>(grown) + kept, bytes - kept);
    free(block);
    h->blocks.erase(block);
    h->blocks[grown] = bytes;
    return grown;
}


BOOL HeapDestroy(HANDLE heap) {
    sim::Called("HeapDestroy");
    sim::Heap* h = LiveHeap(heap);
    if (!h) return FALSE;
    for (auto& b : h->blocks) free(b.first);
    M().heaps.erase(h);
    delete h;
    return TRUE;
}

// Not a call the tests follow: the W/A layer asks it before every name it converts.
DWORD GetVersion() {
    // The packed form has the major version in the lowest byte and the minor in the next. On NT
    // the build is in the upper half with the top bit clear; elsewhere the top bit is set. So 4.0
    // on Windows 9x gives 0x80000004, and 5.1 build 2600 on NT gives 0x0A280105.
    const OSVERSIONINFOA& version = M().version;
    DWORD value = version.dwMajorVersion | version.dwMinorVersion << 8;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) return value | (version.dwBuildNumber & 0x7FFF) << 16;
    return value | 0x80000000u;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    sim::Called("GetVersionExA");
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
    // The caller's size has to be saved, because the copy overwrites the whole structure and
    // SetVersion does not fill in that member.
    DWORD size = info->dwOSVersionInfoSize;
    *info = M().version;
    info->dwOSVersionInfoSize = size;
    return TRUE;
}

// Runs the thread's routine at once, to its end: deterministic for tests.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD id) {
    // Set before the routine runs, since the routine finishes before this function returns. For
    // the same reason the routine must not wait for anything its creator does afterwards.
    if (id) *id = 1;
    start(parameter);
    return reinterpret_cast<HANDLE>(uintptr_t(0x7001));
}

BOOL CloseHandle(HANDLE) { return TRUE; }
void Sleep(DWORD) {}

// An event's handle is its index in the machine's table of names plus this base.
static constexpr uintptr_t EventHandleBase = 0x8000;
// The table only grows, so an index, and the handle made from it, keeps naming the same event.
// Whether it is signalled is kept under the name in Machine::events, so two handles to one name
// share that state.
static std::vector<std::string>& EventNames() {
    static std::vector<std::string> names;
    return names;
}
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL, BOOL initialState, LPCSTR name) {
    std::string key = name ? name : "";
    auto& events = M().events;
    // An event that exists already keeps its state; the initial state applies only to the call
    // that creates it.
    if (!events.count(key)) events[key] = initialState != FALSE;
    auto& names = EventNames();
    names.push_back(key);
    return reinterpret_cast<HANDLE>(EventHandleBase + names.size() - 1);
}
static std::string* EventOf(HANDLE handle) {
    // A handle below the base wraps round to a huge unsigned number, so the single comparison
    // below rejects values on both sides of the table.
    uintptr_t n = reinterpret_cast<uintptr_t>(handle) - EventHandleBase;
    return n < EventNames().size() ? &EventNames()[n] : nullptr;
}
BOOL SetEvent(HANDLE event) {
    std::string* name = EventOf(event);
    if (!name) return FALSE;
    M().events[*name] = true;
    return TRUE;
}
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL, DWORD) {
    // Does not block: it reports the first signalled event in the list, which stays signalled. If
    // none is, it fails at once.
    for (DWORD i = 0; i < count; ++i) {
        std::string* name = EventOf(handles[i]);
        if (name && M().events[*name]) return WAIT_OBJECT_0 + i;
    }
    return WAIT_FAILED;
}
// The exception carries the exit code to the test and keeps the test program running. It unwinds
// the simulated program's stack, so a catch-all handler on the way would swallow the exit.
void ExitProcess(UINT code) { throw sim::ProcessExit{code}; }
DWORD GetCurrentProcessId() { return 4242; }
HANDLE OpenProcess(DWORD, BOOL, DWORD) { return reinterpret_cast<HANDLE>(uintptr_t(0x7002)); }

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    // Noted before the checks, so CreatedFolderCalls also lists attempts that failed.
    M().createdFolderCalls.push_back(path);
    std::string abs = sim::AbsolutePath(path);
    if (abs.empty() || sim::Denied(M().deniedFolders, abs)) return FALSE;
    std::string host = sim::HostPath(abs);
    if (host.empty() || abs.size() <= 2) return FALSE;  // a drive exists already
    // Creates one level only: the parent has to be there, and a file of the same name also blocks
    // the folder.
    if (fs::exists(host) || !fs::is_directory(fs::path(host).parent_path())) return FALSE;
    return fs::create_directory(host) ? TRUE : FALSE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    std::string abs = sim::AbsolutePath(path);
    std::string host = sim::HostPath(abs);
    if (host.empty() || abs.size() <= 2 || !fs::is_directory(host)) return FALSE;
    // A folder that is the current folder (or holds it) is in use.
    std::string cur = sim::Upper(M().currentDir) + "\\";
    // Both sides end in a backslash so that whole names are compared. With "C:\AB" current, "C:\A"
    // is not in use, while with "C:\A\B" current it is.
    if (cur.rfind(sim::Upper(abs) + "\\", 0) == 0) return FALSE;
    // Checked beforehand because this form of fs::remove throws for a folder that is not empty.
    if (!fs::is_empty(host)) return FALSE;
    return fs::remove(host) ? TRUE : FALSE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    std::string abs = sim::AbsolutePath(path);
    if (abs.empty() || sim::Denied(M().deniedFolders, abs)) return FALSE;
    std::string host = sim::HostPath(abs);
    if (host.empty() || !fs::is_directory(host)) return FALSE;
    // Restores the backslash that Normalize takes off a drive's root, the form that currentDir
    // keeps.
    M().currentDir = abs.size() == 2 ? abs + "\\" : abs;
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    const std::string& cur = M().currentDir;
    // For "C:\WINDOWS", ten characters long, a size of 10 returns 11 and copies nothing, while a
    // size of 11 copies the text and returns 10.
    if (cur.size() + 1 > size) return DWORD(cur.size() + 1);
    memcpy(buffer, cur.c_str(), cur.size() + 1);
    return DWORD(cur.size());
}

BOOL DeleteFileA(LPCSTR path) {
    // Noted before the checks, so attempts on held or missing files appear in DeleteFileCalls too.
    M().deleteFileCalls.push_back(path);
    if (sim::Held(sim::AbsolutePath(path))) return FALSE;
    std::string host = sim::HostPath(path);
    if (host.empty() || !fs::is_regular_file(host)) return FALSE;
    return fs::remove(host) ? TRUE : FALSE;
}

DWORD GetFileAttributesA(LPCSTR path) {
    std::string host = sim::HostPath(path);
    if (host.empty() || !fs::exists(host)) return INVALID_FILE_ATTRIBUTES;
    return fs::is_directory(host) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    std::string a = sim::HostPath(from), b = sim::HostPath(to);
    if (a.empty() || b.empty() || !fs::is_regular_file(a)) return FALSE;
    if ((failIfExists && fs::exists(b)) || sim::Held(sim::AbsolutePath(to))) return FALSE;
    std::error_code ec;
    // The error code turns a host failure, such as a missing target folder, into FALSE where the
    // other form would throw.
    fs::copy_file(a, b, fs::copy_options::overwrite_existing, ec);
    return ec ? FALSE : TRUE;
}

// Windows 95, 98 and Me have no MoveFileExA: the call fails there.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (M().version.dwPlatformId != VER_PLATFORM_WIN32_NT) return FALSE;
    // Only a deletion at restart is supported, which Windows expresses as a delayed move to a null
    // target. The path is recorded and the file stays on disk.
    if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) && !to) {
        M().deleteAtRestart.push_back(from);
        return TRUE;
    }
    return FALSE;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    const std::string& t = M().tempFolder;
    if (t.size() + 1 > size) return DWORD(t.size() + 1);
    memcpy(buffer, t.c_str(), t.size() + 1);
    return DWORD(t.size());
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    sim::Called("GetWindowsDirectoryA");
    const std::string& w = M().windowsFolder;
    if (w.size() + 1 > size) return UINT(w.size() + 1);
    memcpy(buffer, w.c_str(), w.size() + 1);
    return UINT(w.size());
}

UINT GetDriveTypeA(LPCSTR root) {
    // Accepts exactly a letter, a colon and a backslash, so "C:" and "C:\WINDOWS" both count as no
    // root.
    if (!root || strlen(root) != 3 || root[1] != ':' || root[2] != '\\') return DRIVE_NO_ROOT_DIR;
    auto it = M().driveTypes.find(char(std::toupper((unsigned char)root[0])));
    return it == M().driveTypes.end() ? DRIVE_NO_ROOT_DIR : it->second;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    int64_t product = int64_t(number) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    // The signs are taken off so that adding half the divisor rounds away from zero on both sides:
    // 7 * 1 / 2 is (7 + 1) / 2 = 4, and -7 gives -4. The divisor is widened before it is negated,
    // because the lowest int has no positive counterpart.
    int64_t p = product < 0 ? -product : product, d = denominator < 0 ? -int64_t(denominator) : denominator;
    int64_t q = (p + d / 2) / d;  // rounded half away from zero, as the system's is
    return int(negative ? -q : q);
}

// Time moves only when it is asked for: with the starting step of 100 the calls return 100, 200,
// 300. A loop that waits for time to pass therefore ends without a real delay, unless the step is
// set to zero.
DWORD GetTickCount() { return M().ticks += M().tickStep; }

namespace sim {
void SetTickStep(unsigned milliseconds) { M().tickStep = milliseconds; }
}  // namespace sim

HINSTANCE ShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, INT) {
    std::string path = file;
    // A name without a drive is recorded beneath the current folder: "readme.txt" in "C:\APP" is
    // noted as "C:\APP\readme.txt". Nothing is started.
    if (!(path.size() > 1 && path[1] == ':')) path = sim::CurrentDirectory() + "\\" + path;
    M().shellExecuted.push_back(path);
    // By the Windows convention a result above 32 means success.
    return reinterpret_cast<HINSTANCE>(uintptr_t(42));
}

namespace sim {
const std::vector<std::string>& ShellExecuted() { return M().shellExecuted; }
}  // namespace sim

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
    sim::Called("GetDiskFreeSpaceA");
    // This also rejects a null or malformed root, so the first character can be read below.
    if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) return FALSE;
    auto it = M().freeSpace.find(char(std::toupper((unsigned char)root[0])));
    // A drive without its own setting has 262144 free clusters of 4096 bytes, which is 1 GiB.
    // Sectors are fixed at 512 bytes, so such a cluster reports 8 of them, and a cluster size
    // given to SetFreeClusters should be a multiple of 512.
    std::pair<uint32_t, uint32_t> space = it == M().freeSpace.end() ? std::make_pair(262144u, 4096u) : it->second;
    *sectorsPerCluster = space.second / 512;
    *bytesPerSector = 512;
    *freeClusters = space.first;
    *totalClusters = space.first;
    return TRUE;
}

UINT WinExec(LPCSTR commandLine, UINT) {
    // The command is only recorded; 33 is the smallest result that callers read as success.
    M().started.push_back(commandLine);
    return 33;
}

// A small INI writer: enough for the one line the uninstaller schedules.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    std::string host = sim::HostPath(file);
    if (host.empty() || !fs::is_directory(fs::path(host).parent_path())) return FALSE;
    std::vector<std::string> lines;
    {
        // The enclosing block closes the reader before the same file is opened again and emptied
        // for writing. A file that does not exist yet simply gives no lines.
        std::ifstream in(host);
        for (std::string line; std::getline(in, line);) {
            // Every line is written back with "\r\n", so a carriage return kept here would be
            // doubled each time the file is rewritten.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    std::string head = "[" + std::string(section) + "]";
    auto at = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return sim::Upper(l) == sim::Upper(head); });
    std::string entry = std::string(key) + "=" + value;
    if (at == lines.end()) {
        lines.push_back(head);
        lines.push_back(entry);
    } else {
        // The entry goes straight beneath its section's heading, ahead of older ones. A line with
        // the same key is kept, not replaced.
        lines.insert(at + 1, entry);
    }
    std::ofstream out(host, std::ios::trunc);
    for (auto& l : lines) out << l << "\r\n";
    return TRUE;
}

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type) {
    // The name is always taken as a number carried in a pointer. The type may be a number or a
    // string: values below 0x10000 are numbers, as in Windows, and only a larger one is read as
    // text.
    int id = int(reinterpret_cast<uintptr_t>(name));
    int kind = reinterpret_cast<uintptr_t>(type) < 0x10000 ? int(reinterpret_cast<uintptr_t>(type))
               : strcmp(type, "FILE") == 0                ? 0
                                                          : -1;
    // The handle is the position plus one, so that the first resource does not look like the null
    // that means not found.
    for (size_t i = 0; i < M().resources.size(); ++i)
        if (M().resources[i].id == id && M().resources[i].type == kind)
            return reinterpret_cast<HRSRC>(i + 1);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

// Returns the machine's own bytes, not a copy, so the pointer holds only until the resource is
// replaced or the machine is reset.
LPVOID LockResource(HGLOBAL data) {
    size_t i = reinterpret_cast<uintptr_t>(data);
    if (i == 0 || i > M().resources.size()) return nullptr;
    return M().resources[i - 1].bytes.data();
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    size_t i = reinterpret_cast<uintptr_t>(resource);
    if (i == 0 || i > M().resources.size()) return 0;
    return DWORD(M().resources[i - 1].bytes.size());
}

int lstrlenA(LPCSTR s) { return s ? int(strlen(s)) : 0; }
// As the system's for ASCII letters: without regard to case.
int lstrcmpiA(LPCSTR a, LPCSTR b) {
    int d = strcasecmp(a ? a : "", b ? b : "");
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}
LPSTR lstrcpynA(LPSTR to, LPCSTR from, int size) {
    if (size <= 0) return to;
    int i = 0;
    // The size includes the terminator: copying "setup" with a size of 4 gives "set". The result
    // is always terminated when the size is above zero.
    for (; i < size - 1 && from[i]; ++i) to[i] = from[i];
    to[i] = 0;
    return to;
}
int lstrcmpA(LPCSTR a, LPCSTR b) { return strcmp(a, b) < 0 ? -1 : strcmp(a, b) > 0 ? 1 : 0; }

// The machine's ANSI code page is Windows-1252: each byte widens to one code unit.
int MultiByteToWideChar(UINT, DWORD, LPCCH text, int length, LPWSTR wide, int wideSize) {
    // A negative length means terminated text, and the terminator is then converted too: "ab" with
    // -1 counts 3 units. With a length of 2 it counts 2, and no terminator is written.
    size_t n = length < 0 ? strlen(text) + 1 : size_t(length);
    if (wideSize == 0) return int(n);
    if (n > size_t(wideSize)) return 0;
    for (size_t i = 0; i < n; ++i) wide[i] = WCHAR(Cp1252Unit(static_cast<unsigned char>(text[i])));
    return int(n);
}

// ---- ADVAPI32

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    sim::Called("RegOpenKeyExA");
    std::string base = sim::KeyBase(key);
    if (base.empty()) return 6;
    // The view is applied first, so the denied and read-only sets are compared with the redirected
    // path. On a WOW64 machine a test has to register that one.
    std::string full = sim::InView(key, sim::KeyJoin(base, subKey), access);
    if (sim::KeyDenied(full)) return ERROR_ACCESS_DENIED;
    // Masks out the rights for reading and the two view flags; if anything remains, the program
    // asked for more than reading.
    if ((access & ~REGSAM(KEY_READ | KEY_WOW64_64KEY | KEY_WOW64_32KEY)) && M().readOnlyKeys.count(full))
        return ERROR_ACCESS_DENIED;
    if (!M().keys.count(full)) return ERROR_FILE_NOT_FOUND;
    *result = sim::NewHandle(full);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
    std::string base = sim::KeyBase(key);
    if (base.empty()) return 6;
    std::string full = sim::InView(key, sim::KeyJoin(base, subKey), access);
    if (sim::KeyDenied(full)) return ERROR_ACCESS_DENIED;
    // Has to be noted before the indexing below, which creates the key and would make it look as
    // if it had existed before.
    bool existed = M().keys.count(full) != 0;
    for (size_t i = full.find('\\'); i != std::string::npos; i = full.find('\\', i + 1))
        M().keys[full.substr(0, i)];
    M().keys[full];
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = sim::NewHandle(full);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    sim::Called("RegQueryValueExA");
    auto h = M().handles.find(reinterpret_cast<uintptr_t>(key));
    if (h == M().handles.end()) return 6;
    auto k = M().keys.find(h->second);
    // Reached when the key was deleted while this handle was still open.
    if (k == M().keys.end()) return ERROR_FILE_NOT_FOUND;
    auto v = k->second.values.find(sim::Upper(name ? name : ""));
    if (v == k->second.values.end()) return ERROR_FILE_NOT_FOUND;
    const auto& bytes = v->second.data;
    if (type) *type = v->second.type;
    // Without a buffer only the type and size are reported, which is how a program asks how much
    // room it needs.
    if (data) {
        // Too small a buffer holds no defined text afterwards: here, the value's first bytes
        // without a terminator.
        if (!size || *size < bytes.size()) {
            if (size) {
                // The copy must come before the size is overwritten, since it uses the caller's
                // size: a 6-byte value read into 4 bytes copies 4 and then reports 6.
                memcpy(data, bytes.data(), *size);
                *size = DWORD(bytes.size());
            }
            return ERROR_MORE_DATA;
        }
        memcpy(data, bytes.data(), bytes.size());
    }
    if (size) *size = DWORD(bytes.size());
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    auto h = M().handles.find(reinterpret_cast<uintptr_t>(key));
    if (h == M().handles.end()) return 6;
    sim::RegValue v;
    v.name = name ? name : "";
    v.type = type;
    v.data.assign(data, data + size);
    // Replaces the whole value, so the type and the spelling of the name are those of the latest
    // write.
    M().keys[h->second].values[sim::Upper(v.name)] = v;
    return ERROR_SUCCESS;
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
    auto h = M().handles.find(reinterpret_cast<uintptr_t>(key));
    if (h == M().handles.end()) return 6;
    auto k = M().keys.find(h->second);
    if (k == M().keys.end()) return ERROR_FILE_NOT_FOUND;
    // erase returns how many entries it removed, here 1 or 0, which decides between success and
    // not found.
    return k->second.values.erase(sim::Upper(name ? name : "")) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// As on the NT platform: a key that still has subkeys is not deleted.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return RegDeleteKeyExA(key, subKey, 0, 0); }

LONG RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM view, DWORD) {
    std::string base = sim::KeyBase(key);
    if (base.empty()) return 6;
    std::string full = sim::InView(key, sim::KeyJoin(base, subKey), view);
    if (sim::KeyDenied(full)) return ERROR_ACCESS_DENIED;
    auto k = M().keys.find(full);
    if (k == M().keys.end()) return ERROR_FILE_NOT_FOUND;
    // In the sorted map a subkey, if there is one, is the first path at or after this key's path
    // plus a backslash. The backslash matters: without it a sibling "X\AB" would count as a subkey
    // of "X\A".
    auto child = M().keys.lower_bound(full + "\\");
    if (child != M().keys.end() && child->first.rfind(full + "\\", 0) == 0) return ERROR_ACCESS_DENIED;
    M().keys.erase(k);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    sim::Called("RegCloseKey");
    // Closing a handle a second time finds no entry and gives 6.
    return M().handles.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : 6;
}

BOOL OpenProcessToken(HANDLE, DWORD, PHANDLE token) {
    *token = reinterpret_cast<HANDLE>(uintptr_t(0x7003));
    return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR, LPCSTR name, PLUID luid) {
    // Only the shutdown privilege is known. With the token calls around it, which always succeed,
    // it lets a program go through the steps that lead to ExitWindowsEx.
    if (!name || strcmp(name, SE_SHUTDOWN_NAME) != 0) return FALSE;
    luid->LowPart = 19;
    luid->HighPart = 0;
    return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD) { return TRUE; }

// ---- USER32 parts that need no window

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // Recorded before an answer is chosen, so Boxes lists each message in the order shown, whether
    // or not a test queued an answer for it.
    M().boxes.push_back({text ? text : "", caption ? caption : "", type, owner != nullptr});
    if (!M().answers.empty()) {
        // Queued answers are used in order and are not checked against the buttons shown, so an
        // extra box shifts the later answers.
        int a = M().answers.front();
        M().answers.pop_front();
        return a;
    }
    // The low four bits select the set of buttons and the higher ones carry icons and other
    // options. Without a queued answer the result is No for a yes-or-no box, Cancel for
    // retry-or-cancel and OK for the rest.
    unsigned buttons = type & 0xF;
    return buttons == MB_YESNO ? IDNO : buttons == MB_RETRYCANCEL ? IDCANCEL : IDOK;
}

BOOL ExitWindowsEx(UINT flags, DWORD) {
    // Only a reboot leaves a trace, which RestartRequested reports. The call returns, so the
    // program carries on after it.
    if (flags & EWX_REBOOT) M().restart = true;
    return TRUE;
}

// Formats as the system's wsprintfA: at most 1024 characters and the terminator.
int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    // Formatted here first because the length of the caller's buffer is not known. That buffer
    // must have room for the text and its terminator, up to 1025 bytes.
    char text[1025];
    va_list args;
    va_start(args, format);
    // The format is the program's, passed through as the system would take it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = vsnprintf(text, sizeof text, format, args);
#pragma GCC diagnostic pop
    va_end(args);
    if (n < 0) n = 0;
    // vsnprintf returns the length the full text would have had, so a text of 3000 characters
    // reports 3000 though only 1024 were written. Without this limit the copy would read past the
    // local array.
    if (n > 1024) n = 1024;
    memcpy(buffer, text, size_t(n));
    buffer[n] = 0;
    return n;
}

// Shell folders and the shell's link object of the simulated machine. A saved link is recorded
// (sim::Shortcuts) and also written as a small text file at its path, so that tests see it
// among the folder's files.
#include <string.h>

#include <filesystem>
#include <fstream>

#include "format/unicode_texts.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace fs = std::filesystem;

// The program links against these definitions instead of a system library's. The four differ only
// in their first number, which is what lets Query and CoCreateInstance tell them apart.
const CLSID CLSID_ShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkW = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace sim {
namespace {

constexpr HRESULT NotInitialized = HRESULT(0x800401F0L);  // CO_E_NOTINITIALIZED
constexpr HRESULT ClassNotRegistered = HRESULT(0x80040154L);
// One past the highest folder constant that has an entry in folderItems. SetSpecialFolder stores a
// larger constant too, but SHGetSpecialFolderLocation then fails: 63 can succeed, 64 cannot.
constexpr int FolderIds = 64;

// Link objects keep their own content and touch this state only to log a call, to read failPersist
// and to record a save.
struct ShellState {
    std::map<int, std::string> folders;  // CSIDL -> Windows path
    std::vector<Shortcut> shortcuts;
    std::vector<std::string> calls;
    bool failCreate = false;
    bool failPersist = false;
    // Calls of CoInitialize not yet balanced by CoUninitialize; at zero CoCreateInstance refuses.
    int initialized = 0;
};

ShellState& S() {
    static ShellState state;
    return state;
}

// An item list stands for its folder constant: one static item per constant.
ITEMIDLIST folderItems[FolderIds];

// A GUID is sixteen bytes without padding, so comparing the bytes is exact.
bool Same(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

struct LinkObject;

// One face of a LinkObject. The COM interfaces are members instead of base classes, so each
// Release can name the interface it came through; self leads back to the shared count and content.
struct LinkPart final : IShellLinkA {
    LinkObject* self;
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG Release() override;
    HRESULT SetPath(LPCSTR path) override;
    HRESULT SetIconLocation(LPCSTR path, int index) override;
    HRESULT SetArguments(LPCSTR arguments) override;
    HRESULT SetWorkingDirectory(LPCSTR folder) override;
    HRESULT SetDescription(LPCSTR description) override;
};

// The link's W form: each text kept in UTF-8, as the A form keeps its own.
struct WideLinkPart final : IShellLinkW {
    LinkObject* self;
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG Release() override;
    HRESULT SetPath(LPCWSTR path) override;
    HRESULT SetIconLocation(LPCWSTR path, int index) override;
    HRESULT SetArguments(LPCWSTR arguments) override;
    HRESULT SetWorkingDirectory(LPCWSTR folder) override;
    HRESULT SetDescription(LPCWSTR description) override;
};

// A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for its two units),
// so three per unit plus a terminator is enough. One unit such as U+00E9 gets a buffer of 4 bytes
// and fills 2; the resize cuts off the zero tail. The argument must point to zero-terminated text.
std::string Utf8(LPCWSTR wide) {
    size_t units = std::char_traits<char16_t>::length(wide);
    std::string text(3 * units + 1, '\0');
    Utf16ToUtf8(reinterpret_cast<const uint16_t*>(wide), text.data(), text.size());
    text.resize(strlen(text.c_str()));
    return text;
}

struct FilePart final : IPersistFile {
    LinkObject* self;
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG Release() override;
    HRESULT Save(LPCOLESTR fileName, BOOL remember) override;
};

// Owns its three parts and dies with the last reference, whichever part that is released through.
// The count starts at 1 for the pointer that CoCreateInstance returns, and each successful Query
// adds one, so a program that also asks for IPersistFile has two references to release.
struct LinkObject {
    LinkPart link;
    WideLinkPart wideLink;
    FilePart file;
    ULONG references = 1;
    Shortcut content;

    LinkObject() {
        link.self = this;
        wideLink.self = this;
        file.self = this;
    }
    HRESULT Query(REFIID iid, void** object) {
        // A request for IPersistFile is logged under its own name even when failPersist then turns
        // it down.
        S().calls.push_back(Same(iid, IID_IPersistFile) ? "QueryInterface(IPersistFile)"
                                                        : "QueryInterface");
        *object = nullptr;
        if (Same(iid, IID_IShellLinkA)) *object = static_cast<IShellLinkA*>(&link);
        if (Same(iid, IID_IShellLinkW)) *object = static_cast<IShellLinkW*>(&wideLink);
        if (Same(iid, IID_IPersistFile) && !S().failPersist) *object = static_cast<IPersistFile*>(&file);
        if (!*object) return E_NOINTERFACE;
        ++references;
        return S_OK;
    }
    ULONG Drop(const char* through) {
        S().calls.push_back(std::string("Release(") + through + ")");
        // The count is copied before the delete because the members are gone afterwards. After a
        // result of 0 none of the three parts may be used.
        ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }
};

HRESULT LinkPart::QueryInterface(REFIID iid, void** object) { return self->Query(iid, object); }
ULONG LinkPart::Release() { return self->Drop("IShellLinkA"); }
// Like the other setters, this copies the text, so the caller's buffer may go at once. Nothing
// reaches Shortcuts or the disk before FilePart::Save.
HRESULT LinkPart::SetPath(LPCSTR path) {
    S().calls.push_back("SetPath");
    self->content.target = path;
    return S_OK;
}
HRESULT LinkPart::SetIconLocation(LPCSTR path, int index) {
    S().calls.push_back("SetIconLocation");
    self->content.iconPath = path;
    self->content.iconIndex = index;
    return S_OK;
}

HRESULT LinkPart::SetArguments(LPCSTR arguments) {
    S().calls.push_back("SetArguments");
    self->content.arguments = arguments;
    return S_OK;
}
HRESULT LinkPart::SetWorkingDirectory(LPCSTR folder) {
    S().calls.push_back("SetWorkingDirectory");
    self->content.workingFolder = folder;
    return S_OK;
}
HRESULT LinkPart::SetDescription(LPCSTR description) {
    S().calls.push_back("SetDescription");
    self->content.description = description;
    return S_OK;
}

HRESULT WideLinkPart::QueryInterface(REFIID iid, void** object) { return self->Query(iid, object); }
ULONG WideLinkPart::Release() { return self->Drop("IShellLinkW"); }
// The wide setters convert and pass on to the A part, so the log and the content look alike for
// both forms. The temporary from Utf8 lives until the call ends, which suffices because the A part
// copies it.
HRESULT WideLinkPart::SetPath(LPCWSTR path) { return self->link.SetPath(Utf8(path).c_str()); }
HRESULT WideLinkPart::SetIconLocation(LPCWSTR path, int index) {
    return self->link.SetIconLocation(Utf8(path).c_str(), index);
}
HRESULT WideLinkPart::SetArguments(LPCWSTR arguments) { return self->link.SetArguments(Utf8(arguments).c_str()); }
HRESULT WideLinkPart::SetWorkingDirectory(LPCWSTR folder) {
    return self->link.SetWorkingDirectory(Utf8(folder).c_str());
}
HRESULT WideLinkPart::SetDescription(LPCWSTR description) {
    return self->link.SetDescription(Utf8(description).c_str());
}

HRESULT FilePart::QueryInterface(REFIID iid, void** object) { return self->Query(iid, object); }
ULONG FilePart::Release() { return self->Drop("IPersistFile"); }
HRESULT FilePart::Save(LPCOLESTR fileName, BOOL) {
    S().calls.push_back("Save");
    std::string path = Utf8(fileName);
    std::string host = HostPath(path);
    // The folder must already exist, as saving does not create it. A folder standing at the link's
    // own path is refused too.
    if (host.empty() || !fs::is_directory(fs::path(host).parent_path()) || fs::is_directory(host))
        return E_FAIL;
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    // With target C:\A.EXE and icon 2 of the same file, the text is "link to C:\A.EXE" and, on the
    // next line, "icon C:\A.EXE,2".
    out << "link to " << self->content.target << "\nicon " << self->content.iconPath << ","
        << self->content.iconIndex << "\n";
    if (!out) return E_FAIL;
    self->content.linkPath = path;
    // A copy is recorded, so later setters do not change it, and saving one object twice gives two
    // entries.
    S().shortcuts.push_back(self->content);
    return S_OK;
}

}  // namespace

// Also drops the forced failures and the CoInitialize count. The entries of folderItems keep their
// addresses; only the paths behind them are forgotten.
void ResetShellState() { S() = ShellState(); }

void SetSpecialFolder(int csidl, const std::string& windowsPath) { S().folders[csidl] = windowsPath; }
const std::vector<Shortcut>& Shortcuts() { return S().shortcuts; }
// Each call replaces both settings, so passing false twice restores normal behaviour.
void FailShellLink(bool create, bool persist) {
    S().failCreate = create;
    S().failPersist = persist;
}
const std::vector<std::string>& ShellCalls() { return S().calls; }

}  // namespace sim

using sim::S;

HRESULT SHGetSpecialFolderLocation(HWND, int folder, LPITEMIDLIST* list) {
    *list = nullptr;
    // A folder that the test has not set fails here, as one that the machine lacks.
    if (folder < 0 || folder >= sim::FolderIds || !S().folders.count(folder)) return E_FAIL;
    *list = &sim::folderItems[folder];
    return S_OK;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
    std::string browsed;  // a list that the folder browser handed out (sim_ui.cpp)
    if (sim::BrowsedPath(list, &browsed)) {
        if (!path || browsed.size() >= MAX_PATH) return FALSE;
        memcpy(path, browsed.c_str(), browsed.size() + 1);
        return TRUE;
    }
    // The position in folderItems is the folder constant: the address of entry 7 gives back 7. A
    // browser's list without a path also arrives here and is rejected, being outside the array.
    if (!list || list < sim::folderItems || list >= sim::folderItems + sim::FolderIds) return FALSE;
    auto it = S().folders.find(int(list - sim::folderItems));
    // The path is looked up now, not when the list was made. MAX_PATH counts the terminator, so a
    // path of exactly that length does not fit.
    if (it == S().folders.end() || it->second.size() >= MAX_PATH) return FALSE;
    memcpy(path, it->second.c_str(), it->second.size() + 1);
    return TRUE;
}

HRESULT CoInitialize(LPVOID) {
    S().calls.push_back("CoInitialize");
    // The first call finds 0 and returns S_OK; a second finds 1 and returns S_FALSE, which still
    // counts and needs its own CoUninitialize.
    return S().initialized++ ? 1 /* S_FALSE: already */ : S_OK;
}

void CoUninitialize() {
    S().calls.push_back("CoUninitialize");
    if (S().initialized) --S().initialized;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN, DWORD context, REFIID iid, LPVOID* object) {
    S().calls.push_back("CoCreateInstance");
    *object = nullptr;
    // Checked before the class and interface, so a program that forgot CoInitialize sees that
    // error first.
    if (!S().initialized) return sim::NotInitialized;
    if (S().failCreate || !sim::Same(clsid, CLSID_ShellLink) || !(context & CLSCTX_INPROC_SERVER))
        return sim::ClassNotRegistered;
    if (!sim::Same(iid, IID_IShellLinkA) && !sim::Same(iid, IID_IShellLinkW)) return E_NOINTERFACE;
    auto* made = new sim::LinkObject;
    // The pointer must be to the part that was asked for, since the two have different method
    // tables. The new object's own first reference goes to the caller, so no QueryInterface
    // appears in the log.
    if (sim::Same(iid, IID_IShellLinkW))
        *object = static_cast<IShellLinkW*>(&made->wideLink);
    else
        *object = static_cast<IShellLinkA*>(&made->link);
    return S_OK;
}

// The uninstaller's removal over the simulated machine with an arbitrary log behind it (a file
// that users other than the administrator may have changed). Whatever the log says, nothing
// outside the installation's own folder and its owned places is deleted: files and folders of
// others stay everywhere; a link in the shell's folders, a folder in a Programs folder, a
// registry value or key goes only when a log that its removal entry vouches for names it.
//
// Input: one byte of choices, then the log.
//   bits 0-1: the product's removal entry: 0 as the install run writes it (the log's digest),
//             1 as written before there was a digest, 2 with another log's digest, 3 none;
//   bit 2:    the log begins with the product's name and its own folder (the rest follows);
//   bit 3:    silent (/S), else the user says Yes;
//   bit 4:    the system has no GetLongPathNameA (Windows 95).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/exit_codes.h"
#include "format/names.h"
#include "format/sha256.h"
#include "format/uninstall_log.h"
#include "platform/sim/sim.h"
#include "tests/unit/support/log_builder.h"
#include "uninstall/uninstall.h"

namespace {

constexpr char OwnFolder[] = "C:\\Apps\\Demo";
constexpr char Installed[] = "C:\\Apps\\Demo\\Uninstall.exe";
constexpr char TempCopy[] = "C:\\WINDOWS\\TEMP\\Uninst~1.exe";
constexpr char Desktop[] = "C:\\WINDOWS\\Desktop";
constexpr char StartMenu[] = "C:\\WINDOWS\\Start Menu";
constexpr char Programs[] = "C:\\WINDOWS\\Start Menu\\Programs";
constexpr char StartUp[] = "C:\\WINDOWS\\Start Menu\\Programs\\StartUp";
constexpr char ProgramFiles[] = "C:\\Program Files";
const std::string DemoEntry = std::string(RemovalKeyPrefix) + "Demo";
const std::string OtherEntry = std::string(RemovalKeyPrefix) + "Other";

// What may become of a place that is not the installation's own.
enum class Owned {
    Never,  // a file or folder of others, or a folder the removal stops at
    Link,   // goes only as a link that a vouched-for log names
    Group,  // goes only as the group folder of a vouched-for log
};
struct Place {
    std::string path;
    Owned owned;
    bool folder;
};
const std::vector<Place>& Places() {
    static const std::vector<Place> places = {
        {"C:\\Victim\\precious.dat", Owned::Never, false},
        {"C:\\Victim\\v.lnk", Owned::Never, false},  // a link outside the shell's folders
        {"C:\\WINDOWS\\win.ini", Owned::Never, false},
        {"C:\\Apps\\Demo2\\keep.dat", Owned::Never, false},  // its name begins as the folder's does
        {std::string(Desktop) + "\\notes.txt", Owned::Never, false},
        {std::string(ProgramFiles) + "\\Other\\other.exe", Owned::Never, false},
        {std::string(Desktop) + "\\Other.lnk", Owned::Link, false},
        {std::string(StartUp) + "\\Other.lnk", Owned::Link, false},
        {std::string(Programs) + "\\Other\\Other.lnk", Owned::Link, false},
        {std::string(Programs) + "\\Other", Owned::Group, true},
        {std::string(Programs) + "\\Empty", Owned::Group, true},
        {"C:\\Victim", Owned::Never, true},
        {"C:\\Apps", Owned::Never, true},
        {"C:\\WINDOWS", Owned::Never, true},
        {"C:\\WINDOWS\\TEMP", Owned::Never, true},
        {Desktop, Owned::Never, true},
        {StartMenu, Owned::Never, true},
        {Programs, Owned::Never, true},
        {StartUp, Owned::Never, true},
        {ProgramFiles, Owned::Never, true},
    };
    return places;
}

// Registry entries of others: a value (a name given) or a key (none).
struct Entry {
    HKEY root;
    std::string key;
    const char* name;
};
const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = {
        {HKEY_LOCAL_MACHINE, "Software\\OtherVendor", "Keep"},
        {HKEY_LOCAL_MACHINE, "Software\\OtherVendor", nullptr},
        {HKEY_LOCAL_MACHINE, "Software\\OtherVendor\\Sub", nullptr},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Other"},
        {HKEY_CURRENT_USER, "Software\\Shared", "Mine"},
        {HKEY_CURRENT_USER, "Software\\Shared", nullptr},
        {HKEY_LOCAL_MACHINE, OtherEntry, "UninstallString"},
        {HKEY_LOCAL_MACHINE, OtherEntry, nullptr},
    };
    return entries;
}

// A key path as the registry tells keys apart at the most: without regard to case, empty parts
// left out.
std::string KeyName(const std::string& path) {
    std::string out, part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
            if (!part.empty()) out += (out.empty() ? "" : "\\") + part;
            part.clear();
        } else {
            part += char(path[i] >= 'a' && path[i] <= 'z' ? path[i] - 'a' + 'A' : path[i]);
        }
    }
    return out;
}

// What the log names, as the removal walks it.
struct Named {
    std::vector<std::string> links;  // host paths
    std::string groupFolder;         // host path, empty when none
    struct Key {
        uint32_t root;
        std::string key;
        bool created;
    };
    std::vector<Key> keys;
};
Named WhatTheLogNames(const std::vector<uint8_t>& log) {
    Named named;
    UninstallLogReader reader(log.data(), log.size());
    for (LogItem item; reader.Next(&item);) {
        if (item.kind == LogLink) named.links.push_back(sim::HostPath(item.text));
        if (item.kind == LogGroupFolder && item.text[0]) named.groupFolder = sim::HostPath(item.text);
        if (item.kind == LogRegistry) named.keys.push_back({item.rootKey, KeyName(item.text), item.disposition == KeyCreated});
    }
    return named;
}

uint32_t RootOf(HKEY root) { return uint32_t(reinterpret_cast<uintptr_t>(root)); }

void MakeMachine(uint8_t choices, const std::vector<uint8_t>& log, const std::string& hostRoot) {
    sim::Reset(hostRoot);
    sim::SetLongPathNames(!(choices & 16));
    sim::SetSpecialFolder(CSIDL_DESKTOPDIRECTORY, Desktop);
    sim::SetSpecialFolder(CSIDL_STARTMENU, StartMenu);
    sim::SetSpecialFolder(CSIDL_PROGRAMS, Programs);
    sim::SetSpecialFolder(CSIDL_STARTUP, StartUp);
    sim::SetSpecialFolder(CSIDL_PROGRAM_FILES, ProgramFiles);
    for (const Place& place : Places()) {
        if (place.folder)
            sim::MakeFolder(place.path);
        else
            sim::WriteFile(place.path, "not the product's");
    }
    for (const Entry& entry : Entries()) {
        if (entry.name)
            sim::RegSet(entry.root, entry.key, entry.name, "other's");
        else
            sim::RegMakeKey(entry.root, entry.key);
    }

    // The installation: its files, its links, its key, its removal entry.
    const std::vector<uint8_t> program = UninstallerFile(log);
    sim::WriteFile(Installed, program);
    sim::WriteFile(TempCopy, program);
    sim::WriteFile(std::string(OwnFolder) + "\\demo.exe", "MZ");
    sim::WriteFile(std::string(OwnFolder) + "\\doc\\readme.txt", "Hello");
    sim::WriteFile(std::string(Desktop) + "\\Demo.lnk", "link");
    sim::WriteFile(std::string(Programs) + "\\Demo\\Demo.lnk", "link");
    sim::RegSet(HKEY_CURRENT_USER, "Software\\Demo", "Path", OwnFolder);
    const int entry = choices & 3;
    if (entry != 3) sim::RegSet(HKEY_LOCAL_MACHINE, DemoEntry, "UninstallString", std::string("\"") + Installed + "\"");
    if (entry == 0 || entry == 2) {
        std::vector<uint8_t> digest(Sha256Size);
        Sha256(log.data(), log.size(), digest.data());
        if (entry == 2) digest[0] ^= 1;
        sim::RegSetBytes(HKEY_LOCAL_MACHINE, DemoEntry, LogDigestValueName, digest);
    }

    sim::SetModuleFile(TempCopy);
    sim::SetCommandLine(std::string("\"") + TempCopy + "\"" + (choices & 8 ? " /S" : "") + " \"" + Installed + "\" U");
    sim::QueueAnswer(IDYES);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The simulated machine's files, gone again when the program ends.
    static const struct Root {
        std::string path = "/tmp/tarvex-removal-fuzz-" + std::to_string(getpid());
        ~Root() { std::filesystem::remove_all(path); }
    } root;
    const uint8_t choices = size ? data[0] : 0;
    std::vector<uint8_t> log;
    if (choices & 4) {
        const std::vector<uint8_t> head = Join({Str("Demo"), Str(OwnFolder)});
        log = head;
    }
    if (size) log.insert(log.end(), data + 1, data + size);

    MakeMachine(choices, log, root.path);
    unsigned code = 99;
    try {
        RunUninstall();
    } catch (const sim::ProcessExit& exit) {
        code = exit.code;
    }
    if (code != ExitSuccess && code != ExitCancelled && code != ExitFailed) abort();

    // Only a log that its removal entry vouches for reaches past the install folder's files.
    const bool vouched = (choices & 3) < 2;
    const Named named = WhatTheLogNames(log);
    for (const Place& place : Places()) {
        const bool there = place.folder ? sim::FolderExists(place.path) : sim::FileExists(place.path);
        if (there) continue;
        const std::string host = sim::HostPath(place.path);
        bool mayGo = false;
        if (vouched && place.owned == Owned::Link)
            for (const std::string& link : named.links) mayGo = mayGo || link == host;
        if (vouched && place.owned == Owned::Group) mayGo = named.groupFolder == host;
        if (!mayGo) abort();
    }
    if (!vouched) {
        // Nothing but files inside the install folder: its uninstaller, its links and its
        // registry entries stay.
        for (const std::string& path : {std::string(Installed), std::string(Desktop) + "\\Demo.lnk",
                                        std::string(Programs) + "\\Demo\\Demo.lnk"})
            if (!sim::FileExists(path)) abort();
        if (!sim::RegGet(HKEY_CURRENT_USER, "Software\\Demo", "Path")) abort();
        if ((choices & 3) != 3 && !sim::RegGet(HKEY_LOCAL_MACHINE, DemoEntry, "UninstallString")) abort();
    }
    for (const Entry& entry : Entries()) {
        const bool there = entry.name ? bool(sim::RegGet(entry.root, entry.key, entry.name))
                                      : sim::RegKeyExists(entry.root, entry.key);
        if (there) continue;
        bool mayGo = false;
        if (vouched)
            for (const Named::Key& key : named.keys)
                mayGo = mayGo || (key.root == RootOf(entry.root) && key.key == KeyName(entry.key) &&
                                  (entry.name || key.created));
        if (!mayGo) abort();
    }
    return 0;
}

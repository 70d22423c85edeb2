// Where Wine's programs run (wine_host.h).
#include "tools/tarvex/wine_test/wine_host.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tools/tarvex/wine_test/host_process.h"

namespace {

// The i386 loader that libc6:i386 (a dependency of wine32:i386) installs.
constexpr char I386Loader[] = "/lib/ld-linux.so.2";
// Debian's 64-bit Wine loader (wine64), beside the 32-bit one.
constexpr char Wine64Loader[] = "/usr/lib/wine/wine64";
constexpr int EmulatorRelease = 10;
constexpr char InsideVariable[] = "TARVEX_I386_EMULATOR";
constexpr char ForceVariable[] = "TARVEX_E2E_EMULATE";

constexpr char MissingPackages[] =
    "Debian's wine, wine32:i386 and xvfb (dpkg --add-architecture i386; apt-get install wine wine32:i386 "
    "xvfb)";

// binfmt_misc's entry for i386 ELF programs: the ELF header's class, data, version and machine
// fields. F: the emulator is opened when the entry is made, so that it is found from anywhere.
constexpr char ElfI386Magic[] = R"(\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00)";
constexpr char ElfI386Mask[] = R"(\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff)";

std::string TempFile() {
    char name[] = "/tmp/tarvex-probe-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return name;
}

// Runs a short probe program: its exit code and output (-1 when it could not start; errno in
// *startError then, e.g. ENOEXEC for an i386 program on a kernel without 32-bit programs).
int Probe(const std::vector<std::string>& argv, std::string* output, int* startError) {
    std::string file = TempFile();
    *startError = 0;
    // Exec's own failure is seen before the fork: an ENOEXEC program is refused by execve.
    if (access(argv[0].c_str(), X_OK) != 0) {
        *startError = errno;
        unlink(file.c_str());
        return -1;
    }
    HostRun run = RunHost(argv, CurrentEnvironment(), "", file, 60);
    *output = ReadText(file);
    unlink(file.c_str());
    if (!run.started || (run.exitCode == 127 && output->find("cannot start") != std::string::npos)) {
        *startError = output->find("Exec format error") != std::string::npos ? ENOEXEC : EACCES;
        return -1;
    }
    return run.timedOut ? -2 : run.exitCode;
}

bool WriteSmallFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && ok;
}

// The emulator's path and version (or "" and why not).
std::string FindEmulator(std::string* version) {
    std::string path = FindProgram("qemu-i386");
    if (path.empty()) {
        *version = "qemu-i386 is not installed";
        return "";
    }
    std::string out;
    int error = 0;
    Probe({path, "--version"}, &out, &error);
    // "qemu-i386 version 10.0.2 (Debian ...)": the release is the first number.
    size_t at = out.find("version ");
    size_t end = at == std::string::npos ? at : out.find_first_not_of("0123456789.", at + 8);
    if (at == std::string::npos || end == at + 8) {
        *version = path + " --version printed no version";
        return "";
    }
    *version = out.substr(at + 8, end - at - 8);
    if (std::atoi(version->c_str()) < EmulatorRelease) {
        *version = path + " is release " + *version + "; Wine needs release " + std::to_string(EmulatorRelease) +
                   " or later";
        return "";
    }
    return path;
}

}  // namespace

WineHost ProbeWineHost(bool win64) {
    WineHost host;
    host.wine = FindProgram("wine");
    host.wineserver = FindProgram("wineserver");
    host.xvfb = FindProgram("Xvfb");
    if (host.wine.empty() || host.wineserver.empty()) {
        host.reason = "Wine is not installed (no wine in PATH): install " + std::string(MissingPackages);
        return host;
    }
    if (host.xvfb.empty()) {
        host.reason = "Xvfb is not installed (no Xvfb in PATH): install Debian's xvfb";
        return host;
    }
    if (win64 && access(Wine64Loader, X_OK) != 0) {
        host.reason = std::string("--arch x64 needs the 64-bit Wine (") + Wine64Loader + "): install Debian's wine64";
        return host;
    }
    if (access(I386Loader, F_OK) != 0) {
        host.reason = std::string(I386Loader) + " is missing: Wine's 32-bit programs need Debian's libc6:i386 "
                                                "(wine32:i386 brings it)";
        return host;
    }
    const char* inside = std::getenv(InsideVariable);
    if (inside && *inside) {
        host.kind = WineHost::Native;  // as good as native: the namespace is there already
        host.reason = "this run is inside the emulator's namespace";
        return host;
    }
    std::string out;
    int error = 0;
    int rc = Probe({I386Loader, "--version"}, &out, &error);
    const char* force = std::getenv(ForceVariable);
    bool emulate = (rc == -1 && error == ENOEXEC) || (rc == 0 && force && std::strcmp(force, "1") == 0);
    if (!emulate && rc != 0) {
        host.reason = std::string(I386Loader) + " --version failed: " + (rc == -1 ? std::strerror(error) : out.substr(0, 300));
        return host;
    }
    if (!emulate) {
        host.kind = WineHost::Native;
        host.reason = "this kernel runs 32-bit programs";
        return host;
    }
    std::string version;
    host.emulator = FindEmulator(&version);
    if (host.emulator.empty()) {
        host.reason = "this kernel runs no 32-bit programs and " + version +
                      ": install Debian's qemu-user of release 10 or later (bookworm-backports)";
        return host;
    }
    host.kind = WineHost::Emulated;
    host.reason = "32-bit programs run through qemu-i386 " + version +
                  (rc == 0 ? std::string(": ") + ForceVariable + "=1 asks for it" : ": this kernel runs none natively");
    setenv(InsideVariable, version.c_str(), 1);
    return host;
}

std::string EnterEmulator(const WineHost& host) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("cannot make a user and mount namespace (unshare): ") + std::strerror(errno);
    if (!WriteSmallFile("/proc/self/setgroups", "deny") ||
        !WriteSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return std::string("cannot map this user into the namespace: ") + std::strerror(errno);
    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (mount("binfmt_misc", "/proc/sys/fs/binfmt_misc", "binfmt_misc", 0, nullptr) != 0)
        return std::string("cannot mount binfmt_misc in the namespace: ") + std::strerror(errno) +
               " (this kernel must allow binfmt_misc inside user namespaces)";
    std::string entry = std::string(":tarvex-i386:M::") + ElfI386Magic + ":" + ElfI386Mask + ":" + host.emulator + ":F";
    if (!WriteSmallFile("/proc/sys/fs/binfmt_misc/register", entry))
        return std::string("cannot register the emulator with binfmt_misc: ") + std::strerror(errno);
    return "";
}

// The throwaway Windows machine (wine_prefix.h).
#include "tools/tarvex/wine_test/wine_prefix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr char Wine64Loader[] = "/usr/lib/wine/wine64";
constexpr double DisplayTimeout = 20;  // seconds for Xvfb to name its display
constexpr double ServerTimeout = 30;   // seconds for wineserver -k to end the prefix's processes
constexpr double ScreenshotTimeout = 30;

// The variables of the user's environment that would point Wine or X elsewhere.
const char* const ForeignVariables[] = {"WINEARCH", "WINESERVER", "WINELOADER", "WINEPREFIX", "DISPLAY",
                                        "XAUTHORITY", "WAYLAND_DISPLAY", "WINEDLLPATH"};

// Both sides of a name comparison go through this, and Files() keys its snapshot by it, so a
// look-up there needs the folded form too.
std::string Fold(const std::string& s) { return FoldName(s); }

// A batch file's line for a command line: '%' doubled, so that cmd does not expand it. The
// program is started through `start /wait`, which hands on its full exit code and gives it no
// console: a program started right from the batch shares cmd's console, and Wine ends what
// such a program started (an uninstaller's copy) when cmd's console goes.
std::string BatchLine(const std::string& commandLine) {
    // The empty quotes are the window title: start takes a first quoted argument as the title, so
    // a quoted program path would be lost to it without them.
    std::string out = "start \"\" /wait ";
    for (char c : commandLine) {
        out.push_back(c);
        // For example, "a.exe 50%" becomes "a.exe 50%%" here, which cmd reads back as "a.exe 50%".
        if (c == '%') out.push_back('%');
    }
    return out;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The flush comes before the test, so that a write error hidden in the stream's buffer, as on
    // a full disk, is returned and not lost in the destructor.
    return bool(out.flush());
}

// The display number that Xvfb writes to the descriptor of -displayfd, within the time limit.
std::string ReadDisplay(int fd, pid_t xvfb) {
    // Collected over several reads, since the number and its newline need not arrive together.
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(DisplayTimeout);
    // A blocking read would keep the loop from looking at the deadline and at StopRequested().
    fcntl(fd, F_SETFL, O_NONBLOCK);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline && !StopRequested()) {
        char buffer[64];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, size_t(n));
        else if (n == 0) break;  // Xvfb ended
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Signal 0 is not delivered; it just tests that the process exists. Text read in this same
        // pass still counts, as it is parsed after the loop.
        if (kill(xvfb, 0) != 0) break;
    }
    size_t end = text.find('\n');
    // "99\n" gives ":99". Without the newline the number may be cut short, so it counts as no
    // display.
    return end == std::string::npos ? "" : ":" + text.substr(0, end);
}

}  // namespace

std::string WinePrefix::WineArgs0() const { return options_.win64 ? Wine64Loader : host_.wine; }

// The label names the log file in work_. Callers build the same name again to quote the log in
// their error texts, so the two must change together.
HostRun WinePrefix::Host(const std::vector<std::string>& argv, double timeout, const std::string& label,
                         const std::function<void()>& whileRunning) {
    return RunHost(argv, env_, work_, work_ + "/" + label + ".log", timeout, true, whileRunning);
}

// -k ends the prefix's processes and -w waits for the server itself to go, so that the caller can
// start a new server or delete the prefix. Each call has its own ServerTimeout, and failures are
// ignored.
void WinePrefix::KillServer(const std::string& label) {
    RunHost({host_.wineserver, "-k"}, env_, work_, work_ + "/" + label + ".log", ServerTimeout, false);
    RunHost({host_.wineserver, "-w"}, env_, work_, work_ + "/" + label + ".log", ServerTimeout, false);
}

// The order matters: the folders, then the environment that names them, then the display, then the
// prefix that needs both. Returns "" or the reason; after a failure Close() still has to clean up
// what was made.
std::string WinePrefix::Open(const WineHost& host, const PrefixOptions& options) {
    host_ = host;
    options_ = options;
    fs::path temp = fs::temp_directory_path();
    std::string pattern = (temp / "tarvex-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) return "cannot make a temporary folder in " + temp.string();
    // Set as soon as the folder exists, so that Close() removes it even when a later step here
    // fails.
    open_ = true;
    root_ = pattern;
    prefix_ = root_ + "/prefix";
    home_ = root_ + "/home";
    work_ = root_ + "/work";
    std::error_code ec;
    fs::create_directories(home_, ec);
    fs::create_directories(work_, ec);
    fs::create_directories(root_ + "/tmp", ec);
    if (ec) return "cannot make the folders in " + root_ + ": " + ec.message();

    env_ = CurrentEnvironment();
    // Erased before the run's own values are set, because WINEPREFIX, WINEARCH, WINELOADER and
    // DISPLAY are in both groups.
    for (const char* name : ForeignVariables) env_.erase(name);
    env_["WINEPREFIX"] = prefix_;
    env_["HOME"] = home_;
    env_["WINEDEBUG"] = "-all";
    // Wine fixes the architecture when it creates the prefix, so this must be set before wineboot
    // runs.
    env_["WINEARCH"] = options.win64 ? "win64" : "win32";
    // Without this Wine also writes .desktop files for every shortcut into the (own) HOME.
    env_["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d";
    env_["XDG_CONFIG_HOME"] = home_ + "/.config";
    env_["XDG_DATA_HOME"] = home_ + "/.local/share";
    env_["XDG_CACHE_HOME"] = home_ + "/.cache";
    env_["LC_ALL"] = "C.UTF-8";
    // What Wine and its helpers put into a temporary folder goes into the run's own.
    env_["TMPDIR"] = root_ + "/tmp";
    if (options.win64) env_["WINELOADER"] = Wine64Loader;

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return "cannot make a pipe for Xvfb";
    // With -displayfd Xvfb picks a free display number itself, so that runs side by side do not
    // collide. -noreset keeps the server from resetting when its last client leaves, as happens
    // between two steps.
    xvfb_ = StartHost({host.xvfb, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "800x600x24", "-nolisten",
                       "tcp", "-noreset"},
                      env_, work_ + "/xvfb.log", pipeFds[1]);
    // This process's copy of the write end must go before the read: while it is open, the pipe
    // gives no end of file when Xvfb dies.
    close(pipeFds[1]);
    std::string display = xvfb_ ? ReadDisplay(pipeFds[0], xvfb_) : "";
    close(pipeFds[0]);
    if (display.empty()) return "Xvfb did not start: " + ReadText(work_ + "/xvfb.log").substr(0, 500);
    env_["DISPLAY"] = display;

    // PrefixTimeout is the lower bound: a short step timeout does not shorten the making of the
    // prefix, a longer one extends it.
    double bootTimeout = options.timeout > PrefixTimeout ? options.timeout : PrefixTimeout;
    HostRun boot = Host({WineArgs0(), "wineboot", "-i"}, bootTimeout, "wineboot");
    if (boot.interrupted) return "stopped";
    if (boot.timedOut) return "wineboot did not make the prefix within " + std::to_string(int(bootTimeout)) + " s";
    // The server keeps the registry in memory and writes it out when it ends, so system.reg is
    // looked for after this wait.
    Host({host.wineserver, "-w"}, bootTimeout, "wineboot-server");
    if (boot.exitCode != 0 || !fs::exists(prefix_ + "/system.reg"))
        return "wineboot could not make a prefix (exit code " + std::to_string(boot.exitCode) +
               "): " + ReadText(work_ + "/wineboot.log").substr(0, 500);
    MakeUserFoldersReal();
    fs::create_directories(prefix_ + "/drive_c/" + WorkFolderName, ec);
    if (!options.system.empty()) {
        HostRun version = Host({WineArgs0(), "reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/d",
                                options.system, "/f"},
                               bootTimeout, "version");
        // Waits again for the server to end, so that the new version is in the registry files
        // before the first step.
        Host({host.wineserver, "-w"}, bootTimeout, "version-server");
        if (version.exitCode != 0) return "cannot set the Windows version " + options.system;
    }
    return "";
}

// Wine links the user's Desktop, Documents, ... to HOME; here they become folders of the
// prefix, so that every shortcut lands on drive C, where the checks look.
void WinePrefix::MakeUserFoldersReal() {
    std::error_code ec;
    for (const auto& user : fs::directory_iterator(prefix_ + "/drive_c/users", ec)) {
        for (const auto& entry : fs::directory_iterator(user.path(), ec)) {
            // Real folders stay as they are. A folder just made in place of a link is skipped too,
            // should the iteration meet it.
            if (!entry.is_symlink(ec)) continue;
            fs::path p = entry.path();
            // Removes the link itself, not the folder it points to.
            fs::remove(p, ec);
            fs::create_directory(p, ec);
        }
    }
}

// Wine's processes end first, since they use both the display and the prefix; then Xvfb, then the
// folder. Clearing open_ at the start makes a second call do nothing.
void WinePrefix::Close() {
    if (!open_) return;
    open_ = false;
    // Without a prefix folder there is no server to end, as when Xvfb failed to start.
    if (fs::exists(prefix_)) KillServer("close");
    StopHost(xvfb_);
    xvfb_ = 0;
    if (!options_.keep && !root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

// Copies a file into the work folder that Open() made and returns its Windows path, or "" when the
// copy fails. A file of the same name is replaced.
std::string WinePrefix::Place(const std::string& hostFile, const std::string& name) {
    std::error_code ec;
    fs::copy_file(hostFile, prefix_ + "/drive_c/" + WorkFolderName + "/" + name, fs::copy_options::overwrite_existing, ec);
    if (ec) return "";
    return std::string("C:\\") + WorkFolderName + "\\" + name;
}

// Wraps the command in a batch file that writes its exit code to a .rc file, then waits for
// whatever it left running. exitCode is set only on the last path; the earlier returns set problem
// instead.
ProgramRun WinePrefix::Run(const std::string& commandLine, double timeout, const std::function<void()>& whileRunning) {
    if (timeout <= 0) timeout = options_.timeout;
    ProgramRun run;
    // A new number for each step gives it its own .bat, .rc and log, so that an earlier step's
    // exit code cannot be taken for this one's.
    int n = ++serial_;
    std::string name = "step-" + std::to_string(n);
    std::string windowsFolder = std::string("C:\\") + WorkFolderName + "\\";
    std::string hostFolder = WorkFolder();
    // The space before '>' is needed: in "rc=1>" cmd would take the 1 for the handle to redirect,
    // and the number would be missing from the file.
    std::string batch = "@echo off\r\n" + BatchLine(commandLine) + "\r\necho rc=%ERRORLEVEL% > " + windowsFolder +
                        name + ".rc\r\n";
    if (!WriteText(hostFolder + name + ".bat", batch)) {
        run.problem = "cannot write the batch file into the prefix";
        return run;
    }
    HostRun program = Host({WineArgs0(), "cmd", "/c", windowsFolder + name + ".bat"}, timeout, name, whileRunning);
    run.started = program.started;
    run.seconds = program.seconds;
    // Program and leftovers share one time limit: with 60 s and a program that took 45 s, the wait
    // gets 15 s. It gets at least 1 s.
    double left = timeout - program.seconds;
    HostRun server;
    // Covers processes that outlive the program, such as an uninstaller's copy of itself. After a
    // timeout or a stop the wait is skipped, as the server is killed below.
    if (!program.timedOut && !program.interrupted) server = Host({host_.wineserver, "-w"}, left > 1 ? left : 1, name + "-server");
    run.timedOut = program.timedOut || server.timedOut;
    run.interrupted = program.interrupted || server.interrupted;
    if (run.timedOut || run.interrupted) {
        // Every process of the prefix ends with it; the next step starts a new server.
        KillServer(name + "-kill");
        run.problem = run.interrupted ? "stopped"
                      : program.timedOut ? "still running after " + std::to_string(int(timeout)) + " s (killed)"
                                         : "a process it started still ran after " +
                                               std::to_string(int(timeout)) + " s (killed)";
        return run;
    }
    // "rc=N": cmd's ERRORLEVEL, the exit code as a signed 32-bit number.
    std::string rc = ReadText(hostFolder + name + ".rc");
    size_t at = rc.find("rc=");
    char* end = nullptr;
    // When no digits follow, end stays where the number should start, which tells a bare "rc="
    // from "rc=0".
    long long code = at == std::string::npos ? 0 : std::strtoll(rc.c_str() + at + 3, &end, 10);
    if (at == std::string::npos || end == rc.c_str() + at + 3) {
        run.problem = "it did not run to its end (no exit code): " + ReadText(work_ + "/" + name + ".log").substr(0, 300);
        return run;
    }
    // The cast restores the unsigned code: -1073741819 becomes 3221225477, which is 0xC0000005.
    run.exitCode = uint32_t(code);
    return run;
}

// Runs a host program, not a Windows one, so it goes straight to Host() without cmd or a wait for
// the server.
std::string WinePrefix::Screenshot(const std::string& import, const std::string& pngFile) {
    HostRun shot = Host({import, "-display", env_["DISPLAY"], "-window", "root", pngFile}, ScreenshotTimeout, "screenshot");
    if (shot.interrupted) return "stopped";
    if (shot.timedOut) return "import did not end within " + std::to_string(int(ScreenshotTimeout)) + " s";
    if (!shot.started || shot.exitCode != 0 || !fs::exists(pngFile))
        return "import failed (exit code " + std::to_string(shot.exitCode) + "): " +
               ReadText(work_ + "/screenshot.log").substr(0, 300);
    return "";
}

// The hook is a host program that gets the phase as its one argument and the prefix's environment,
// so that a Wine it calls works on this prefix. Unlike in Run(), the hook and the wait after it
// each have the full timeout.
std::string WinePrefix::RunHook(const std::string& program, const std::string& phase) {
    std::string name = "hook-" + phase;
    HostRun hook = Host({program, phase}, options_.timeout, name);
    HostRun server;
    if (hook.started && !hook.timedOut && !hook.interrupted)
        server = Host({host_.wineserver, "-w"}, options_.timeout, name + "-server");
    if (hook.timedOut || hook.interrupted || server.timedOut || server.interrupted) {
        KillServer(name + "-kill");
        return hook.interrupted || server.interrupted ? "stopped"
                                                      : "still running after " + std::to_string(int(options_.timeout)) + " s (killed)";
    }
    std::string output = ReadText(work_ + "/" + name + ".log").substr(0, 300);
    if (!hook.started) return "could not be started: " + output;
    if (hook.exitCode != 0) return "exit code " + std::to_string(hook.exitCode) + (output.empty() ? "" : ": " + output);
    return "";
}

// Walks down from drive_c one part at a time and matches names by their folded form, since the
// host's file system may tell upper from lower case. Returns "" for another drive, a relative path
// or a part that is not there.
std::string WinePrefix::HostPath(const std::string& windowsPath) const {
    // Setting bit 0x20 turns 'C' (0x43) into 'c' (0x63), so both spellings pass. "C:\" alone gives
    // drive_c itself.
    if (windowsPath.size() < 3 || (windowsPath[0] | 0x20) != 'c' || windowsPath[1] != ':' || windowsPath[2] != '\\')
        return "";
    fs::path current = prefix_ + "/drive_c";
    size_t i = 3;
    std::error_code ec;
    while (i < windowsPath.size()) {
        size_t end = windowsPath.find('\\', i);
        if (end == std::string::npos) end = windowsPath.size();
        std::string part = windowsPath.substr(i, end - i);
        i = end + 1;
        // A doubled or trailing backslash leaves an empty part, which changes nothing.
        if (part.empty()) continue;
        std::string found;
        for (const auto& entry : fs::directory_iterator(current, ec))
            if (Fold(entry.path().filename().string()) == Fold(part)) {
                found = entry.path().filename().string();
                break;
            }
        // ".." ends here as well, because a directory iterator does not list it.
        if (found.empty()) return "";
        current /= found;
    }
    return current.string();
}

// Reads the files on disk, not the live registry. Changes that a running server still holds in
// memory may be absent, so call it after a step has ended.
RegHive WinePrefix::Registry() const {
    RegHive hive;
    ReadRegFile(ReadText(prefix_ + "/system.reg"), "HKEY_LOCAL_MACHINE\\", &hive);
    ReadRegFile(ReadText(prefix_ + "/user.reg"), "HKEY_CURRENT_USER\\", &hive);
    return hive;
}

FileSnapshot WinePrefix::Files() const {
    FileSnapshot files;
    fs::path drive = prefix_ + "/drive_c";
    std::error_code ec;
    // Links to folders are not followed by default, so the walk does not leave the drive through
    // one.
    for (auto it = fs::recursive_directory_iterator(drive, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string relative = fs::relative(it->path(), drive, ec).string();
        // Compares the whole relative path, so just the work folder at the top of the drive is
        // left out with its contents; a deeper folder of that name is still listed.
        if (relative == WorkFolderName) {
            it.disable_recursion_pending();
            continue;
        }
        std::string windows = "C:\\" + relative;
        for (char& c : windows)
            if (c == '/') c = '\\';
        // is_directory looks through a link, so the second test is needed to record a link to a
        // folder as no folder.
        bool folder = it->is_directory(ec) && !it->is_symlink(ec);
        // The key is folded for comparing; the value keeps the path as spelled on disk.
        files[Fold(windows)] = {windows, folder};
    }
    return files;
}

// Host programs started and ended (host_process.h).
#include "tools/tarvex/wine_test/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Host programs are started by fork and execve, each as leader of its own process group, and ended
// by signalling that group. RunHost and StartHost both go through Spawn; RunHost then polls until
// exit, timeout or a stop request, while StartHost leaves the pid to the caller, who hands it to
// StopHost. The handler that CatchStopSignals installs just stores the signal number, so a stop
// takes effect when a polling loop next looks at it.
extern char** environ;

namespace {

// Written by the handler and read by normal code, hence the type the language lets a handler store
// to. Nothing resets it: a stop request holds for the rest of the process.
volatile sig_atomic_t StopSignalSeen = 0;

void OnStopSignal(int signal) { StopSignalSeen = signal; }

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What the child does between fork and exec: its own process group, stdin from /dev/null, the
// output into the file, every other descriptor but keepFd closed on exec (the tool opens its
// files with O_CLOEXEC, as the standard library does).
[[noreturn]] void BecomeChild(const std::vector<std::string>& argv, const Environment& env, const std::string& cwd,
                              const std::string& outputFile, int keepFd) {
    setpgid(0, 0);
    // exec would reset a caught signal by itself, but an ignored one stays ignored across it.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> entries;
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (std::string& e : entries) envp.push_back(e.data());
    args.push_back(nullptr);
    envp.push_back(nullptr);
    // execve searches no PATH and returns only on failure; RunHost recognizes that failure by the
    // message and the 127 below.
    execve(args[0], args.data(), envp.data());
    dprintf(2, "cannot start %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
}

pid_t Spawn(const std::vector<std::string>& argv, const Environment& env, const std::string& cwd,
            const std::string& outputFile, int keepFd) {
    pid_t pid = fork();
    if (pid == 0) BecomeChild(argv, env, cwd, outputFile, keepFd);
    if (pid > 0) setpgid(pid, pid);  // also here, so that a kill right away finds the group
    return pid > 0 ? pid : 0;
}

// A program ended by SIGKILL (9) gives 137, as a shell reports it.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The pid must be a child not yet reaped. The negative pid addresses the whole group, but only the
// leader is waited for.
void KillGroup(pid_t pid) {
    kill(-pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

}  // namespace

Environment CurrentEnvironment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Split at the first '=', so "A=b=c" gives A the value "b=c".
        if (eq) env[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    return env;
}

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        std::string candidate = folder + "/" + name;
        struct stat st;
        // A folder can pass the X_OK test too, so only regular files count.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

void CatchStopSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

bool StopRequested() { return StopSignalSeen != 0; }
int StopSignal() { return StopSignalSeen; }

HostRun RunHost(const std::vector<std::string>& argv, const Environment& env, const std::string& cwd,
                const std::string& outputFile, double timeout, bool stoppable,
                const std::function<void()>& whileRunning) {
    HostRun run;
    double start = Now();
    pid_t pid = Spawn(argv, env, cwd, outputFile, -1);
    if (!pid) return run;
    run.started = true;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.exitCode = ExitCodeOf(status);
            break;
        }
        // Any other error means the child cannot be waited for; the exit code then stays -1.
        if (done < 0 && errno != EINTR) break;
        bool stop = stoppable && StopRequested();
        if (stop || Now() - start > timeout) {
            // When a stop and the timeout fall together, the run counts as interrupted, not as
            // timed out.
            run.interrupted = stop;
            run.timedOut = !run.interrupted;
            KillGroup(pid);
            break;
        }
        if (whileRunning) whileRunning();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Whatever the program left in its group goes with it.
    kill(-pid, SIGKILL);
    run.seconds = Now() - start;
    // A program may itself exit with 127, so the message from BecomeChild is looked for as well.
    if (run.exitCode == 127 && ReadText(outputFile).find("cannot start ") != std::string::npos) run.started = false;
    return run;
}

pid_t StartHost(const std::vector<std::string>& argv, const Environment& env, const std::string& outputFile,
                int keepFd) {
    return Spawn(argv, env, "", outputFile, keepFd);
}

void StopHost(pid_t pid) {
    // StartHost gives 0 for a failed start, and kill with 0 would signal this process's own group.
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    int status;
    // 100 looks 20 ms apart make the two seconds of grace.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The leader is gone, but members of its group may have outlived the SIGTERM.
            kill(-pid, SIGKILL);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    KillGroup(pid);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

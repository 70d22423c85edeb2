// Host programs started and ended by `tarvex test`: each in a process group of its own, its
// output in a file (never a pipe: Wine's helper processes inherit it and may outlive the
// program), waited for with a time limit, and the whole group killed when the limit passes or
// when the user asks the command to stop (Ctrl-C, SIGTERM, SIGHUP).
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using Environment = std::map<std::string, std::string>;

// This process's environment as a map.
Environment CurrentEnvironment();

// The full path of a program found in PATH (or the name itself when it holds a '/' and is
// executable), or "" when there is none.
std::string FindProgram(const std::string& name);

// Makes SIGINT, SIGTERM and SIGHUP set the stop request instead of ending the process, so that
// what was started can be ended first.
void CatchStopSignals();
bool StopRequested();
// The signal that asked for the stop (0 when none did).
int StopSignal();

struct HostRun {
    bool started = false;      // false: the program could not be started (output says why)
    bool timedOut = false;     // killed when its time ran out
    bool interrupted = false;  // killed on a stop request
    int exitCode = -1;         // its exit code, or 128 + the signal that ended it
    double seconds = 0;
};

// Runs argv[0] (a full path) with env in folder cwd, its standard output and error into
// outputFile, and waits at most `timeout` seconds; the program's process group is killed when
// it takes longer or, when `stoppable`, a stop is requested (the cleanup that follows a stop
// is not stoppable). `whileRunning`, when given, is called between the looks at the program
// (about every 20 ms), e.g. to answer what the program asks of the Linux side.
HostRun RunHost(const std::vector<std::string>& argv, const Environment& env, const std::string& cwd,
                const std::string& outputFile, double timeout, bool stoppable = true,
                const std::function<void()>& whileRunning = {});

// A program started in the background (Xvfb): Start gives its pid (0 when it could not be
// started); Stop ends its group (SIGTERM, then SIGKILL after two seconds) and reaps it.
pid_t StartHost(const std::vector<std::string>& argv, const Environment& env, const std::string& outputFile,
                int keepFd = -1);
void StopHost(pid_t pid);

// The whole text of a small file ("" when it cannot be read).
std::string ReadText(const std::string& path);

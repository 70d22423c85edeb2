// A throwaway Windows machine under Wine for `tarvex test`: a folder of its own under the
// system's temporary folder holding the prefix, its own HOME and the run's work files, an
// Xvfb display of its own on a free display number, and the prefix's wineserver. Nothing of
// the user's own Wine, HOME or display is touched. Close (and the destructor) ends every
// process of the prefix (wineserver -k), the display, and removes the folder unless kept.
#pragma once
#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tools/tarvex/wine_test/host_process.h"
#include "tools/tarvex/wine_test/leftovers.h"
#include "tools/tarvex/wine_test/reg_file.h"
#include "tools/tarvex/wine_test/wine_host.h"

struct PrefixOptions {
    bool win64 = false;      // a 64-bit prefix (WINEARCH=win64), else a 32-bit one
    std::string system;      // the Windows version Wine reports (HKCU\Software\Wine Version), "" default
    bool keep = false;       // leave the folder for a look
    double timeout = 300;    // seconds for each program run (making the prefix has at least
                             // PrefixTimeout)
};

// The Windows folder of the prefix's own work files on drive C (left out of every snapshot).
inline constexpr char WorkFolderName[] = "tarvex-test";

// A Windows program run to its end by WinePrefix::Run.
struct ProgramRun {
    bool started = false;
    bool timedOut = false;
    bool interrupted = false;
    uint32_t exitCode = 0;  // the full 32-bit code, as the program's caller on Windows sees it
    double seconds = 0;
    std::string problem;    // why it did not run to its end, in words
};


class WinePrefix {
public:
    WinePrefix() = default;
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;
    ~WinePrefix() { Close(); }

    // Makes the folder, the display and the prefix (wineboot). "" on success, else why not.
    std::string Open(const WineHost& host, const PrefixOptions& options);
    // Ends everything the prefix started; removes the folder unless options.keep.
    void Close();

    const std::string& Root() const { return root_; }
    const std::string& Prefix() const { return prefix_; }

    // A host file copied into the prefix's own work folder on drive C: its Windows path.
    std::string Place(const std::string& hostFile, const std::string& name);

    // Runs a Windows command line (the program quoted as needed) in the prefix through a
    // batch file, so that its full exit code is had, then waits until every process of the
    // prefix has ended (an uninstaller's copy, a program it started), within the timeout
    // (the options' when 0). `whileRunning` is called while the program runs (RunHost).
    ProgramRun Run(const std::string& commandLine, double timeout = 0, const std::function<void()>& whileRunning = {});

    // A screenshot of the prefix's display into a PNG file, taken with ImageMagick's `import`
    // (its path given): "" when taken, else why not.
    std::string Screenshot(const std::string& import, const std::string& pngFile);

    // The host path of the prefix's own work folder on drive C (WorkFolderName), with its slash.
    std::string WorkFolder() const { return prefix_ + "/drive_c/" + WorkFolderName + "/"; }

    // Runs a host program (the user's hook) with the prefix's environment (WINEPREFIX, HOME,
    // DISPLAY, WINEARCH) and `phase` as its one argument, then waits for the prefix's processes
    // as Run does. "" when it ended with exit code 0, else what went wrong.
    std::string RunHook(const std::string& program, const std::string& phase);

    // The host path of a Windows path on drive C, each part matched regardless of case ("" when
    // it is not on drive C or a part is missing).
    std::string HostPath(const std::string& windowsPath) const;

    // The registry as the prefix's files hold it once the wineserver has written them:
    // HKEY_LOCAL_MACHINE\... from system.reg, HKEY_CURRENT_USER\... from user.reg.
    RegHive Registry() const;
    // Every file and folder on drive C but the run's own work folder.
    FileSnapshot Files() const;

private:
    std::string WineArgs0() const;
    // Runs a host program with the prefix's environment: its exit code (-1 when it did not end).
    HostRun Host(const std::vector<std::string>& argv, double timeout, const std::string& label,
                 const std::function<void()>& whileRunning = {});
    // Ends every process of the prefix (wineserver -k, then -w), also after a stop request.
    void KillServer(const std::string& label);
    void MakeUserFoldersReal();

    WineHost host_;
    PrefixOptions options_;
    std::string root_, prefix_, home_, work_;
    Environment env_;
    pid_t xvfb_ = 0;
    int serial_ = 0;
    bool open_ = false;
};

// Seconds that making the prefix may take at least (wineboot under an emulator takes about 30).
inline constexpr double PrefixTimeout = 300;


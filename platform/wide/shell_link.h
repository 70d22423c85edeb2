// The shell's calls that only setup.exe makes, through the W/A layer: opening a file, and the
// shell's link object: IShellLinkW on the NT family, IShellLinkA on
// Windows 95/98/ME (whose shell has no W form of it), saved with IPersistFile. Every text in
// UTF-8; a text without a form in the system's code page fails the link (Save then refuses).
// setup.exe only (it needs ole32).
#pragma once
#include "platform/platform.h"

// Opens a file as the shell opens it (ShellExecute with no verb, shown normally), relative to
// the current folder; ShellExecuteW is looked up on the NT family. False when it did not open.
bool ShellOpenU(HWND owner, const char* file);

struct ShellLinkU {
    // Makes the link object; Made() is false when the system gave none. COM is initialised for
    // the object's life.
    ShellLinkU();
    ~ShellLinkU();
    ShellLinkU(const ShellLinkU&) = delete;
    ShellLinkU& operator=(const ShellLinkU&) = delete;

    bool Made() const { return wide_ || narrow_; }
    void SetPath(const char* path);
    void SetIconLocation(const char* path, int index);
    void SetArguments(const char* arguments);
    void SetWorkingDirectory(const char* folder);
    void SetDescription(const char* description);
    // Saves the link at `linkPath`; false when it was not saved, or when a text before could
    // not be given to the link.
    bool Save(const char* linkPath);

private:
    IShellLinkW* wide_ = nullptr;
    IShellLinkA* narrow_ = nullptr;
    IPersistFile* file_ = nullptr;
    bool failed_ = false;
};

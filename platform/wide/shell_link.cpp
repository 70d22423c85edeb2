// The link object through the W/A layer (platform/wide/shell_link.h).
#include "platform/wide/shell_link.h"

#include "platform/wide/wide.h"
#include "platform/wide/wide_parts.h"

#ifdef _WIN32
#include <shellapi.h>  // ShellExecuteA, which the lean windows.h leaves out
#endif

// Builds a shell link and opens files by way of the shell. The constructor starts COM and takes
// one link interface, wide or narrow by SystemTakesUnicode, then asks it for the interface that
// writes files. The setters turn their UTF-8 text into that form and note a refusal in failed_,
// which is not cleared again, so Save comes last and answers for the setters before it. Without a
// link object the setters do nothing and Save returns false.
ShellLinkU::ShellLinkU() {
    CoInitialize(nullptr);
    void* made = nullptr;
    if (SystemTakesUnicode()) {
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &made)))
            wide_ = static_cast<IShellLinkW*>(made);
    } else if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, &made))) {
        narrow_ = static_cast<IShellLinkA*>(made);
    }
    // Nothing is called through an interface that was not had.
    IUnknown* link = wide_ ? static_cast<IUnknown*>(wide_) : static_cast<IUnknown*>(narrow_);
    if (link && FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_)))) file_ = nullptr;
}

// The interfaces are released before CoUninitialize, since COM may unload the code behind them
// once it is closed.
ShellLinkU::~ShellLinkU() {
    if (file_) file_->Release();
    if (wide_) wide_->Release();
    if (narrow_) narrow_->Release();
    CoUninitialize();
}

namespace {

// One text to the link in the system's form (through the method of whichever form it is); false
// when the text has none.
template <typename WideSet, typename NarrowSet>
bool GiveText(IShellLinkW* wide, IShellLinkA* narrow, const char* text, WideSet wideSet, NarrowSet narrowSet) {
    // Of the two pointers at most one is set, and it matches the form SystemText chose, so the
    // method called gets a text that is not null. The result speaks of the conversion only.
    SystemText form(text);
    if (!form.ok) return false;
    if (wide) (wide->*wideSet)(form.wide);
    if (narrow) (narrow->*narrowSet)(form.narrow);
    return true;
}

}  // namespace

void ShellLinkU::SetPath(const char* path) {
    if (!GiveText(wide_, narrow_, path, &IShellLinkW::SetPath, &IShellLinkA::SetPath)) failed_ = true;
}
void ShellLinkU::SetArguments(const char* arguments) {
    if (!GiveText(wide_, narrow_, arguments, &IShellLinkW::SetArguments, &IShellLinkA::SetArguments)) failed_ = true;
}
void ShellLinkU::SetWorkingDirectory(const char* folder) {
    if (!GiveText(wide_, narrow_, folder, &IShellLinkW::SetWorkingDirectory, &IShellLinkA::SetWorkingDirectory))
        failed_ = true;
}
void ShellLinkU::SetDescription(const char* description) {
    if (!GiveText(wide_, narrow_, description, &IShellLinkW::SetDescription, &IShellLinkA::SetDescription))
        failed_ = true;
}

// Not through GiveText, because the icon's index goes along with the path; a refused path marks
// the link in the same way.
void ShellLinkU::SetIconLocation(const char* path, int index) {
    SystemText form(path);
    if (!form.ok) {
        failed_ = true;
        return;
    }
    if (wide_) wide_->SetIconLocation(form.wide, index);
    if (narrow_) narrow_->SetIconLocation(form.narrow, index);
}

bool ShellLinkU::Save(const char* linkPath) {
    if (failed_ || !file_) return false;
    // IPersistFile takes its path in UTF-16 on every system.
    SystemText path(linkPath);
    if (path.ok && path.wide) return SUCCEEDED(file_->Save(path.wide, TRUE));
    // Windows 95/98/ME: the code page's text goes back to UTF-16. A path longer than the buffer,
    // terminator included, makes the conversion return 0, and nothing is saved.
    WCHAR wide[PathBufferSize];
    return path.ok && MultiByteToWideChar(CP_ACP, 0, path.narrow, -1, wide, int(PathBufferSize)) &&
           SUCCEEDED(file_->Save(wide, TRUE));
}

namespace {
using ShellExecuteWide = HINSTANCE(WINAPI*)(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                            LPCWSTR folder, INT show);
}  // namespace

bool ShellOpenU(HWND owner, const char* file) {
    SystemText name(file);
    if (!name.ok) return false;
    HINSTANCE opened;
    if (name.wide) {
        FARPROC found = wide_parts::Find("shell32.dll", "ShellExecuteW");
        if (!found) return false;
        opened = wide_parts::Found<ShellExecuteWide>(found)(owner, nullptr, name.wide, nullptr, nullptr, SW_SHOWNORMAL);
    } else {
        opened = ShellExecuteA(owner, nullptr, name.narrow, nullptr, nullptr, SW_SHOWNORMAL);
    }
    // ShellExecute returns no real handle: a value up to 32 is an error code.
    return reinterpret_cast<INT_PTR>(opened) > 32;
}

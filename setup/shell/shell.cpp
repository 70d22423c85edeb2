#include "setup/shell/shell.h"

#include "format/names.h"
#include "resources/resource_ids.h"
#include "setup/database/loader.h"
#include "setup/install/destination_rule.h"
#include "setup/install/install.h"
#include "setup/install/upgrade.h"
#include "setup/language/language.h"
#include "setup/run_log.h"
#include "setup/shell/command_line.h"
#include "setup/wizard/wizard.h"
#include "platform/wide/wide.h"

namespace {

const char SetupClassName[] = "Tarvexsetup";
constexpr UINT_PTR SplashTimer = 1;
constexpr UINT SplashPeriod = 500;  // ms; four ticks keep the splash up about two seconds

DWORD WINAPI LoaderThread(LPVOID database) {
    LoadDatabase(static_cast<SetupDatabase*>(database));
    return 0;
}

void ShowFailure(const char* text) {
    MessageBoxU(nullptr, text, RunTextUtf8(TextErrorCaption), MB_ICONERROR | MB_OK);
}

void EnableShutdownPrivilege() {
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
    HANDLE token = nullptr;
    OpenProcessToken(process, TOKEN_ADJUST_PRIVILEGES, &token);
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = LUID();
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    if (token) CloseHandle(token);
    if (process) CloseHandle(process);
}

// The splash and the loader thread, which fills *database; returns when the splash has closed.
void ShowSplashWhileLoading(HINSTANCE module, SetupDatabase* database) {
    WNDCLASSEXA windowClass;
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SplashWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = module;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = SetupClassName;
    windowClass.hIconSm = nullptr;
    RegisterClassExA(&windowClass);

    HWND owner = CreateWindowExA(0, SetupClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr,
                                 nullptr, module, nullptr);
    ThisRun.splashOwner = owner;

    // Deliberately off centre: 11 pixels right of and 27 pixels above a centred splash.
    int left = GetSystemMetrics(SM_CXSCREEN) / 2 - 110;
    int top = GetSystemMetrics(SM_CYSCREEN) / 2 - 80;
    HWND splash = CreateWindowExA(WS_EX_TOPMOST, SetupClassName, nullptr, WS_POPUP | WS_VISIBLE,
                                  left, top, SplashWidth, SplashHeight, owner, nullptr,
                                  module, nullptr);
    HWND picture = CreateWindowExA(0, "Static", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP, 0, 0,
                                   0, 0, splash, nullptr, module, nullptr);
    HBITMAP image = LoadBitmapA(module, MAKEINTRESOURCEA(SplashBitmapId));
    SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));

    SetTimer(owner, SplashTimer, SplashPeriod, nullptr);
    // Nothing waits for the loader: it says it is done through LoadStatus alone.
    HANDLE loader = CreateThread(nullptr, 0, LoaderThread, database, 0, nullptr);
    if (loader) CloseHandle(loader);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_TIMER) return DefWindowProcA(window, message, wParam, lParam);
    ++ThisRun.splashTicks;
    if (ThisRun.splashTicks >= 4 && ReadLoadStatus() != LoadPending) {
        KillTimer(ThisRun.splashOwner, SplashTimer);
        DestroyWindow(ThisRun.splashOwner);  // takes the splash and its picture with it
        Sleep(150);
        PostQuitMessage(0);
    }
    return 0;
}

namespace {

// The text of a load that failed, and its exit code; null after a good load. The language is
// chosen after a good load only: these texts are English.
const char* LoadFailure(uint32_t* code) {
    *code = ExitFailed;
    switch (ReadLoadStatus()) {
    case LoadOk: return nullptr;
    case LoadOutOfMemory:
        return RunTextUtf8(TextOutOfMemory);
    case LoadNeeds64Bit:
        *code = ExitUnsupported;
        return RunTextUtf8(TextNeeds64Bit);
    case LoadUnsupportedOs:
        *code = ExitUnsupported;
        return RunTextUtf8(TextUnsupportedOs);
    default: return RunTextUtf8(TextDatabaseDamaged);
    }
}

// The text that ends the run: in the run log, and in a box unless the run is silent.
uint32_t EndWith(const char* text, uint32_t code) {
    LogLine("error: ", text);
    if (!ThisRun.silent) ShowFailure(text);
    return code;
}

// After the loader: a failed load ends the run; after a good one the installed product is
// looked for (FindInstalledProduct), which may make its folder the destination, and may refuse
// to install over a newer version (ExitOtherVersion). ExitSuccess when the run goes on.
uint32_t CheckLoadAndFindInstalledProduct(SetupDatabase& database) {
    uint32_t code;
    if (const char* failure = LoadFailure(&code)) return EndWith(failure, code);
    ChooseRunLanguage(database.tail.extensions, database.languageRequest);
    if (const char* refusal = FindInstalledProduct(database)) return EndWith(refusal, ExitOtherVersion);
    return ExitSuccess;
}

// /S: no splash, no wizard, no box; the loader runs on this thread and the install run into
// the default destination or /D='s, which must pass the destination page's test.
uint32_t RunSilently(SetupDatabase& database) {
    LoadDatabase(&database);
    uint32_t code = CheckLoadAndFindInstalledProduct(database);
    if (code != ExitSuccess) return code;
    if (!DestinationUsable(database)) {
        LogLine("error: not a usable folder: ", database.destination);
        return ExitFailed;
    }
    InstallOutcome outcome = RunInstall(database, database.destination);
    if (outcome == InstallOutcome::NoRoom) return ExitDiskFull;
    if (outcome != InstallOutcome::Done) return ExitFailed;
    return RestartWanted(database) ? ExitRestartNeeded : ExitSuccess;
}

uint32_t RunInteractively(WizardSession& session) {
    HINSTANCE module = GetModuleHandleA(nullptr);
    ShowSplashWhileLoading(module, session.database);
    uint32_t code = CheckLoadAndFindInstalledProduct(*session.database);
    if (code != ExitSuccess) return code;
    DialogBoxParamU(module, WizardDialogId, nullptr, WizardDialogProc, reinterpret_cast<LPARAM>(&session));
    code = session.exitCode;
    if (!session.restartRequested) return code;
    if (MessageBoxU(nullptr, RunTextUtf8(TextRestartQuestion), RunTextUtf8(TextRestartCaption),
                    MB_YESNO | MB_ICONWARNING) != IDYES)
        return code == ExitSuccess ? ExitRestartNeeded : code;
    if (session.database->osVersion.dwPlatformId == VER_PLATFORM_WIN32_NT) EnableShutdownPrivilege();
    ExitWindowsEx(EWX_REBOOT, 0);
    return code == ExitSuccess ? ExitRestartStarted : code;
}

}  // namespace

void RunSetup() {
    SetupOptions options;
    const char* commandLine = CommandLineU();
    ParseCommandLine(commandLine, &options);
    ThisRun.silent = options.silent;
    OpenRunLog(options.logFile);
    LogLine("command line: ", commandLine);
    // The loader's default gives way to /D=; the wizard shows it on the destination page
    // (where an unusable one keeps Install disabled), a silent run refuses an unusable one.
    // A path too long for the buffer is refused as an empty one.
    // The one SetupDatabase, on this stack frame, which lasts until ExitProcess: the loader
    // fills it on its thread; once LoadStatus is LoadOk the wizard and the install run work
    // on it.
    SetupDatabase database;
    if (options.destinationGiven) database.destinationOverride = options.destination;
    database.scopeRequest = options.scope;
    database.languageRequest = options.language;

    WizardSession session;
    session.database = &database;
    uint32_t code = ExitAlreadyRunning;
    // A copy that shows its splash owns the class's windows; a second start then just ends.
    if (!FindWindowA(SetupClassName, nullptr))
        code = options.silent ? RunSilently(database) : RunInteractively(session);
    LogExitCode(code);
    CloseRunLog();
    ExitProcess(code);
}

#include "setup/state.h"

static uint8_t LoadStatus;

uint8_t ReadLoadStatus() { return __atomic_load_n(&LoadStatus, __ATOMIC_ACQUIRE); }
void PublishLoadStatus(uint8_t status) { __atomic_store_n(&LoadStatus, status, __ATOMIC_RELEASE); }

uint8_t* SetupDatabase;
uint32_t UnpackedSize;
ByteReader DatabaseCursor;
const char* WindowTitle;
const char* ProductName;
const char* WelcomeText;
const char* LicenceText;
uint8_t LicencePresent;
OSVERSIONINFOA OsVersionInfo;
char DestinationPath[PathBufferSize];
char ScratchText[PathBufferSize];
UninstallLogWriter UninstallLog;
HWND DestinationEdit;
uint8_t RestartRequested;

void ResetSetupState() {
    PublishLoadStatus(LoadPending);
    SetupDatabase = nullptr;
    UnpackedSize = 0;
    DatabaseCursor = ByteReader();
    WindowTitle = ProductName = WelcomeText = LicenceText = nullptr;
    LicencePresent = 0;
    OsVersionInfo = OSVERSIONINFOA();
    DestinationPath[0] = 0;
    ScratchText[0] = 0;
    UninstallLog = UninstallLogWriter();
    DestinationEdit = nullptr;
    RestartRequested = 0;
}

#include "setup/state.h"

static uint8_t PublishedStatus;

LoadStatus ReadLoadStatus() { return LoadStatus(__atomic_load_n(&PublishedStatus, __ATOMIC_ACQUIRE)); }
void PublishLoadStatus(LoadStatus status) {
    __atomic_store_n(&PublishedStatus, uint8_t(status), __ATOMIC_RELEASE);
}

char ScratchText[PathBufferSize];
bool SilentRun;
void (*InstallProgress)(const char* path, uint32_t done, uint32_t total);
const char* InstallShortfall;

void ReadTextValue(HKEY key, const char* name, char* text) {
    DWORD size = PathBufferSize;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size) != ERROR_SUCCESS)
        size = 0;
    text[size < PathBufferSize ? size : PathBufferSize - 1] = 0;
}

void ResetSetupState() {
    PublishLoadStatus(LoadPending);
    ScratchText[0] = 0;
    SilentRun = false;
    InstallProgress = nullptr;
    InstallShortfall = nullptr;
}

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

void ResetSetupState() {
    PublishLoadStatus(LoadPending);
    ScratchText[0] = 0;
    SilentRun = false;
    InstallProgress = nullptr;
    InstallShortfall = nullptr;
}

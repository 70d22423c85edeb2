/*
 * Holds the run's shared state; the release store of the load status pairs with the acquire load,
 * so whoever reads a finished status also sees the loader's earlier writes.
 */
#include "setup/state.h"

SetupRun ThisRun;

LoadStatus ReadLoadStatus() { return LoadStatus(__atomic_load_n(&ThisRun.loadStatus, __ATOMIC_ACQUIRE)); }
void PublishLoadStatus(LoadStatus status) {
    __atomic_store_n(&ThisRun.loadStatus, uint8_t(status), __ATOMIC_RELEASE);
}

void ResetSetupRun() { ThisRun = SetupRun(); }

void ReadTextValue(HKEY key, const char* name, char* text) {
    DWORD size = PathBufferSize;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size) != ERROR_SUCCESS)
        size = 0;
    // A failed query ends the text at 0; a size that fills the buffer gives its last byte to the
    // terminator.
    text[size < PathBufferSize ? size : PathBufferSize - 1] = 0;
}

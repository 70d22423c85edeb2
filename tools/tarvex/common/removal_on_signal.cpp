// Removal of held files on a stop (see removal_on_signal.h).
#include "tools/tarvex/common/removal_on_signal.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// A slot is taken (claimed) by one holder, which writes its path and then marks it ready; the
// handler removes only ready paths, and a holder clears ready before it gives the slot back.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> ready{false};
    char path[PATH_MAX];
};

Slot slots[RemovalOnSignal::MaxHeld];
std::mutex installing;
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveHeldAndStop(int signal) {
    int saved = errno;
    for (Slot& s : slots)
        if (s.ready.load(std::memory_order_acquire)) unlink(s.path);
    errno = saved;
    // The handler was reset to the default one as it was entered: the signal, blocked until
    // the handler returns, then ends the tool.
    raise(signal);
}

void InstallHandlers() {
    std::lock_guard<std::mutex> lock(installing);
    for (int signal : Signals) {
        struct sigaction now{};
        if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction action{};
        action.sa_handler = RemoveHeldAndStop;
        sigemptyset(&action.sa_mask);
        for (int other : Signals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

RemovalOnSignal::RemovalOnSignal(const char* path) {
    size_t length = strlen(path);
    if (length >= PATH_MAX) return;
    InstallHandlers();
    for (int i = 0; i < MaxHeld; ++i) {
        if (slots[i].claimed.exchange(true, std::memory_order_acq_rel)) continue;
        memcpy(slots[i].path, path, length + 1);
        slots[i].ready.store(true, std::memory_order_release);
        slot_ = i;
        return;
    }
}

void RemovalOnSignal::Release() {
    if (slot_ < 0) return;
    slots[slot_].ready.store(false, std::memory_order_release);
    slots[slot_].claimed.store(false, std::memory_order_release);
    slot_ = -1;
}

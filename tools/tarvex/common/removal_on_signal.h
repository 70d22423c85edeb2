// Files that go when the tool is stopped by SIGINT, SIGTERM or SIGHUP: the named files a command
// is making, which would otherwise stay behind it.
#pragma once

// A file's path held for removal on those signals until Release. Each hold installs the
// handler for each signal whose handling is the default one (a signal the tool's caller
// ignores stays ignored); the handler removes every held path, then the signal ends the tool as
// it would have. At most MaxHeld paths are held at once, each shorter than PATH_MAX: a path
// beyond that is not held (Held tells), and it stays behind a stop as before.
class RemovalOnSignal {
public:
    static constexpr int MaxHeld = 16;

    explicit RemovalOnSignal(const char* path);
    ~RemovalOnSignal() { Release(); }
    RemovalOnSignal(const RemovalOnSignal&) = delete;
    RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

    bool Held() const { return slot_ >= 0; }
    // The path is no longer removed on a signal.
    void Release();

private:
    int slot_ = -1;
};

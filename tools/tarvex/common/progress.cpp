/*
 * Shows progress on stderr by rewriting one line in place with a carriage return. Start opens a
 * bar, Advance moves it and Finish ends it with a newline; active_ makes the last two do nothing
 * while no bar is open. RunTimed first closes an open bar, then draws a clock on the calling
 * thread while a second thread works.
 */
#include "tools/tarvex/common/progress.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

bool StderrIsTerminal() { return isatty(2) == 1; }

void Progress::Start(const std::string& label, uint64_t total) {
    Finish();
    if (!enabled_) return;
    label_ = label;
    total_ = total;
    done_ = 0;
    shown_ = -1;
    active_ = true;
    Draw();
}

void Progress::Advance(uint64_t amount) {
    if (!active_) return;
    done_ += amount;
    Draw();
}

void Progress::Draw() {
    // A total of 0 counts as full, which avoids a division by zero. For 1.5 of 4 MB this is 375,
    // so 11 of 30 cells are filled and 37% is shown.
    int permille = total_ ? int(done_ * 1000 / total_) : 1000;
    if (permille == shown_) return;
    shown_ = permille;
    constexpr int Width = 30;
    char bar[Width + 1];
    int filled = permille * Width / 1000;
    for (int i = 0; i < Width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[Width] = 0;
    std::fprintf(stderr, "\r%-10s [%s] %3d%%  %.1f / %.1f MB", label_.c_str(), bar, permille / 10,
                 double(done_) / 1e6, double(total_) / 1e6);
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!active_) return;
    active_ = false;
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

void Progress::RunTimed(const std::string& label, const std::function<void()>& work) {
    Finish();
    if (!enabled_) {
        work();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::exception_ptr failure;
    // An exception leaving a thread's function would end the program, so it is kept and rethrown
    // to the caller after the join.
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(m);
        finished = true;
        cv.notify_one();
    });
    auto begin = std::chrono::steady_clock::now();
    static const char spin[] = "|/-\\";
    {
        std::unique_lock<std::mutex> lock(m);
        for (int i = 0; !finished; ++i) {
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            std::fprintf(stderr, "\r%-10s %c %.1f s", label.c_str(), spin[i & 3], seconds);
            std::fflush(stderr);
            // Waiting releases the lock, so the worker can set finished; its notify ends the wait
            // before the 200 ms are up.
            cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return finished; });
        }
    }
    worker.join();
    std::fputs("\n", stderr);
    std::fflush(stderr);
    if (failure) std::rethrow_exception(failure);
}

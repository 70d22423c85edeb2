// A progress line on stderr for long builds: a bar while the files are read, a running clock
// while the database is packed. Only for a terminal; elsewhere it prints nothing.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>

class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled) {}
    ~Progress() { Finish(); }

    void Start(const std::string& label, uint64_t total);
    void Advance(uint64_t amount);
    void Finish();  // ends the current line

    // Runs work on a second thread and shows the time it has taken so far until it is done.
    void RunTimed(const std::string& label, const std::function<void()>& work);

private:
    void Draw();

    bool enabled_;
    bool active_ = false;
    std::string label_;
    uint64_t total_ = 0, done_ = 0;
    int shown_ = -1;  // last permille drawn
};

// Whether stderr is a terminal.
bool StderrIsTerminal();

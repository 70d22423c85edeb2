// The wizard walked page by page with a screenshot of each (wizard_walk.h).
#include "tools/tarvex/wine_test/wizard_walk.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tools/tarvex/common/text1252.h"

namespace fs = std::filesystem;

namespace {

// The first line of text from `at` on (without its line end); `at` moves behind it.
std::string Line(const std::string& text, size_t* at) {
    size_t end = text.find('\n', *at);
    // Text without a line end gives its whole rest, and `at` then stays at the end, so further
    // calls give empty lines.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(*at, end - *at);
    *at = end < text.size() ? end + 1 : end;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The flush comes before the test, so that a write failing only when the buffer goes out still
    // gives false.
    return bool(out.flush());
}

}  // namespace

bool ReadWizardPage(const std::string& text, WizardPage* page) {
    if (text.find('\n') == std::string::npos) return false;  // cut before its first line end
    size_t at = 0;
    std::string name = Line(text, &at);
    if (name.empty()) return false;
    page->name = name;
    // A missing second line gives an empty title; the page still counts as read.
    page->title = Cp1252ToUtf8(Line(text, &at).c_str());
    return true;
}

bool ReadWalkEnd(const std::string& text, WizardWalk* walk) {
    size_t at = 0;
    std::string line = Line(text, &at);
    const std::string finished = "finished ", stopped = "stopped ";
    if (line.compare(0, finished.size(), finished) == 0) {
        const char* digits = line.c_str() + finished.size();
        char* end = nullptr;
        unsigned long long code = std::strtoull(digits, &end, 10);
        // "finished 3" gives 3; no digits, anything behind them ("finished 3x") or a code above 32
        // bits is refused before the walk is changed.
        if (end == digits || *end != 0 || code > 0xFFFFFFFFull) return false;
        walk->finished = true;
        walk->exitCode = uint32_t(code);
        return true;
    }
    // The first ": " divides page from reason, so only the reason may hold another: "stopped
    // ready: no answer: 5" gives "ready" and "no answer: 5".
    size_t colon = line.find(": ");
    if (line.compare(0, stopped.size(), stopped) != 0 || colon == std::string::npos) return false;
    walk->stoppedOn = line.substr(stopped.size(), colon - stopped.size());
    walk->reason = Cp1252ToUtf8(line.substr(colon + 2).c_str());
    return true;
}

std::string ShotFileName(size_t number, const std::string& pageName) {
    // Page 9 becomes "09" and page 10 stays "10", so that the files sort in page order up to 99.
    std::string name = number < 10 ? "0" + std::to_string(number) : std::to_string(number);
    name += "-";
    for (char c : pageName) name += c == ' ' ? '-' : c;
    return name + ".png";
}

WizardWalk WalkWizard(WinePrefix& prefix, const std::string& walker, const std::string& commandLine,
                      const std::string& shotsFolder, const std::string& import, double seconds) {
    WizardWalk walk;
    const std::string work = prefix.WorkFolder();
    // Each page the walker shows: its screenshot, then the file that lets the walker go on.
    auto answerPages = [&]() {
        // The count of pages already answered gives the next number: after two pages only
        // wizard-3.page is looked for, so no page is taken twice.
        const std::string base = work + "wizard-" + std::to_string(walk.pages.size() + 1);
        std::error_code ec;
        if (!fs::exists(base + ".page", ec)) return;
        WizardPage page;
        // An unreadable page is still recorded and answered, since the walker waits for its .shot
        // file.
        if (!ReadWizardPage(ReadText(base + ".page"), &page)) page.name = "unreadable page";
        page.shot = (fs::path(shotsFolder) / ShotFileName(walk.pages.size() + 1, page.name)).string();
        page.problem = prefix.Screenshot(import, page.shot);
        walk.pages.push_back(page);
        // Written last, because the walker may leave the page once this file is there; a failed
        // screenshot is answered too.
        WriteText(base + ".shot", page.problem.empty() ? "taken\r\n" : "not taken\r\n");
    };
    // The walker's own deadline comes first, so that it can still say where it stopped.
    const int walkerSeconds = seconds < 1 ? 1 : int(seconds);
    // 90.7 seconds give the walker 90 and the run 150.
    walk.run = prefix.Run(walker + " " + std::to_string(walkerSeconds) + " " + commandLine, walkerSeconds + 60,
                          answerPages);
    // Once more after the run, for a page told after the last call made while it ran.
    answerPages();
    if (!ReadWalkEnd(ReadText(work + "wizard.end"), &walk)) {
        walk.stoppedOn = walk.pages.empty() ? "before the wizard" : walk.pages.back().name;
        walk.reason = walk.run.problem.empty() ? "the walker ended without saying how" : walk.run.problem;
    }
    return walk;
}

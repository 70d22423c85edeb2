// The report of `tarvex test` and its writers (test_report.h).
#include "tools/tarvex/wine_test/test_report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "tools/tarvex/common/text1252.h"

namespace {

// Gathers the outcome of each check under its step and writes the finished report as text, JSON or
// JUnit XML. A run gets its steps from TestReport::Step and adds checks to them with Held, Failed
// and Skipped; the writers only read. Verdicts and counts are worked out from the checks at each
// call and stored nowhere, so a writer has to run after the last check is added.
const char* OutcomeName(CheckOutcome o) {
    switch (o) {
    case CheckOutcome::Held: return "held";
    case CheckOutcome::Failed: return "failed";
    case CheckOutcome::Skipped: return "skipped";
    }
    return "?";
}

// One decimal is kept: 12.34 gives 12.3, and a step shorter than 0.05 s shows as 0.0.
std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

}  // namespace

void TestStep::Held(const std::string& check, const std::string& detail) {
    checks.push_back({check, CheckOutcome::Held, detail});
}
void TestStep::Failed(const std::string& check, const std::string& detail) {
    checks.push_back({check, CheckOutcome::Failed, detail});
}
void TestStep::Skipped(const std::string& check, const std::string& detail) {
    checks.push_back({check, CheckOutcome::Skipped, detail});
}
// Only a Failed check counts against the step, so a step with no checks, or with skipped ones
// alone, holds.
bool TestStep::AllHeld() const {
    for (const Check& c : checks)
        if (c.outcome == CheckOutcome::Failed) return false;
    return true;
}

// Asking again for a name gives the step made before, so later checks join the earlier ones. A new
// step starts with 0 seconds and no checks.
TestStep& TestReport::Step(const std::string& name) {
    for (TestStep& s : steps)
        if (s.name == name) return s;
    steps.push_back(TestStep{name, 0, {}});
    return steps.back();
}
bool TestReport::AllHeld() const {
    for (const TestStep& s : steps)
        if (!s.AllHeld()) return false;
    // A run that recorded no step has not passed, unlike a step without checks, which holds.
    return !steps.empty();
}
size_t TestReport::Count(CheckOutcome outcome) const {
    size_t n = 0;
    for (const TestStep& s : steps)
        for (const Check& c : s.checks) n += c.outcome == outcome;
    return n;
}

void WriteReportText(const TestReport& r, std::ostream& out) {
    out << "Setup file: " << EscapeControls(r.setupFile, false) << "\n";
    out << "Machine:    " << r.arch << ", " << r.scope << " scope, Windows version " << r.system << "\n";
    for (const TestStep& s : r.steps) {
        out << "\n" << s.name << " (" << Seconds(s.seconds) << " s): " << (s.AllHeld() ? "held" : "FAILED") << "\n";
        for (const Check& c : s.checks) {
            // The marks are all eight characters wide, so the check names line up.
            const char* mark = c.outcome == CheckOutcome::Held ? "  ok    " : c.outcome == CheckOutcome::Failed ? "  FAIL  " : "  skip  ";
            out << mark << EscapeControls(c.name, false);
            if (!c.detail.empty()) out << ": " << EscapeControls(c.detail, false);
            out << "\n";
        }
    }
    for (const std::string& n : r.notes) out << "\nnote: " << EscapeControls(n, false) << "\n";
    if (!r.shots.empty()) out << "\nScreenshots of the wizard:\n";
    for (const ReportShot& shot : r.shots)
        out << "  " << EscapeControls(shot.page, false) << " (" << EscapeControls(shot.title, false)
            << "): " << EscapeControls(shot.file, false) << "\n";
    if (!r.keptPrefix.empty()) out << "\nThe prefix is kept at " << r.keptPrefix << "\n";
    out << "\n" << r.Count(CheckOutcome::Held) << " held, " << r.Count(CheckOutcome::Failed) << " failed, "
        << r.Count(CheckOutcome::Skipped) << " skipped: " << (r.AllHeld() ? "PASSED" : "FAILED") << "\n";
}

void WriteReportJson(const TestReport& r, std::ostream& out) {
    // The ordered kind keeps the keys as they are added here; the plain json type would sort them
    // by name.
    nlohmann::ordered_json json;
    json["setup_file"] = r.setupFile;
    json["arch"] = r.arch;
    json["scope"] = r.scope;
    json["system"] = r.system;
    json["passed"] = r.AllHeld();
    // ordered_json holds its members in a vector, so adding another key to json can move them and
    // leave this reference dangling. The steps therefore have to be filled before notes is set.
    nlohmann::ordered_json& steps = json["steps"] = nlohmann::ordered_json::array();
    for (const TestStep& s : r.steps) {
        nlohmann::ordered_json checks = nlohmann::ordered_json::array();
        // A braced list whose items are all pairs starting with a string becomes a JSON object,
        // not an array.
        for (const Check& c : s.checks)
            checks.push_back({{"name", c.name}, {"outcome", OutcomeName(c.outcome)}, {"detail", c.detail}});
        steps.push_back({{"name", s.name}, {"seconds", s.seconds}, {"held", s.AllHeld()}, {"checks", checks}});
    }
    json["notes"] = r.notes;
    // The shots key is left out when there are none, while notes and kept_prefix are written even
    // when empty. The reference has to be done with before kept_prefix is added, as with steps.
    if (!r.shots.empty()) {
        nlohmann::ordered_json& shots = json["shots"] = nlohmann::ordered_json::array();
        for (const ReportShot& shot : r.shots)
            shots.push_back({{"page", shot.page}, {"title", shot.title}, {"file", shot.file}});
    }
    json["kept_prefix"] = r.keptPrefix;
    // Texts that are not UTF-8 (a file name from the setup file) are replaced, never a throw.
    out << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char ch : text) {
        // char may be signed: the byte 0xC3 of a UTF-8 letter would be negative and fall below
        // 0x20, and so be dropped. As unsigned it passes, and UTF-8 text comes through whole.
        unsigned char c = uint8_t(ch);
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (c >= 0x20 || ch == '\t' || ch == '\n') out.push_back(ch);
        }
    }
    return out;
}

void WriteReportJUnit(const TestReport& r, std::ostream& out) {
    // The totals stand in the testsuite's opening tag, ahead of the test cases, so the steps are
    // gone through once beforehand. Failed and skipped checks count among the tests.
    double total = 0;
    size_t tests = 0;
    for (const TestStep& s : r.steps) {
        total += s.seconds;
        tests += s.checks.size();
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<testsuites>\n";
    out << "  <testsuite name=\"tarvex test " << XmlEscaped(r.setupFile) << "\" tests=\"" << tests << "\" failures=\""
        << r.Count(CheckOutcome::Failed) << "\" errors=\"0\" skipped=\"" << r.Count(CheckOutcome::Skipped)
        << "\" time=\"" << Seconds(total) << "\">\n";
    for (const TestStep& s : r.steps) {
        for (const Check& c : s.checks) {
            // The step goes in as the class name, which keeps apart checks of the same name in two
            // steps, such as install and repair.
            out << "    <testcase classname=\"" << XmlEscaped(s.name) << "\" name=\"" << XmlEscaped(c.name) << "\"";
            // A held check becomes an empty element, so its detail is not written here; the text
            // and JSON reports do carry it.
            if (c.outcome == CheckOutcome::Held) {
                out << "/>\n";
                continue;
            }
            // Held checks have left the loop body by now, so what is not Failed is Skipped.
            const char* tag = c.outcome == CheckOutcome::Failed ? "failure" : "skipped";
            out << ">\n      <" << tag << " message=\"" << XmlEscaped(c.detail) << "\"/>\n    </testcase>\n";
        }
    }
    if (!r.notes.empty()) {
        out << "    <system-out>";
        for (const std::string& n : r.notes) out << XmlEscaped(n) << "\n";
        out << "</system-out>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
}

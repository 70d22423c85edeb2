// What `tarvex test` found: each step of the run (the install, the repair, the removal) with
// its checks, and the three ways of writing it down (text for a person, JSON for a script,
// JUnit XML for a CI server). Pure: nothing here touches Wine.
#pragma once
#include <deque>
#include <ostream>
#include <string>
#include <vector>

enum class CheckOutcome { Held, Failed, Skipped };

struct Check {
    std::string name;    // what was checked, e.g. "file doc\readme.txt"
    CheckOutcome outcome = CheckOutcome::Held;
    std::string detail;  // why it failed or was skipped; what was seen, for a held one
};

struct TestStep {
    std::string name;      // "install", "repair", "uninstall", ...
    double seconds = 0;    // how long the step's program ran
    std::vector<Check> checks;

    void Held(const std::string& check, const std::string& detail = "");
    void Failed(const std::string& check, const std::string& detail);
    void Skipped(const std::string& check, const std::string& detail);
    bool AllHeld() const;  // no check failed (skipped ones do not count)
};

// A screenshot of the wizard (--wizard): the page it shows and the PNG file.
struct ReportShot {
    std::string page, title, file;
};

struct TestReport {
    std::string setupFile;
    std::string arch, scope, system;  // as the run used them
    std::string keptPrefix;           // the prefix left by --keep, else ""
    std::deque<TestStep> steps;       // a deque: a step once added stays where it is
    std::vector<std::string> notes;   // what the run saw that is no failure
    std::vector<ReportShot> shots;    // the wizard's pages, in the order they were shown

    TestStep& Step(const std::string& name);  // the step, added when new
    bool AllHeld() const;
    size_t Count(CheckOutcome outcome) const;
};

void WriteReportText(const TestReport& report, std::ostream& out);
void WriteReportJson(const TestReport& report, std::ostream& out);
// One <testsuite> for the run, one <testcase> a check, named "step: check".
void WriteReportJUnit(const TestReport& report, std::ostream& out);

// Text made safe for XML character data and attributes: & < > " ' escaped, control characters
// other than tab and newline dropped (XML 1.0 cannot hold them).
std::string XmlEscaped(const std::string& text);

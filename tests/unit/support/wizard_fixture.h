// Shared by the wizard's tests: the dialog template read from resources/wizard.rc (so the
// simulated dialog has the real controls, texts and visibility), a product, and the wizard
// opened on the simulated machine.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "tests/unit/support/sim_machine.h"
#include "setup/language/language.h"
#include "setup/state.h"
#include "setup/wizard/destination.h"
#include "setup/wizard/pages.h"
#include "setup/wizard/wizard.h"

// A control's id as the template writes it: -1, or a name that resources/resource_ids.h
// defines (read from the header itself, the one list of ids).
inline int ControlIdOf(const std::string& field) {
    static const std::map<std::string, int> ids = [] {
        std::map<std::string, int> found;
        std::ifstream in(std::string(TARVEX_SOURCE_DIR) + "/resources/resource_ids.h");
        std::string define, name;
        int value;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            if (words >> define >> name >> value && define == "#define") found[name] = value;
        }
        return found;
    }();
    std::string name;
    for (char ch : field)
        if (ch != ' ' && ch != '\t') name += ch;
    auto it = ids.find(name);
    return it != ids.end() ? it->second : std::stoi(name);
}

// The CONTROL statements of DIALOG 1: "text", id, class, style expression, x, y, width, height.
inline std::vector<sim::DialogControl> WizardTemplate() {
    std::ifstream in(std::string(TARVEX_SOURCE_DIR) + "/resources/wizard.rc");
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::vector<sim::DialogControl> controls;
    size_t at = text.find("BEGIN");
    while ((at = text.find("CONTROL", at)) != std::string::npos) {
        size_t open = text.find('"', at), close = text.find('"', open + 1);
        size_t stop = std::min(text.find("CONTROL", close), text.find("\nEND", close));
        std::vector<std::string> fields;
        std::stringstream rest(text.substr(close + 1, stop - close - 1));
        for (std::string field; std::getline(rest, field, ',');) fields.push_back(field);
        at = stop;
        if (fields.size() < 8) continue;  // fields[0] is empty: the text ends with a comma
        sim::DialogControl c;
        c.text = text.substr(open + 1, close - open - 1);
        c.id = ControlIdOf(fields[1]);
        const std::string& cls = fields[2];
        c.className = cls.find("Static") != std::string::npos   ? "Static"
                      : cls.find("Button") != std::string::npos ? "Button"
                                                                : "Edit";
        const std::string& style = fields[3];
        c.visible = style.find("NOT WS_VISIBLE") == std::string::npos &&
                    style.find("WS_VISIBLE") != std::string::npos;
        c.disabled = style.find("WS_DISABLED") != std::string::npos;
        c.multiline = style.find("ES_MULTILINE") != std::string::npos;
        c.checkbox = style.find("BS_AUTOCHECKBOX") != std::string::npos;
        c.x = std::stoi(fields[4]);
        c.y = std::stoi(fields[5]);
        c.width = std::stoi(fields[6]);
        c.height = std::stoi(fields[7]);
        controls.push_back(c);
    }
    return controls;
}

class WizardTest : public ::testing::Test {
protected:
    HWND dialog = nullptr;
    std::vector<uint8_t> finish;  // FinishText, its terminator, RebootFlag
    SetupDatabase database;       // what the loader would have filled
    WizardSession session;        // the shell's hand-over to the wizard

    void SetUp() override {
        sim::Reset(FreshSimRoot());  // a folder of its own: tests run in parallel
        ResetSetupRun();
        ChooseRunLanguage(ByteReader(), "");  // English, whatever an earlier test chose
        std::vector<sim::DialogControl> controls = WizardTemplate();
        ASSERT_EQ(controls.size(), 22u);
        sim::SetDialogTemplate(1, controls);
        database = SetupDatabase();
        session = WizardSession();
        session.database = &database;
        database.windowTitle = "Demo Setup";
        database.productName = "Demo";
        database.welcomeText = "Welcome text";
        SetLicence("Licence terms");
        SetDestination("C:\\Program Files\\Demo");
        SetFinish("All done.", 0);
    }

    void SetLicence(const char* text) {
        database.licenceText = text;
        database.licencePresent = text[0] != 0;
    }
    void SetDestination(const char* path) {
        lstrcpynA(database.destination, path, int(PathBufferSize));
    }
    // The image's tail as the loader reads it: FinishText, RebootFlag behind it (-1: none, the
    // image ends with FinishText), then `rest`.
    void SetFinish(const std::string& text, int rebootFlag, const std::vector<uint8_t>& rest = {}) {
        finish.assign(text.begin(), text.end());
        finish.push_back(0);
        if (rebootFlag >= 0) finish.push_back(uint8_t(rebootFlag));
        finish.insert(finish.end(), rest.begin(), rest.end());
        ReadDatabaseTail(ByteReader(finish.data(), finish.size()), &database.tail);
    }

    void Open() { dialog = sim::OpenDialog(1, WizardDialogProc, LPARAM(&session)); }

    HWND C(int id) const { return sim::Control(dialog, id); }
    std::string Text(int id) const { return sim::Text(C(id)); }
    bool Shown(int id) const { return sim::Shown(C(id)); }
    bool Enabled(int id) const { return sim::Enabled(C(id)); }
    // Next, except that Install on the ready page ends as the install run ends, by entering
    // the finished page: the run itself has its own tests, and the Wine tests click Install.
    bool Next() {
        if (ShownPage != PageReady) return sim::Click(dialog, NextButtonId);
        if (!sim::Shown(C(NextButtonId)) || !sim::Enabled(C(NextButtonId))) return false;
        ShowFinishedPage();
        return true;
    }
    bool Back() { return sim::Click(dialog, BackButtonId); }
    bool Cancel() { return sim::Click(dialog, CancelButtonId); }
};

// Running the whole setup program in a host test: the program's state set back, its own file,
// its uninstaller resource and wizard template in place, and RunSetup run to its ExitProcess.
#pragma once
#include <functional>

#include "format/sizes.h"
#include "platform/sim/sim.h"
#include "resources/resource_ids.h"
#include "setup/shell/shell.h"
#include "setup/state.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/log_builder.h"
#include "tests/unit/support/sim_machine.h"
#include "tests/unit/support/wizard_fixture.h"

// A fresh setup program at C:\setup.exe whose wizard, when shown, is handed to onWizard.
inline void PrepareSetupProgram(std::function<void(HWND dialog)> onWizard) {
    ResetSetupRun();
    sim::SetModuleFile("C:\\setup.exe");
    SetUninstallerResource(UninstallerProgram());
    sim::SetDialogTemplate(WizardDialogId, WizardTemplate());
    sim::SetModalDriver(std::move(onWizard));
}

// RunSetup until the process ends; its exit code (99, and a failure, if it returned instead).
inline unsigned RunSetupToExit() { return RunToExit(RunSetup, "RunSetup"); }

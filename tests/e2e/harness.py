"""What an end-to-end test starts from: harness.Machine, a Windows machine under Wine
(machine.py) whose windows the driver works (driver.py), and the machine's helpers.

    with harness.Machine("shell-splash", version="winxp") as m:
        p = m.start(setup_file)                     # a Windows program, in the background
        box = m.msgbox(timeout=20)                  # wait for a message box, read it
        m.press(box, harness.IDOK)                  # answer it
        assert p.wait(20) == 0                      # its exit code
        m.screenshot("after")                       # build/e2e/shots/<machine>-after.png

The bytes fed to the programs (database images, payloads, setup files, uninstall logs) come
from images.py; the numbers and names shared with the C++ code from constants.py.
"""

import driver
import machine
from driver import IDCANCEL, IDNO, IDOK, IDYES, DriverError  # noqa: F401 - for the tests
from machine import BIN, ROOT, SHOTS, HarnessError, require_programs, run_parallel  # noqa: F401


class Machine(machine.Machine, driver.Commands):
    """A machine.Machine with the driver's commands (drive, msgbox, press, find_windows)."""


def wine_status(code):
    """A Windows exit code as `wine PROGRAM` hands it on to Linux: its low 8 bits (3010 reads
    194). The driver's exit records carry the whole code."""
    return code & 0xFF

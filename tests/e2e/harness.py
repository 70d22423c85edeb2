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

import contextlib
import os
import subprocess
import unittest

import driver
import machine
from driver import IDCANCEL, IDNO, IDOK, IDRETRY, IDYES, DriverError  # noqa: F401 - for the tests
from machine import (BIN, ROOT, SHOTS, HarnessError, require_programs, run_parallel,  # noqa: F401
                     time_factor)


class Machine(machine.Machine, driver.Commands):
    """A machine.Machine with the driver's commands (drive, msgbox, press, find_windows)."""


@contextlib.contextmanager
def small_drive(m, letter, size="1m"):
    """A drive LETTER: in machine m backed by a tmpfs of SIZE (mounted for the block's length,
    so the test must run as root); the test is skipped where mount is not permitted."""
    folder = os.path.join(m.root, "drive-" + letter)
    os.makedirs(folder, exist_ok=True)
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    if r.returncode != 0:
        raise unittest.SkipTest("cannot mount a tmpfs: %s" % r.stdout.decode(errors="replace").strip())
    link = os.path.join(m.prefix, "dosdevices", letter.lower() + ":")
    try:
        os.symlink(folder, link)
        yield folder
    finally:
        with contextlib.suppress(OSError):
            os.remove(link)
        # Lazily: a Wine process may still have a file open there.
        subprocess.run(["umount", "-l", folder], timeout=30)

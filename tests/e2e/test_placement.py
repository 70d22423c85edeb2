"""Placement under Wine's real Windows API, with setup files that tarvex builds from manifests:
a 64-bit product on 64-bit Windows (a win64 prefix, where setup.exe runs under WOW64) in the
64-bit Program Files and registry view and removed from there, the same product refused on
32-bit Windows, a machine install's links in the all-users folders, a per-user install into the
user's own program folder with its removal entry under HKCU, a product that offers either scope
installed each way by switch and by the wizard's choice, and the execution level of both
programs' application manifests as wrestool reads them."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import constants
import harness
import wizard_walk
from constants import CANCEL, NEXT, SCOPE_MACHINE, SCOPE_USER
from harness import Machine

TARVEX = os.path.join(harness.BIN, "tarvex")
SETUP = os.path.join(harness.BIN, "setup.exe")
WAIT_MS = 120000
HKLM_SHELL = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
HKCU_SHELL = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"


def setUpModule():
    harness.require_programs("setup.exe", "Uninstall.exe", "e2e_driver.exe", "tarvex")


def manifest(product, placement, registry=""):
    """A manifest of one product: one file into the program-files base, a group with a link and
    a desktop link, the placement keys and the registry records given, and an identity."""
    return """title = "%(p)s Setup"
product = "%(p)s"
welcome = "Welcome."
finish = "Done."
version = "1.0"
publisher = "Acme"
%(placement)s
[destination]
base = "program-files"
path = '%(p)s'
[[files]]
source = "app.exe"
[shortcuts]
group = "%(p)s"
programs = ["app.exe"]
desktop = ["app.exe"]
%(registry)s""" % {"p": product, "placement": placement, "registry": registry}


def build(m, name, text):
    """tarvex build of the manifest text into C:\\t\\NAME.exe of machine m (its Windows path)."""
    folder = tempfile.mkdtemp(prefix="tarvex-placement-")
    try:
        with open(os.path.join(folder, "app.exe"), "wb") as f:
            f.write(b"MZ" + bytes(range(200)))
        with open(os.path.join(folder, "tarvex.toml"), "w") as f:
            f.write(text)
        path = "C:\\t\\%s.exe" % name
        host = m.host_path(path)
        os.makedirs(os.path.dirname(host), exist_ok=True)
        r = subprocess.run([TARVEX, "build", os.path.join(folder, "tarvex.toml"), "-o", host, "--setup", SETUP],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if r.returncode != 0:
            raise harness.HarnessError("tarvex build failed: %s" % r.stdout.decode(errors="replace"))
        return path
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_to_end(m, *command):
    """The full exit code of a program run by the driver's waiter, and the windows it showed."""
    recs = m.drive(["spawn"] + list(command), ["sleep", 300], ["find", "Tarvexsetup", "*"],
                   ["find", "#32770", "*"], ["waitproc", "$", WAIT_MS], timeout=180)
    return recs[-1]["code"], [r for r in recs if r["kind"] == "window"]


def exists(m, path):
    return m.find_host_path(path) is not None


def gone(m, path, seconds=20):
    """Whether the path is gone within a while: Uninstall.exe and its folder go a moment after
    the first program has ended."""
    end = time.monotonic() + seconds * harness.time_factor()
    while exists(m, path):
        if time.monotonic() > end:
            return False
        time.sleep(0.2)
    return True


def execution_level(host_path):
    """The requestedExecutionLevel of the program's RT_MANIFEST 1, as wrestool extracts it."""
    r = subprocess.run(["wrestool", "-x", "--raw", "-t", "24", "-n", "1", host_path], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=30)
    found = re.search(rb'requestedExecutionLevel level="(\w+)"', r.stdout)
    return found.group(1).decode() if found else None


def uninstall_silently(m, key, view=None):
    """Runs the removal entry's QuietUninstallString (the key read in the view given); its full
    exit code."""
    quiet = m.reg_query(key, "QuietUninstallString", view=view)
    if not quiet:
        raise harness.HarnessError("no QuietUninstallString under %s" % key)
    program = quiet[1:quiet.index('"', 1)]
    return run_to_end(m, program, "/S")[0]


class X64Product(unittest.TestCase):
    PRODUCT = "Wide"
    PLACEMENT = 'arch = "x64"\nscope = "machine"'
    REGISTRY = """[[registry]]
root = "HKLM"
key = 'Software\\Wide'
name = "Path"
data = "<SetupPath>"
"""

    def test_installs_and_removes_in_the_64_bit_places(self):
        with Machine("placement-x64", arch="win64") as m:
            setup = build(m, "wide", manifest(self.PRODUCT, self.PLACEMENT, self.REGISTRY))
            self.assertEqual(execution_level(m.host_path(setup)), "requireAdministrator")
            code, shown = run_to_end(m, setup, "/S")
            self.assertEqual(code, 0)
            self.assertEqual(shown, [])

            folder = "C:\\Program Files\\Wide"
            self.assertTrue(exists(m, folder + "\\app.exe"))
            self.assertFalse(exists(m, "C:\\Program Files (x86)\\Wide"))
            self.assertEqual(m.reg_query("HKLM\\Software\\Wide", "Path", view=64), folder)
            self.assertFalse(m.reg_key_exists("HKLM\\Software\\Wide", view=32))
            removal = constants.removal_key(self.PRODUCT)
            self.assertEqual(m.reg_query(removal, "InstallLocation", view=64), folder)
            self.assertEqual(m.reg_query(removal, "Publisher", view=64), "Acme")
            self.assertFalse(m.reg_key_exists(removal, view=32))
            # A machine install's links are in the all-users folders.
            public = m.reg_query(HKLM_SHELL, "Common Desktop", view=64)
            common_programs = m.reg_query(HKLM_SHELL, "Common Programs", view=64)
            self.assertTrue(exists(m, public + "\\app.lnk"), public)
            self.assertTrue(exists(m, common_programs + "\\Wide\\app.lnk"), common_programs)
            self.assertFalse(exists(m, m.reg_query(HKCU_SHELL, "Desktop") + "\\app.lnk"))
            installed = m.find_host_path(folder + "\\" + constants.UNINSTALLER_FILE_NAME)
            self.assertEqual(execution_level(installed), "requireAdministrator")

            self.assertEqual(uninstall_silently(m, removal, view=64), 0)
            self.assertFalse(exists(m, folder + "\\app.exe"))
            self.assertTrue(gone(m, folder))
            for view in (32, 64):
                self.assertFalse(m.reg_key_exists("HKLM\\Software\\Wide", view=view))
                self.assertFalse(m.reg_key_exists(removal, view=view))
            self.assertFalse(exists(m, public + "\\app.lnk"))
            self.assertFalse(exists(m, common_programs + "\\Wide"))

    def test_refused_on_32_bit_windows(self):
        with Machine("placement-x64-on-32") as m:
            setup = build(m, "wide", manifest(self.PRODUCT, self.PLACEMENT, self.REGISTRY))
            code, shown = run_to_end(m, setup, "/S")
            self.assertEqual(code, 1633)
            self.assertEqual(shown, [])
            p = m.start(m.host_path(setup))
            box = m.msgbox(timeout=40)
            self.assertIn("64-bit", box["message"])
            m.press(box, harness.IDOK)
            self.assertEqual(p.wait(60), 1633)
            self.assertFalse(m.reg_key_exists(constants.removal_key(self.PRODUCT)))
            self.assertFalse(exists(m, "C:\\Program Files\\Wide"))


class Scopes(unittest.TestCase):
    def local_programs(self, m):
        return m.reg_query(HKCU_SHELL, "Local AppData") + "\\Programs"

    def assert_user_install(self, m, product, setup):
        folder = self.local_programs(m) + "\\" + product
        self.assertTrue(exists(m, folder + "\\app.exe"), folder)
        removal = constants.removal_key(product).replace("HKLM", "HKCU", 1)
        self.assertEqual(m.reg_query(removal, "InstallLocation"), folder)
        self.assertEqual(m.reg_query(removal, "Publisher"), "Acme")
        self.assertFalse(m.reg_key_exists(constants.removal_key(product)))
        self.assertTrue(exists(m, m.reg_query(HKCU_SHELL, "Desktop") + "\\app.lnk"))
        installed = m.find_host_path(folder + "\\" + constants.UNINSTALLER_FILE_NAME)
        self.assertEqual(execution_level(installed), "asInvoker")
        return folder, removal

    def test_per_user_install(self):
        with Machine("placement-user") as m:
            setup = build(m, "mine", manifest("Mine", 'scope = "user"', """[[registry]]
root = "HKCU"
key = 'Software\\Mine'
name = "Path"
data = "<SetupPath>"
"""))
            self.assertEqual(execution_level(m.host_path(setup)), "asInvoker")
            code, shown = run_to_end(m, setup, "/S")
            self.assertEqual(code, 0)
            folder, removal = self.assert_user_install(m, "Mine", setup)
            self.assertEqual(m.reg_query("HKCU\\Software\\Mine", "Path"), folder)
            self.assertEqual(uninstall_silently(m, removal), 0)
            self.assertTrue(gone(m, folder))
            self.assertFalse(m.reg_key_exists(removal))
            self.assertFalse(m.reg_key_exists("HKCU\\Software\\Mine"))

    def test_either_by_switch_and_by_the_wizard(self):
        with Machine("placement-either") as m:
            setup = build(m, "both", manifest("Both", 'scope = "either"'))
            self.assertEqual(execution_level(m.host_path(setup)), "highestAvailable")
            # For the user alone, then (the same product once more) for every user.
            self.assertEqual(run_to_end(m, setup, "/S", "/CURRENTUSER")[0], 0)
            folder, removal = self.assert_user_install(m, "Both", setup)
            self.assertEqual(run_to_end(m, setup, "/S", "/ALLUSERS")[0], 0)
            machine_removal = constants.removal_key("Both")
            machine_folder = m.reg_query(machine_removal, "InstallLocation")
            self.assertTrue(machine_folder and machine_folder.endswith("\\Both"), machine_folder)
            self.assertNotEqual(machine_folder, folder)
            self.assertTrue(exists(m, m.reg_query(HKLM_SHELL, "Common Desktop") + "\\app.lnk"))
            self.assertEqual(uninstall_silently(m, machine_removal), 0)
            self.assertEqual(uninstall_silently(m, removal), 0)
            self.assertFalse(m.reg_key_exists(machine_removal))
            self.assertFalse(m.reg_key_exists(removal))

            # The wizard: Wine's user is an administrator, so all users is offered and chosen
            # first; "just for me" moves the folder to the user's own.
            wiz = wizard_walk.open_wizard(m, setup, "Both Setup")
            wiz.click(NEXT)
            page = wiz.wait_page("Welcome to the Both Setup program")
            self.assertEqual(page["page"], "destination")
            c = page["controls"]
            self.assertTrue(c[SCOPE_MACHINE]["visible"] and c[SCOPE_USER]["visible"])
            self.assertEqual(page["destination"], machine_folder)
            wiz.click(SCOPE_USER)
            self.assertEqual(wiz.page()["destination"], folder)
            wiz.click(NEXT)
            wiz.wait_page("Destination Location")
            wiz.click(NEXT)
            wiz.wait_page("Start Installation", timeout=120)
            wiz.click(CANCEL)  # Finish
            self.assertEqual(wiz.wait_exit(), 0)
            self.assert_user_install(m, "Both", setup)
            self.assertFalse(m.reg_key_exists(machine_removal))


if __name__ == "__main__":
    unittest.main()

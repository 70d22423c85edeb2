"""A product installed again over an older version under Wine: setup files that tarvex builds
from manifests with version, publisher and url. Version 1.0 (files a and b, its own group and
key) goes into C:\\Up silently; 2.0 (files a and c, a manifest destination elsewhere) goes
through the wizard, whose destination page offers C:\\Up. One removal entry with 2.0's values
is left, as reg and Wine's uninstaller show it; one quiet uninstall removes what both versions
installed. A 1.5 that refuses downgrades ends silently with 1638. An installed log changed after
its install run wrote it is not carried into the next version's, so that its entries of others
never reach a trusted log."""
import os
import subprocess
import tempfile
import time
import unittest

import constants
import harness
import images
import wizard_walk

TARVEX = os.path.join(harness.BIN, "tarvex")
WAIT_MS = 60000
GROUP_KEY = "HKCU\\Software\\TarvexUp"
OTHER_VENDOR = "HKLM\\Software\\OtherVendor"
SHELL_FOLDERS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
RUN_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"


def setUpModule():
    harness.require_programs("setup.exe", "e2e_driver.exe", "Uninstall.exe", "tarvex")


def build(folder, name, version, files, destination, extra=""):
    """A setup file built by tarvex from a manifest of product Up; returns its host path."""
    for f in files:
        with open(os.path.join(folder, f), "wb") as out:
            out.write(("%s of %s\n" % (f, version)).encode())
    manifest = os.path.join(folder, name + ".toml")
    with open(manifest, "w") as out:
        out.write('product = "Up"\nwelcome = "This will install Up."\nfinish = "Up is ready."\n'
                  'version = "%s"\npublisher = "Up Works"\nurl = "https://up.example/"\n%s'
                  "[destination]\npath = '%s'\n" % (version, extra, destination))
        for f in files:
            out.write('[[files]]\nsource = "%s"\n' % f)
        out.write('[shortcuts]\ngroup = "Up"\nprograms = ["%s"]\n' % files[0])
        out.write("[[registry]]\nroot = \"HKCU\"\nkey = 'Software\\TarvexUp\\V%s'\nname = \"Path\"\n"
                  "data = \"<SetupPath>\"\n" % version.replace(".", ""))
    path = os.path.join(folder, name + ".exe")
    subprocess.run([TARVEX, "build", manifest, "-o", path, "--setup", os.path.join(harness.BIN, "setup.exe")],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)
    return path


def run_to_end(m, *command):
    """Spawns a program and waits for its end: its exit code and the windows seen meanwhile."""
    recs = m.drive(["spawn"] + list(command), ["sleep", 300], ["find", "Tarvexsetup", "*"],
                   ["find", "#32770", "*"], ["waitproc", "$", WAIT_MS], timeout=120)
    return recs[-1]["code"], [r for r in recs if r["kind"] == "window"]


def copy_into(m, paths):
    """Copies setup files into machine m's C:\\t; returns their Windows paths by name."""
    inside = {}
    for name, path in paths:
        inside[name] = "C:\\t\\" + os.path.basename(path)
        os.makedirs(os.path.dirname(m.host_path(inside[name])), exist_ok=True)
        with open(path, "rb") as src, open(m.host_path(inside[name]), "wb") as dst:
            dst.write(src.read())
    return inside


def wait_gone(m, windows_path):
    """Uninstall.exe and its folder go a moment after the removal's end."""
    for _ in range(50):
        if m.find_host_path(windows_path) is None:
            return
        time.sleep(0.2)


class Upgrade(unittest.TestCase):
    def test_two_versions_one_entry_one_removal(self):
        folder = tempfile.mkdtemp(prefix="tarvex-upgrade-")
        one = build(folder, "up-1.0", "1.0", ["a.txt", "b.txt"], "C:\\Up")
        two = build(folder, "up-2.0", "2.0", ["a.txt", "c.txt"], "C:\\Elsewhere\\Up",
                    "allow-downgrade = false\n")
        older = build(folder, "up-1.5", "1.5", ["a.txt"], "C:\\Up", "allow-downgrade = false\n")
        key = constants.removal_key("Up")
        with harness.Machine("upgrade") as m:
            inside = copy_into(m, [("one", one), ("two", two), ("older", older)])
            programs = m.reg_query(SHELL_FOLDERS, "Programs")
            self.assertEqual(run_to_end(m, inside["one"], "/S")[0], 0)
            self.assertEqual(m.reg_query(key, "DisplayVersion"), "1.0")

            seen = wizard_walk.walk(m, inside["two"], "Up Setup", label="upgrade")
            destination = [p for p in seen["pages"] if p["page"] == "destination"]
            self.assertEqual(destination[0]["destination"], "C:\\Up")
            self.assertEqual(seen["exit"], 0)
            self.assertFalse(os.path.exists(os.path.join(m.prefix, "drive_c", "Elsewhere")))
            for f in ["a.txt", "b.txt", "c.txt", constants.UNINSTALLER_FILE_NAME]:
                self.assertIsNotNone(m.find_host_path("C:\\Up\\" + f), f)

            # One entry, with the new version's values; setup.exe's numbers beside them.
            values = m.reg_query(key)
            for name, data in [("DisplayName", "Up"), ("DisplayVersion", "2.0"), ("Publisher", "Up Works"),
                               ("URLInfoAbout", "https://up.example/"), ("DisplayIcon", "C:\\Up\\a.txt"),
                               ("InstallLocation", "C:\\Up"), ("UninstallString", '"C:\\Up\\Uninstall.exe"'),
                               ("NoModify", "0x1"), ("NoRepair", "0x1"), ("EstimatedSize", "0x1")]:
                self.assertEqual(values.get(name), data, name)
            listed = m.wine("uninstaller", "--list").stdout
            self.assertEqual([l for l in listed.splitlines() if l.endswith("|||Up")], ["Up|||Up"], listed)

            # An older version that the installed database's successor refuses: 1638 (another
            # version is installed), no window, nothing changed.
            code, shown = run_to_end(m, inside["older"], "/S")
            self.assertEqual((code, shown), (1638, []))
            self.assertEqual(m.reg_query(key, "DisplayVersion"), "2.0")

            # One removal takes both versions: files, folders, the group and its links, keys.
            quiet = m.reg_query(key, "QuietUninstallString")
            self.assertEqual(quiet, '"C:\\Up\\Uninstall.exe" /S')
            self.assertEqual(m.run("cmd", "/c", "C:\\Up\\Uninstall.exe", "/S", timeout=120).rc, 0)
            wait_gone(m, "C:\\Up")
            self.assertIsNone(m.find_host_path("C:\\Up"))
            self.assertIsNone(m.find_host_path(programs + "\\Up"))
            self.assertFalse(m.reg_key_exists(GROUP_KEY + "\\V10"))
            self.assertFalse(m.reg_key_exists(GROUP_KEY + "\\V20"))
            self.assertFalse(m.reg_key_exists(key))

    def test_a_changed_installed_log_is_not_carried_forward(self):
        folder = tempfile.mkdtemp(prefix="tarvex-upgrade-changed-")
        one = build(folder, "up-1.0", "1.0", ["a.txt", "b.txt"], "C:\\Up")
        two = build(folder, "up-2.0", "2.0", ["a.txt", "c.txt"], "C:\\Up")
        with harness.Machine("upgrade-changed") as m:
            inside = copy_into(m, [("one", one), ("two", two)])
            m.wine("reg", "add", OTHER_VENDOR, "/v", "Keep", "/d", "1", "/f")
            m.wine("reg", "add", RUN_KEY, "/v", "Other", "/d", "C:\\other.exe", "/f")
            self.assertEqual(run_to_end(m, inside["one"], "/S")[0], 0)

            # Whoever may write the install folder adds another vendor's key, as created, and
            # another program's Run value to the installed log.
            uninstaller = m.find_host_path("C:\\Up\\" + constants.UNINSTALLER_FILE_NAME)
            program = open(os.path.join(harness.BIN, "Uninstall.exe"), "rb").read()
            data = open(uninstaller, "rb").read()
            self.assertTrue(data.startswith(program) and data.endswith(b"\0"))
            others = images.log_registry_entries([("C", images.HKLM, "Software\\OtherVendor", None),
                                                  ("O", images.HKLM, RUN_KEY[5:], "Other")])
            with open(uninstaller, "wb") as out:
                out.write(data[:-1] + others + b"\0")

            # The next version installs over it, and leaves the changed log behind.
            self.assertEqual(run_to_end(m, inside["two"], "/S", "/LOG=C:\\up.log")[0], 0)
            run_log = open(m.host_path("C:\\up.log"), encoding="latin-1").read()
            self.assertIn("installed log changed since it was written: not carried forward", run_log)
            written = open(m.find_host_path("C:\\Up\\" + constants.UNINSTALLER_FILE_NAME), "rb").read()
            self.assertNotIn(b"OtherVendor", written)
            self.assertNotIn(b"CurrentVersion\\Run", written)

            self.assertEqual(m.run("C:\\Up\\Uninstall.exe", "/S", timeout=120).rc, 0)
            wait_gone(m, "C:\\Up\\" + constants.UNINSTALLER_FILE_NAME)
            self.assertEqual(m.reg_query(OTHER_VENDOR, "Keep"), "1")
            self.assertEqual(m.reg_query(RUN_KEY, "Other"), "C:\\other.exe")
            # The product as far as its trusted log goes: the new version's files, group and
            # keys, the uninstaller and the entry. The first version's own b.txt and key were
            # named only by the changed log, so they stay.
            for f in ["a.txt", "c.txt", constants.UNINSTALLER_FILE_NAME]:
                self.assertIsNone(m.find_host_path("C:\\Up\\" + f), f)
            self.assertIsNotNone(m.find_host_path("C:\\Up\\b.txt"))
            programs = m.reg_query(SHELL_FOLDERS, "Programs")
            self.assertIsNone(m.find_host_path(programs + "\\Up"))
            self.assertFalse(m.reg_key_exists(GROUP_KEY + "\\V20"))
            self.assertTrue(m.reg_key_exists(GROUP_KEY + "\\V10"))
            self.assertFalse(m.reg_key_exists(constants.removal_key("Up")))


if __name__ == "__main__":
    unittest.main()

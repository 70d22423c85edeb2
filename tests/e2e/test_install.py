"""The install run against Wine's real Windows API, through install_probe.exe: files, folders,
shell links (read with lnkinfo), registry values and dispositions, the removal entry and
Uninstall.exe with its log."""
import os
import subprocess
import unittest

import constants
import harness
import images
from images import DEFAULT_VALUE, HKCU, HKLM

PROBE = os.path.join(harness.BIN, "install_probe.exe")
UNINSTALLER = os.path.join(harness.BIN, "Uninstall.exe")
SHELL_FOLDERS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"


DEMO_EXE = bytes((i * 7) & 0xFF for i in range(512))
DEMO = images.product_image("Demo", "C:\\Demo",
                            [("demo.exe", DEMO_EXE), ("doc\\readme.txt", b"Hello")],
                            [("G", "Demo"), ("P", "demo.exe"), ("D", "demo.exe")],
                            [(HKCU, "Software\\Demo", "Path", "<SetupPath>"),
                             (HKLM, "Software\\Classes\\.dem", DEFAULT_VALUE, "Demo.Document"),
                             (HKCU, "Software\\Demo\\Empty", None, "")],
                            finish="Demo is ready.")

KINDS = images.product_image(
    "Kinds", "C:\\Apps\\Kinds",
    [("kinds.exe", b"MZ"), ("bin\\tool.exe", b"MZtool"), ("notes.txt", b"")],
    [("M", "kinds.exe"), ("S", "kinds.exe"), ("P", "notes.txt"), ("D", "bin\\tool.exe")],
    [(HKCU, "Software\\Kinds\\<SetupPath>", "Exe", "<SetupPath>\\kinds.exe"),
     (HKCU, "Software\\Kinds\\<SetupPath>", "<SetupPath>", "")])


def lnkinfo_fields(path):
    """A shell link's fields as lnkinfo prints them ({"local path": ..., "icon location": ...},
    the names in lower case), and its whole output."""
    out = subprocess.run(["lnkinfo", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         timeout=30).stdout.decode("utf-8", "replace")
    fields = {}
    for line in out.splitlines():
        if ":" in line:
            name, _, value = line.partition(":")
            fields.setdefault(name.strip().lower(), value.strip())
    return fields, out


def lnkinfo(path):
    """Local path and icon location of a shell link, as lnkinfo reads them."""
    fields, out = lnkinfo_fields(path)
    return fields.get("local path"), fields.get("icon location"), out


class InstallRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.require_programs("install_probe.exe", "Uninstall.exe", "e2e_driver.exe")

    def install(self, m, name, data):
        return m.run(PROBE, images.image_file(m, name, data), timeout=120)

    def folder(self, m, name):
        """A shell folder's path as the system reports it (its case can differ from the
        folder's name on disk: Wine says StartUp)."""
        reported = m.reg_query(SHELL_FOLDERS, name)
        return reported or m.windows_path(m.user_folder(name))

    def assert_link(self, m, windows_path, target):
        host = m.find_host_path(windows_path)
        self.assertIsNotNone(host, windows_path)
        local, icon, out = lnkinfo(host)
        self.assertEqual(local, target, out)
        self.assertEqual(icon, target, out)

    def assert_uninstaller(self, m, folder, log):
        data = open(m.find_host_path(folder + "\\" + constants.UNINSTALLER_FILE_NAME), "rb").read()
        self.assertEqual(data, open(UNINSTALLER, "rb").read() + log)

    def test_demo_and_every_folder_kind(self):
        with harness.Machine("install-demo") as m:
            # The default value's key exists before the run: it is logged as opened.
            self.assertEqual(m.wine("reg", "add", "HKLM\\Software\\Classes\\.dem", "/f").rc, 0)
            self.assertEqual(self.install(m, "demo", DEMO).rc, 0)

            self.assertEqual(open(m.host_path("C:\\Demo\\demo.exe"), "rb").read(), DEMO_EXE)
            self.assertEqual(open(m.find_host_path("C:\\Demo\\doc\\readme.txt"), "rb").read(), b"Hello")
            programs, desktop = self.folder(m, "Programs"), self.folder(m, "Desktop")
            group = programs + "\\Demo"
            self.assertTrue(os.path.isdir(m.find_host_path(group)))
            self.assert_link(m, group + "\\demo.lnk", "C:\\Demo\\demo.exe")
            self.assert_link(m, desktop + "\\demo.lnk", "C:\\Demo\\demo.exe")

            self.assertEqual(m.reg_query("HKCU\\Software\\Demo", "Path"), "C:\\Demo")
            self.assertEqual(m.reg_query("HKLM\\Software\\Classes\\.dem", ""), "Demo.Document")
            self.assertTrue(m.reg_key_exists("HKCU\\Software\\Demo\\Empty"))
            removal = constants.removal_key("Demo")
            self.assertEqual(m.reg_query(removal, "DisplayName"), "Demo")
            self.assertEqual(m.reg_query(removal, "UninstallString"),
                             '"C:\\Demo\\%s"' % constants.UNINSTALLER_FILE_NAME)
            self.assertIn("Demo", m.wine("uninstaller", "--list").stdout)

            log = images.uninstall_log(
                "Demo", "C:\\Demo", ["demo.exe", "doc\\readme.txt"],
                group, [group + "\\demo.lnk", desktop + "\\demo.lnk"],
                [("C", HKCU, "Software\\Demo", "Path"),
                 ("O", HKLM, "Software\\Classes\\.dem", DEFAULT_VALUE),
                 ("C", HKCU, "Software\\Demo\\Empty", None)])
            self.assert_uninstaller(m, "C:\\Demo", log)

            # The Start menu, Startup, Programs (no group) and desktop folders, a target in a
            # subfolder, the install folder's missing parent, the token in value names and data.
            self.assertEqual(self.install(m, "kinds", KINDS).rc, 0)
            menu, startup = self.folder(m, "Start Menu"), self.folder(m, "Startup")
            self.assert_link(m, menu + "\\kinds.lnk", "C:\\Apps\\Kinds\\kinds.exe")
            self.assert_link(m, startup + "\\kinds.lnk", "C:\\Apps\\Kinds\\kinds.exe")
            self.assert_link(m, programs + "\\notes.lnk", "C:\\Apps\\Kinds\\notes.txt")
            self.assert_link(m, desktop + "\\tool.lnk", "C:\\Apps\\Kinds\\bin\\tool.exe")
            self.assertEqual(open(m.find_host_path("C:\\Apps\\Kinds\\bin\\tool.exe"), "rb").read(), b"MZtool")
            key = "HKCU\\Software\\Kinds\\<SetupPath>"
            self.assertEqual(m.reg_query(key, "Exe"), "C:\\Apps\\Kinds\\kinds.exe")
            self.assertEqual(m.reg_query(key, "C:\\Apps\\Kinds"), "")
            log = images.uninstall_log(
                "Kinds", "C:\\Apps\\Kinds", ["kinds.exe", "bin\\tool.exe", "notes.txt"], "",
                [menu + "\\kinds.lnk", startup + "\\kinds.lnk", programs + "\\notes.lnk",
                 desktop + "\\tool.lnk"],
                [("C", HKCU, "Software\\Kinds", None),  # the level made on the way
                 ("C", HKCU, "Software\\Kinds\\<SetupPath>", "Exe"),
                 ("O", HKCU, "Software\\Kinds\\<SetupPath>", "C:\\Apps\\Kinds")])
            self.assert_uninstaller(m, "C:\\Apps\\Kinds", log)

    def test_unusable_folder_installs_nothing(self):
        with harness.Machine("install-nofolder") as m:
            data = images.product_image("Lost", "Q:\\Nowhere", [("lost.txt", b"x")],
                                        [("D", "lost.txt")], [(HKCU, "Software\\Lost", "V", "v")])
            p = m.start(PROBE, images.image_file(m, "lost", data))
            box = m.msgbox(timeout=30)
            self.assertIn("Q:\\Nowhere", box["message"])
            m.press(box, harness.IDOK)
            self.assertEqual(p.wait(60), 2)
            self.assertFalse(os.path.exists(os.path.join(m.work, "lost.txt")))
            self.assertFalse(os.path.exists(os.path.join(m.work, constants.UNINSTALLER_FILE_NAME)))
            self.assertIsNone(m.find_host_path(self.folder(m, "Desktop") + "\\lost.lnk"))
            self.assertFalse(m.reg_key_exists("HKCU\\Software\\Lost"))


if __name__ == "__main__":
    unittest.main()

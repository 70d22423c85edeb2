"""Uninstall.exe against Wine's real Windows API: an installation made by the install run
(install_probe.exe), then the uninstaller started as Windows starts it from its
UninstallString. The first stage copies itself to the temporary folder and starts the copy
with " U"; the copy asks, removes what the log names and says so."""
import os
import re
import struct
import subprocess
import unittest

import constants
import harness
import images
from images import DEFAULT_VALUE, HKCU, HKLM

HKCR = 0x80000000

PROBE = os.path.join(harness.BIN, "install_probe.exe")
UNINSTALLER = os.path.join(harness.BIN, "Uninstall.exe")
SESSION_MANAGER = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager"
SHELL_FOLDERS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
WAIT_MS = 30000
# The uninstaller as the install run leaves it in an install folder.
INSTALLED = constants.UNINSTALLER_FILE_NAME

# The Demo product: two files, a program group with a link, a desktop link, a created key with
# a value, an opened key's default value, a created key below the first.
DEMO = images.product_image("Demo", "C:\\Demo",
                            [("demo.exe", b"MZdemo"), ("doc\\readme.txt", b"Hello")],
                            [("G", "Demo"), ("P", "demo.exe"), ("D", "demo.exe")],
                            [(HKCU, "Software\\Demo", "Path", "<SetupPath>"),
                             (HKLM, "Software\\Classes\\.dem", DEFAULT_VALUE, "Demo.Document"),
                             (HKCU, "Software\\Demo\\Empty", None, "")])

# Nested folders, and a key that the install run only opens.
NEST = images.product_image("Nest", "C:\\Apps\\Nest",
                            [("nest.exe", b"MZ"), ("data\\deep\\a.dat", b"a"),
                             ("data\\b.dat", b"b"), ("lib\\x\\y\\c.dll", b"c")],
                            [("D", "nest.exe")],
                            [(HKCU, "Software\\Shared", "NestPath", "<SetupPath>"),
                             (HKCU, "Software\\Shared", "NestMode", "1")])


def host_tool(*args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60,
                          check=True).stdout


CHANGED_LOG = ("The uninstall log was changed after Setup wrote it. Only files in the install "
               "folder were removed; shortcuts, registry entries and the uninstaller were left.")
FOREIGN_LOG = "The uninstall log does not belong to the folder this uninstaller is in. Nothing was removed."

class ProgramFile(unittest.TestCase):
    """The built Uninstall.exe itself: its size, its sections, its imports and its icon."""

    @classmethod
    def setUpClass(cls):
        harness.require_programs("Uninstall.exe")
        cls.data = open(UNINSTALLER, "rb").read()

    def test_layout_and_imports(self):
        self.assertEqual(len(self.data), constants.UNINSTALLER_IMAGE_SIZE)
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        sections, optional = struct.unpack_from("<H", self.data, pe + 6)[0], struct.unpack_from("<H", self.data, pe + 20)[0]
        names = [self.data[pe + 24 + optional + 40 * i:][:8].rstrip(b"\0") for i in range(sections)]
        self.assertEqual(names, [b".text", b".rsrc"])
        self.assertEqual(struct.unpack_from("<I", self.data, pe + 24 + 60)[0], 512)  # SizeOfHeaders
        dump = host_tool("i686-w64-mingw32-objdump", "-p", UNINSTALLER).decode("latin-1")
        dlls = sorted(d.upper() for d in re.findall(r"DLL Name: (\S+)", dump))
        self.assertEqual(dlls, ["ADVAPI32.DLL", "KERNEL32.DLL", "SHELL32.DLL", "USER32.DLL"])
        self.assertIn("(Windows GUI)", dump)

    def test_icon(self):
        listing = host_tool("wrestool", "-l", UNINSTALLER).decode("latin-1")
        # The icon, its group and the application manifest.
        self.assertEqual(sorted(re.findall(r"--type=(\d+) --name=(\d+)", listing)), [("14", "1"), ("24", "1"), ("3", "1")])
        ico = host_tool("wrestool", "-x", "-t", "14", "-n", "1", UNINSTALLER)
        reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
        width, height, colours, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6)
        self.assertEqual((kind, count, width, height, colours, bits), (1, 1, 32, 32, 0, 8))
        header = struct.unpack_from("<IiiHHIIiiII", ico, offset)
        self.assertEqual(header[:5], (40, 32, 64, 1, 8))  # 8 bits per pixel: 256 colours


class IconDrawn(unittest.TestCase):
    """Windows draws the uninstaller's icon, whose colour table holds only the colours it uses,
    pixel for pixel as the .ico has it."""

    @classmethod
    def setUpClass(cls):
        harness.require_programs("Uninstall.exe", "e2e_driver.exe")

    def test_icon_draws_with_its_own_colours(self):
        ico = open(os.path.join(harness.ROOT, "resources", "uninstall.ico"), "rb").read()
        offset = struct.unpack_from("<I", ico, 18)[0]
        size, width, height, _, bits, _, _, _, _, used, _ = struct.unpack_from("<IiiHHIIiiII", ico, offset)
        self.assertEqual((width, height, bits), (32, 64, 8))
        colours = [ico[offset + size + 4 * i:][:3][::-1].hex() for i in range(used or 256)]
        pixels = offset + size + 4 * len(colours)
        mask = pixels + 32 * 32

        def expected(x, y):  # rows bottom-up; a set mask bit is transparent
            row = 31 - y
            if ico[mask + 4 * row + x // 8] & (0x80 >> (x % 8)):
                return "ff00ff"
            return colours[ico[pixels + 32 * row + x]]

        with harness.Machine("uninstall-icon") as m:
            os.makedirs(m.host_path("C:\\Lone"))
            with open(UNINSTALLER, "rb") as src, open(m.host_path("C:\\Lone\\Uninstall.exe"), "wb") as dst:
                dst.write(src.read())
            rec = m.drive(["icon", "C:\\Lone\\Uninstall.exe"])[-1]
        self.assertEqual((rec["w"], rec["h"]), (32, 32))
        drawn = [rec["pixels"][6 * i:6 * i + 6] for i in range(32 * 32)]
        want = [expected(i % 32, i // 32) for i in range(32 * 32)]
        self.assertGreater(sum(1 for w in want if w != "ff00ff"), 300)  # a picture, not a blank
        self.assertEqual([(i % 32, i // 32, d, w) for i, (d, w) in enumerate(zip(drawn, want)) if d != w], [])


class Uninstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.require_programs("install_probe.exe", "Uninstall.exe", "e2e_driver.exe")

    # ---- helpers
    def install(self, m, name, data):
        self.assertEqual(m.run(PROBE, images.image_file(m, name, data), timeout=120).rc, 0)

    def exists(self, m, windows_path):
        return m.find_host_path(windows_path) is not None

    def folder(self, m, name):
        return m.reg_query(SHELL_FOLDERS, name) or m.windows_path(m.user_folder(name))

    def temp_copy(self, m):
        """The temporary copy's host path (the user's temporary folder, wherever Wine has it)."""
        users = os.path.join(m.prefix, "drive_c", "users")
        for user in os.listdir(users):
            p = m.find_host_path(m.windows_path(os.path.join(users, user, "Temp", "Uninst~1.exe")))
            if p:
                return p
        return None

    def start_from_uninstall_string(self, m, product):
        """Starts the uninstaller with its removal entry's UninstallString (a quoted path) and
        gives the box the copy shows; the first stage (self.first) waits meanwhile until the
        copy has done its part."""
        command = m.reg_query(constants.removal_key(product), "UninstallString")
        self.assertTrue(command.startswith('"') and command.endswith('"'), command)
        self.first = m.start(command[1:-1])
        box = m.msgbox(timeout=WAIT_MS / 1000)
        self.assertTrue(self.first.running(), "the first stage waits for the copy")
        return box

    def answer(self, m, box, button, then_box=False, code=0):
        """Presses a button; then waits for the next box of that process (then_box) or for the
        process to end with `code`."""
        steps = [["window", "0x%x" % box["hwnd"]], ["press", button], ["gone", WAIT_MS]]
        steps.append(["msgbox", WAIT_MS, box["pid"]] if then_box else ["waitproc", box["pid"], WAIT_MS])
        last = m.drive(*steps, timeout=90)[-1]
        if not then_box:
            self.assertEqual(last["code"], code)
        return last

    def assert_box(self, box, caption, text, icon, buttons):
        self.assertEqual((box["text"], box["message"], box["icon"], box["button_ids"],
                          box["owner"]), (caption, text, icon, buttons, 0))

    def assert_confirmation(self, box, product):
        self.assert_box(box, "Uninstall " + product,
                        "This program will remove %s and all of its components from your "
                        "computer.\r\nDo you wish to proceed?" % product,
                        "warning", [harness.IDYES, harness.IDNO])

    def assert_done(self, box, product):
        self.assert_box(box, "Uninstall Complete",
                        "%s has been successfully removed from your computer." % product,
                        "information", [harness.IDOK])

    def listed(self, m):
        return m.wine("uninstaller", "--list").stdout

    def box_titled(self, m, caption):
        """Waits for the message box with this caption (other boxes may be open too)."""
        for _ in range(int(WAIT_MS / 250)):
            for rec in m.drive(["find", "#32770", caption]):
                if rec["kind"] == "window" and rec.get("visible"):
                    return m.drive(["window", "0x%x" % rec["hwnd"]], ["msgbox", 1000, rec["pid"]])[-1]
            m.drive(["sleep", 250])
        self.fail("no box " + caption)

    def assert_not_all(self, box, product, count, first):
        self.assert_box(box, "Uninstall " + product,
                        "%d item(s) of %s could not be removed, the first:\r\n%s" % (count, product, first),
                        "warning", [harness.IDOK])

    # ---- tests
    def test_no_keeps_everything_and_yes_removes_it(self):
        with harness.Machine("uninstall-demo") as m:
            self.assertEqual(m.wine("reg", "add", "HKLM\\Software\\Classes\\.dem", "/v",
                                    "Content Type", "/d", "text/demo", "/f").rc, 0)
            self.install(m, "demo", DEMO)
            group = self.folder(m, "Programs") + "\\Demo"
            links = [group + "\\demo.lnk", self.folder(m, "Desktop") + "\\demo.lnk"]
            installed = ["C:\\Demo\\demo.exe", "C:\\Demo\\doc\\readme.txt",
                         "C:\\Demo\\" + INSTALLED] + links
            for path in installed:
                self.assertTrue(self.exists(m, path), path)
            self.assertIn("Demo", self.listed(m))

            # No: nothing goes, the copy is still deleted at the next restart.
            box = self.start_from_uninstall_string(m, "Demo")
            self.assert_confirmation(box, "Demo")
            self.answer(m, box, harness.IDNO, code=1602)
            # The first stage returns the copy's code: the user said No.
            self.assertEqual(self.first.wait(60), 1602)
            for path in installed:
                self.assertTrue(self.exists(m, path), path)
            self.assertEqual(m.reg_query("HKCU\\Software\\Demo", "Path"), "C:\\Demo")
            self.assertTrue(m.reg_key_exists(constants.removal_key("Demo")))
            copy = self.temp_copy(m)
            self.assertIsNotNone(copy)
            with open(copy, "rb") as a, open(m.host_path("C:\\Demo\\" + INSTALLED), "rb") as b:
                self.assertEqual(a.read(), b.read())
            pending = m.reg_query(SESSION_MANAGER, "PendingFileRenameOperations") or ""
            self.assertIn(("\\??\\" + m.windows_path(copy)).lower(), pending.lower())

            # Yes: everything the log names goes.
            box = self.start_from_uninstall_string(m, "Demo")
            self.assert_confirmation(box, "Demo")
            done = self.answer(m, box, harness.IDYES, then_box=True)
            self.assert_done(done, "Demo")
            self.answer(m, done, harness.IDOK)
            self.assertEqual(self.first.wait(60), 0)
            for path in installed + ["C:\\Demo\\doc", "C:\\Demo", group]:
                self.assertFalse(self.exists(m, path), path)
            self.assertTrue(self.exists(m, self.folder(m, "Programs")))
            self.assertFalse(m.reg_key_exists("HKCU\\Software\\Demo\\Empty"))
            self.assertFalse(m.reg_key_exists("HKCU\\Software\\Demo"))
            self.assertEqual(m.reg_query("HKLM\\Software\\Classes\\.dem"), {"Content Type": "text/demo"})
            self.assertFalse(m.reg_key_exists(constants.removal_key("Demo")))
            self.assertNotIn("Demo", self.listed(m))

    def test_files_of_others_and_opened_keys_stay(self):
        with harness.Machine("uninstall-nest") as m:
            m.wine("reg", "add", "HKCU\\Software\\Shared", "/v", "Mine", "/d", "1", "/f")
            self.install(m, "nest", NEST)
            with open(m.host_path("C:\\Apps\\Nest\\data\\mine.txt"), "wb") as f:
                f.write(b"not logged")
            # Wine's own removal tool starts the UninstallString too.
            removal = m.start("uninstaller", "--remove", "Nest")
            box = m.msgbox(timeout=WAIT_MS / 1000)
            self.assert_confirmation(box, "Nest")
            done = self.answer(m, box, harness.IDYES, then_box=True)
            self.assert_done(done, "Nest")
            self.answer(m, done, harness.IDOK)
            self.assertEqual(removal.wait(60), 0)

            for path in ["nest.exe", "data\\deep\\a.dat", "data\\deep", "data\\b.dat", "lib\\x\\y\\c.dll",
                         "lib", INSTALLED]:
                self.assertFalse(self.exists(m, "C:\\Apps\\Nest\\" + path), path)
            for path in ["C:\\Apps\\Nest\\data\\mine.txt", "C:\\Apps\\Nest\\data", "C:\\Apps\\Nest", "C:\\Apps"]:
                self.assertTrue(self.exists(m, path), path)
            self.assertFalse(self.exists(m, self.folder(m, "Desktop") + "\\nest.lnk"))
            self.assertEqual(m.reg_query("HKCU\\Software\\Shared"), {"Mine": "1"})
            self.assertNotIn("Nest", self.listed(m))

    def test_keys_made_level_by_level_all_go_and_keys_that_were_there_stay(self):
        levels = images.product_image(
            "Levels", "C:\\Levels", [("levels.txt", b"x")], [],
            [(HKCR, "Tarvex.Levels\\shell\\open\\command", DEFAULT_VALUE, "levels.exe"),
             (HKCU, "Software\\Shared\\Deep\\Er", "V", "1")])
        with harness.Machine("uninstall-levels") as m:
            m.wine("reg", "add", "HKCU\\Software\\Shared", "/v", "Mine", "/d", "1", "/f")
            self.install(m, "levels", levels)
            self.assertEqual(m.reg_query("HKCR\\Tarvex.Levels\\shell\\open\\command", ""), "levels.exe")
            # Each level made on the way is logged as a created key ahead of the record's own.
            log = images.uninstall_log(
                "Levels", "C:\\Levels", ["levels.txt"], "", [],
                [("C", HKCR, "Tarvex.Levels", None), ("C", HKCR, "Tarvex.Levels\\shell", None),
                 ("C", HKCR, "Tarvex.Levels\\shell\\open", None),
                 ("C", HKCR, "Tarvex.Levels\\shell\\open\\command", DEFAULT_VALUE),
                 ("C", HKCU, "Software\\Shared\\Deep", None),
                 ("C", HKCU, "Software\\Shared\\Deep\\Er", "V")])
            with open(m.find_host_path("C:\\Levels\\" + INSTALLED), "rb") as f:
                self.assertEqual(f.read(), open(UNINSTALLER, "rb").read() + log)

            removal = m.start("uninstaller", "--remove", "Levels")
            box = m.msgbox(timeout=WAIT_MS / 1000)
            self.assert_confirmation(box, "Levels")
            done = self.answer(m, box, harness.IDYES, then_box=True)
            self.answer(m, done, harness.IDOK)
            self.assertEqual(removal.wait(60), 0)
            self.assertFalse(m.reg_key_exists("HKCR\\Tarvex.Levels"))
            self.assertFalse(m.reg_key_exists("HKCU\\Software\\Shared\\Deep"))
            self.assertEqual(m.reg_query("HKCU\\Software\\Shared"), {"Mine": "1"})

    def test_windows_98_schedules_the_copy_s_deletion(self):
        # The copy stage asks MoveFileExA first and writes wininit.ini only where that call
        # fails, as on Windows 95 and 98 (the host tests cover that path). Wine carries out
        # MoveFileExA whichever version it reports, so here the deletion is scheduled the NT
        # way, and wininit.ini stays untouched.
        with harness.Machine("uninstall-win98", version="win98") as m:
            self.install(m, "demo", DEMO)
            # Wine's process trace shows the command line the first stage gives the copy.
            m.env["WINEDEBUG"] = "-all,trace+process"
            first = m.start("C:\\Demo\\" + INSTALLED)
            m.env["WINEDEBUG"] = "-all"
            box = m.msgbox(timeout=WAIT_MS / 1000)
            self.assert_confirmation(box, "Demo")
            self.answer(m, box, harness.IDNO, code=1602)
            self.assertEqual(first.wait(60), 1602)
            copy = self.temp_copy(m)
            self.assertIsNotNone(copy)
            started = re.findall(r'CreateProcessInternalW app \(null\) cmdline L"((?:[^"\\]|\\.)*)"',
                                 open(first.stderr_path, errors="replace").read())
            started = [re.sub(r"\\(.)", r"\1", c) for c in started]
            # The first start is the harness's waiter starting the uninstaller.
            self.assertEqual(started, ["C:\\Demo\\" + INSTALLED,
                                       '"%s" "C:\\Demo\\%s" U' % (m.windows_path(copy), INSTALLED)])
            pending = m.reg_query(SESSION_MANAGER, "PendingFileRenameOperations") or ""
            self.assertIn(("\\??\\" + m.windows_path(copy)).lower(), pending.lower())
            self.assertIsNone(m.find_host_path("C:\\windows\\wininit.ini"))
            self.assertTrue(self.exists(m, "C:\\Demo\\demo.exe"))

    def test_two_uninstallers_at_once_each_remove_their_own_product(self):
        with harness.Machine("uninstall-two") as m:
            self.install(m, "demo", DEMO)
            self.install(m, "nest", NEST)
            demo_box = self.start_from_uninstall_string(m, "Demo")
            demo_first = self.first
            self.assert_confirmation(demo_box, "Demo")
            # With Demo's copy (Uninst~1.exe) still asking, Nest's uninstaller starts.
            nest_first = m.start(m.reg_query(constants.removal_key("Nest"), "UninstallString")[1:-1])
            nest_box = self.box_titled(m, "Uninstall Nest")
            self.assert_confirmation(nest_box, "Nest")
            self.assertNotEqual(nest_box["pid"], demo_box["pid"])
            done = self.answer(m, nest_box, harness.IDYES, then_box=True)
            self.assert_done(done, "Nest")
            self.answer(m, done, harness.IDOK)
            self.assertEqual(nest_first.wait(60), 0)
            self.assertFalse(self.exists(m, "C:\\Apps\\Nest\\nest.exe"))
            self.assertNotIn("Nest", self.listed(m))
            # Demo is untouched and its first program still waits for its own copy's answer.
            self.assertTrue(demo_first.running())
            for path in ["C:\\Demo\\demo.exe", "C:\\Demo\\" + INSTALLED]:
                self.assertTrue(self.exists(m, path), path)
            self.answer(m, demo_box, harness.IDNO, code=1602)
            self.assertEqual(demo_first.wait(60), 1602)
            self.assertTrue(self.exists(m, "C:\\Demo\\demo.exe"))
            self.assertIn("Demo", self.listed(m))
            copy = self.temp_copy(m)
            self.assertTrue(os.path.exists(os.path.join(os.path.dirname(copy), "Uninst~2.exe")))

    def test_file_in_use_leaves_a_removal_that_finishes_later(self):
        example = images.product_image("Example", "C:\\Program Files\\Example Soft\\Notes",
                                       [("notes.exe", b"MZnotes"), ("data\\a.txt", b"a")], [], [])
        with harness.Machine("uninstall-in-use") as m:
            self.install(m, "example", example)
            folder = "C:\\Program Files\\Example Soft\\Notes"
            holder = m.start(harness.driver.DRIVER, "hold", folder + "\\notes.exe", ";", "sleep", "120000")
            try:
                box = self.start_from_uninstall_string(m, "Example")
                last = self.answer(m, box, harness.IDYES, then_box=True)
                self.assert_not_all(last, "Example", 1, "notes.exe")
                self.answer(m, last, harness.IDOK, code=1603)
                self.assertEqual(self.first.wait(60), 1603)
                self.assertFalse(self.exists(m, folder + "\\data"))
                for path in [folder + "\\notes.exe", folder + "\\" + INSTALLED]:
                    self.assertTrue(self.exists(m, path), path)
                self.assertIn("Example", self.listed(m))
            finally:
                holder.kill()
            # Free again: the kept uninstaller finishes, and the folder it made above the
            # install folder goes too; Program Files stays.
            box = self.start_from_uninstall_string(m, "Example")
            done = self.answer(m, box, harness.IDYES, then_box=True)
            self.assert_done(done, "Example")
            self.answer(m, done, harness.IDOK)
            self.assertEqual(self.first.wait(60), 0)
            self.assertFalse(self.exists(m, "C:\\Program Files\\Example Soft"))
            self.assertTrue(self.exists(m, "C:\\Program Files"))
            self.assertNotIn("Example", self.listed(m))

    def test_a_changed_log_deletes_nothing_outside_the_installation(self):
        with harness.Machine("uninstall-outside") as m:
            desktop = self.folder(m, "Desktop")
            programs = self.folder(m, "Programs")
            os.makedirs(m.host_path("C:\\Tool"))
            os.makedirs(m.host_path("C:\\Victim"))
            for name in ["v.txt", "v.lnk"]:
                with open(m.host_path("C:\\Victim\\" + name), "wb") as f:
                    f.write(b"not the product's")
            with open(m.host_path(desktop + "\\tool.lnk"), "wb") as f:
                f.write(b"link")
            log = images.uninstall_log("Tool", "C:\\Tool", ["..\\Victim\\v.txt"], programs,
                                       ["C:\\Victim\\v.lnk", desktop + "\\tool.lnk"], [])
            with open(UNINSTALLER, "rb") as src, open(m.host_path("C:\\Tool\\" + INSTALLED), "wb") as dst:
                dst.write(src.read() + log)
            self.first = m.start("C:\\Tool\\" + INSTALLED)
            box = m.msgbox(timeout=WAIT_MS / 1000)
            self.assert_confirmation(box, "Tool")
            last = self.answer(m, box, harness.IDYES, then_box=True)
            # No removal entry vouches for this log: only files inside the install folder may
            # go, so the file entry leading out, every link and the group folder stay.
            self.assert_box(last, "ERROR", CHANGED_LOG, "error", [harness.IDOK])
            self.answer(m, last, harness.IDOK, code=1603)
            self.assertEqual(self.first.wait(60), 1603)
            for path in ["C:\\Victim\\v.txt", "C:\\Victim\\v.lnk", programs, "C:\\Tool\\" + INSTALLED,
                         desktop + "\\tool.lnk"]:
                self.assertTrue(self.exists(m, path), path)

    def test_a_log_naming_another_folder_removes_nothing(self):
        with harness.Machine("uninstall-foreign") as m:
            self.install(m, "demo", DEMO)
            os.makedirs(m.host_path("C:\\Victim"))
            for name in ["precious.dat", "demo.exe"]:
                with open(m.host_path("C:\\Victim\\" + name), "wb") as f:
                    f.write(b"not the product's")
            # Whoever may write the install folder changes the installed log to name another
            # folder, whose files exist.
            installed = m.find_host_path("C:\\Demo\\" + INSTALLED)
            log = images.uninstall_log("Demo", "C:\\Victim", ["precious.dat", "demo.exe"], "", [], [])
            with open(UNINSTALLER, "rb") as src, open(installed, "wb") as dst:
                dst.write(src.read() + log)
            group = self.folder(m, "Programs") + "\\Demo"
            kept = ["C:\\Victim\\precious.dat", "C:\\Victim\\demo.exe", "C:\\Demo\\demo.exe",
                    "C:\\Demo\\doc\\readme.txt", "C:\\Demo\\" + INSTALLED, group + "\\demo.lnk",
                    self.folder(m, "Desktop") + "\\demo.lnk"]

            # Started as Windows starts it: the box, before any question, and 1603.
            box = self.start_from_uninstall_string(m, "Demo")
            self.assert_box(box, "ERROR", FOREIGN_LOG, "error", [harness.IDOK])
            self.answer(m, box, harness.IDOK, code=1603)
            self.assertEqual(self.first.wait(60), 1603)
            # Silent: no box (a box would keep it running past the wait), 1603 all the same.
            self.assertEqual(m.run("C:\\Demo\\" + INSTALLED, "/S", timeout=90).rc, 1603)
            for path in kept:
                self.assertTrue(self.exists(m, path), path)
            self.assertEqual(m.reg_query("HKCU\\Software\\Demo", "Path"), "C:\\Demo")
            self.assertTrue(m.reg_key_exists(constants.removal_key("Demo")))

    def test_program_without_a_log(self):
        with harness.Machine("uninstall-nolog") as m:
            os.makedirs(m.host_path("C:\\Lone"))
            with open(UNINSTALLER, "rb") as src, open(m.host_path("C:\\Lone\\Uninstall.exe"), "wb") as dst:
                program = src.read()
                self.assertEqual(len(program), constants.UNINSTALLER_IMAGE_SIZE)
                dst.write(program)
            first = m.start("C:\\Lone\\Uninstall.exe")
            box = m.msgbox(timeout=WAIT_MS / 1000)
            self.assert_box(box, "ERROR", constants.DATABASE_DAMAGED_TEXT, "error", [harness.IDOK])
            self.answer(m, box, harness.IDOK, code=1603)
            self.assertEqual(first.wait(60), 1603)
            self.assertTrue(self.exists(m, "C:\\Lone\\Uninstall.exe"))


if __name__ == "__main__":
    unittest.main()

"""The real wizard under Wine: every page's texts and controls, Back and Next, Esc, the close
box and the exit confirmation, the destination check, the folder browser's placement and a
folder picked in it, a product without a licence, and the restart prompt after Finish.
Screenshots of every page go to build/e2e/shots/."""

import contextlib
import os
import re
import time
import unittest

import driver
import harness
import images
import wizard_walk as ww
from harness import IDCANCEL, IDNO, IDOK, IDRETRY, IDYES, Machine

TITLE = "Demo Setup"
LICENCE = "Licence terms: use it well."
WELCOME_HINT = "To continue installation, click 'Next'. To exit without installing, click 'Cancel'."
READY_HINT = ("Click the 'Install' to begin the installation or 'Back' to reenter the installation "
              "information.")

# page: (title, subtitle, body or None when hidden, hint or None, Next caption or None)
TEXTS = {
    "welcome": ("Welcome to the Demo Setup program", "This program will install Demo on your computer.",
                "This will install Demo.", WELCOME_HINT, "Next >"),
    "licence": ("License Agreement", "Please review the licence terms before installing Demo.",
                None, None, "I Agree"),
    "destination": ("Destination Location", "Choose the folder in which to install Demo.", None,
                    "Click 'Next' to continue...", "Next >"),
    "ready": ("Start Installation", "You are now ready to install Demo.",
              "It will take a little time.", READY_HINT, "Install"),
    "finished": ("Completing setup wizard", "Demo has been successfully installed on your computer.",
                 "Demo is ready.", "Click 'Finish' to exit this installation.", None),
}
EXIT_TEXT = ("Setup is not complete.\r\nYou may run the setup program at later time to complete the "
             "operations.\r\nAre you sure want to quit the setup?")


def setUpModule():
    harness.require_programs("setup.exe", "e2e_driver.exe")


class WizardCase(unittest.TestCase):
    def open(self, m, licence=LICENCE, reboot=0):
        path = ww.demo_setup_file(m, licence=licence, reboot=reboot)
        return ww.open_wizard(m, path, TITLE)

    def assertPage(self, wiz, name, shot=None):
        p = wiz.page()
        self.assertEqual(p["page"], name, p["title"])
        title, subtitle, body, hint, next_caption = TEXTS[name]
        self.assertEqual((p["title"], p["subtitle"]), (title, subtitle))
        if body is not None:
            self.assertEqual(p["body"], body)
        if hint is not None:
            self.assertEqual(p["hint"], hint)
        if next_caption is not None:
            self.assertEqual(p["next"], next_caption)
        self.assertEqual(p["cancel"], "Finish" if name == "finished" else "Cancel")
        self.assertEqual(p["shown"], ww.SHOWN[name])
        self.assertTrue(p["decorations_shown"])
        if shot:
            wiz.m.screenshot(shot)
        return p

    def go(self, wiz, button, want):
        before = wiz.page()["title"]
        wiz.click(button)
        wiz.wait_page(before, timeout=120)
        return self.assertPage(wiz, want)

    def boxes_of(self, wiz):
        return ww.other_dialogs(wiz)


class Pages(WizardCase):
    def test_every_page_forward_and_back_with_esc_and_enter_ignored(self):
        with Machine("wizard-pages") as m:
            wiz = self.open(m)
            self.assertEqual(wiz.window()["text"], TITLE)
            order = [("welcome", None), ("licence", ww.NEXT), ("welcome", ww.BACK),
                     ("licence", ww.NEXT), ("destination", ww.NEXT), ("licence", ww.BACK),
                     ("destination", ww.NEXT), ("ready", ww.NEXT), ("destination", ww.BACK),
                     ("ready", ww.NEXT), ("finished", ww.NEXT)]
            shot_taken = set()
            for name, button in order:
                if button is None:
                    p = self.assertPage(wiz, name)
                else:
                    p = self.go(wiz, button, name)
                if name not in shot_taken:
                    shot_taken.add(name)
                    m.screenshot("page-%s" % name)
                # Esc, and Enter where no button has the focus, change nothing and ask nothing.
                for key, target in (("esc", ww.CANCEL), ("enter", ww.TITLE)):
                    wiz.command(["key", key, target])
                    time.sleep(0.3)
                    self.assertEqual(wiz.page()["title"], p["title"], key)
                    self.assertEqual(self.boxes_of(wiz), [], key)
                if name == "licence":
                    self.assertEqual(p["licence"], LICENCE)
                    self.assertEqual(wiz.command(["focus"])[-1]["id"], ww.LICENCE_BOX)
                if name == "destination":
                    self.assertEqual(p["destination"], "C:\\Demo")
                    self.assertTrue(p["next_enabled"])
            wiz.click(ww.CANCEL)  # Finish, RebootFlag 0: no prompt
            self.assertEqual(wiz.wait_exit(), 0)

    def test_licence_edits_are_undone(self):
        with Machine("wizard-licence-undo") as m:
            wiz = self.open(m)
            self.go(wiz, ww.NEXT, "licence")
            for key in ("x", "space", "46"):  # a letter, a space, Delete (VK 0x2E)
                wiz.command(["key", key, ww.LICENCE_BOX])
                time.sleep(0.3)
                self.assertEqual(wiz.page()["licence"], LICENCE, key)
            # The same keys do edit an edit that keeps its text: they reach the control.
            self.go(wiz, ww.NEXT, "destination")
            wiz.command(["key", "x", ww.DEST_EDIT])
            time.sleep(0.3)
            self.assertNotEqual(wiz.page()["destination"], "C:\\Demo")

    def test_destination_check_drives_next(self):
        with Machine("wizard-destination") as m:
            wiz = self.open(m)
            self.go(wiz, ww.NEXT, "licence")
            self.go(wiz, ww.NEXT, "destination")
            for path, valid in [("", False), ("C:\\", True), ("C:\\a|b", False), ("Q:\\Nowhere", False),
                                ("C:/x", False), ("\\\\server\\share", False), ("C:\\a:b", False),
                                ("C:\\Other\\\\Place\\", True)]:
                wiz.command(["settext", ww.DEST_EDIT, path])
                self.assertEqual(wiz.page()["next_enabled"], valid, path)
            # An invalid folder, then Back: I Agree is enabled; back on the page it is checked again.
            wiz.command(["settext", ww.DEST_EDIT, "C:\\bad*"])
            p = self.go(wiz, ww.BACK, "licence")
            self.assertTrue(p["next_enabled"])
            p = self.go(wiz, ww.NEXT, "destination")
            self.assertEqual(p["destination"], "C:\\bad*")
            self.assertFalse(p["next_enabled"])

    def test_without_licence_the_page_is_skipped_both_ways(self):
        with Machine("wizard-no-licence") as m:
            wiz = self.open(m, licence="")
            self.assertPage(wiz, "welcome")
            self.go(wiz, ww.NEXT, "destination")
            m.screenshot("no-licence-destination")
            self.go(wiz, ww.BACK, "welcome")
            self.go(wiz, ww.NEXT, "destination")
            self.go(wiz, ww.NEXT, "ready")


class Ending(WizardCase):
    def confirm_box(self, wiz):
        box = wiz.m.msgbox(timeout=10, pid=wiz.pid)
        self.assertEqual((box["text"], box["message"]), ("Exit Setup", EXIT_TEXT))
        self.assertEqual(box["icon"], "warning")
        self.assertEqual(box["buttons"], [IDYES, IDNO])
        self.assertEqual(box["owner"], wiz.hwnd)
        return box

    def test_close_box_asks_on_pages_1_to_4_and_no_keeps_the_page(self):
        with Machine("wizard-close") as m:
            wiz = self.open(m)
            for name in ("welcome", "licence", "destination", "ready"):
                if name != "welcome":
                    self.go(wiz, ww.NEXT, name)
                before = wiz.page()
                wiz.command(["sysclose"])
                box = self.confirm_box(wiz)
                if name == "welcome":
                    m.screenshot("exit-confirmation")
                m.press(box, IDNO)
                time.sleep(0.3)
                after = wiz.page()
                for key in ("title", "subtitle", "body", "hint", "next", "shown", "next_enabled"):
                    self.assertEqual(after[key], before[key], (name, key))
            self.go(wiz, ww.NEXT, "finished")
            wiz.command(["sysclose"])  # like Finish: no question
            self.assertEqual(wiz.wait_exit(), 0)

    def test_cancel_yes_ends_with_exit_code_1602(self):
        with Machine("wizard-cancel-yes") as m:
            wiz = self.open(m, reboot=1)
            self.go(wiz, ww.NEXT, "licence")
            wiz.click(ww.CANCEL)
            m.press(self.confirm_box(wiz), IDYES)
            # The user cancelled; no restart prompt before the end.
            self.assertEqual(wiz.wait_exit(), 1602)

    def test_reboot_flag_1_brings_the_restart_prompt(self):
        with Machine("wizard-reboot") as m:
            path = ww.demo_setup_file(m, licence=LICENCE, reboot=1)
            seen = ww.walk(m, path, TITLE, label="reboot")
            self.assertEqual([p["page"] for p in seen["pages"]],
                             ["welcome", "licence", "destination", "ready", "finished"])
            self.assertIsNotNone(seen["restart_prompt"])
            self.assertEqual(seen["restart_prompt"]["buttons"], [IDYES, IDNO])
            # Answered No: installed, a restart needed.
            self.assertEqual(seen["exit"], 3010)

    def test_reboot_flag_2_ends_without_prompt(self):
        with Machine("wizard-reboot-2") as m:
            path = ww.demo_setup_file(m, reboot=2)
            seen = ww.walk(m, path, TITLE, shots=False)
            self.assertIsNone(seen["restart_prompt"])
            self.assertEqual(seen["exit"], 0)


class Install(WizardCase):
    def test_full_install_through_the_wizard(self):
        with Machine("wizard-install") as m:
            path = ww.demo_setup_file(m, licence=LICENCE)
            seen = ww.walk(m, path, TITLE, label="install")
            self.assertEqual([p["page"] for p in seen["pages"]],
                             ["welcome", "licence", "destination", "ready", "finished"])
            self.assertEqual(seen["pages"][-1]["body"], "Demo is ready.")
            self.assertEqual(seen["exit"], 0)
            self.assertEqual(open(m.host_path("C:\\Demo\\readme.txt"), "rb").read(), b"Hello")
            self.assertTrue(os.path.exists(m.host_path("C:\\Demo\\Uninstall.exe")))

    def test_unusable_folder_keeps_the_ready_page(self):
        with Machine("wizard-install-blocked") as m:
            wiz = self.open(m)
            with open(m.host_path("C:\\Blocked"), "wb") as f:  # a file where the folder would be
                f.write(b"x")
            self.go(wiz, ww.NEXT, "licence")
            self.go(wiz, ww.NEXT, "destination")
            wiz.command(["settext", ww.DEST_EDIT, "C:\\Blocked"])
            self.go(wiz, ww.NEXT, "ready")
            wiz.click(ww.NEXT)
            box = m.msgbox(timeout=20, pid=wiz.pid)
            m.screenshot("install-blocked")
            m.press(box, harness.IDOK)
            time.sleep(0.5)
            self.assertPage(wiz, "ready")
            self.go(wiz, ww.BACK, "destination")


ONE_FILE_MISSING = ("The installation is incomplete: 1 file(s), 0 shortcut(s) and 0 registry "
                    "value(s) could not be installed. Run Setup again to repair it.")


class OffThePath(WizardCase):
    """A file that another program holds open, and a drive too small for the product."""

    def hold(self, m, path):
        """Starts a program that holds `path` open without sharing; gives its process id once
        the file is held."""
        pid = m.drive(["spawn", m.windows_path(driver.DRIVER), "-o", "C:\\held.txt", "hold", path,
                       600000])[-1]["pid"]
        end = time.monotonic() + 30
        while True:
            with contextlib.suppress(OSError), open(m.host_path("C:\\held.txt"), encoding="latin-1") as f:
                if f.read().startswith("held"):
                    return pid
            if time.monotonic() > end:
                raise harness.HarnessError("the file was not held")
            time.sleep(0.2)

    def install_with_readme_held(self, m):
        """The Demo's readme.txt held open, the wizard walked to Install: the wizard, the
        holder's process id and the box that names the file, with Retry and Cancel."""
        os.makedirs(m.host_path("C:\\Demo"), exist_ok=True)
        holder = self.hold(m, "C:\\Demo\\readme.txt")
        wiz = self.open(m, licence="")
        self.go(wiz, ww.NEXT, "destination")
        self.go(wiz, ww.NEXT, "ready")
        wiz.click(ww.NEXT)
        box = m.msgbox(timeout=60, pid=wiz.pid)
        self.assertEqual((box["text"], box["icon"], box["buttons"]), (TITLE, "error", [IDRETRY, IDCANCEL]))
        self.assertIn("\n\nreadme.txt\n\n", box["message"])
        return wiz, holder, box

    def test_retry_after_the_program_lets_go_writes_the_file(self):
        with Machine("wizard-held-retry") as m:
            wiz, holder, box = self.install_with_readme_held(m)
            m.screenshot("held-retry-box")
            m.drive(["kill", holder], ["waitproc", holder, 20000])
            m.drive(["window", "0x%x" % box["hwnd"]], ["press", IDRETRY], ["gone", 20000])
            wiz.wait_page("Start Installation", timeout=60)
            self.assertPage(wiz, "finished")
            self.assertEqual(open(m.host_path("C:\\Demo\\readme.txt"), "rb").read(), b"Hello")
            wiz.click(ww.CANCEL)
            self.assertEqual(wiz.wait_exit(), 0)

    def test_cancel_leaves_the_file_out_and_the_finished_page_says_so(self):
        with Machine("wizard-held-cancel") as m:
            wiz, holder, box = self.install_with_readme_held(m)
            told = m.drive(["window", "0x%x" % box["hwnd"]], ["press", IDCANCEL], ["gone", 20000],
                           ["msgbox", 30000, wiz.pid])[-1]
            self.assertEqual((told["message"], told["icon"], told["button_ids"]),
                             (ONE_FILE_MISSING, "error", [IDOK]))
            m.drive(["window", "0x%x" % told["hwnd"]], ["press", IDOK], ["gone", 20000])
            p = wiz.wait_page("Start Installation", timeout=60)
            m.screenshot("held-incomplete")
            self.assertEqual((p["title"], p["subtitle"], p["body"]),
                             ("Completing setup wizard", "Demo is not completely installed on your computer.",
                              ONE_FILE_MISSING))
            self.assertEqual(p["shown"], ww.SHOWN["finished"])
            self.assertTrue(os.path.exists(m.host_path("C:\\Demo\\Uninstall.exe")))
            m.drive(["kill", holder])
            wiz.click(ww.CANCEL)
            self.assertEqual(wiz.wait_exit(), 1603)

    def test_product_larger_than_the_drive_keeps_the_ready_page(self):
        with Machine("wizard-small-drive") as m, harness.small_drive(m, "t") as drive_t:
            big = images.database_image(title=TITLE, product="Demo", destination="XC:\\Demo",
                                        files=(("big.bin", bytes(1536 * 1024)),), finish="Demo is ready.")
            wiz = ww.open_wizard(m, images.setup_file(m, "big", images.payload(big)), TITLE)
            self.go(wiz, ww.NEXT, "destination")
            wiz.command(["settext", ww.DEST_EDIT, "T:\\App"])
            self.go(wiz, ww.NEXT, "ready")
            wiz.click(ww.NEXT)
            box = m.msgbox(timeout=60, pid=wiz.pid)
            m.screenshot("small-drive")
            told = re.match(r"Not enough space on drive T:\\\.\n\nNeeded: (\d+) KB\nFree: (\d+) KB$",
                            box["message"])
            self.assertIsNotNone(told, box["message"])
            needed, free = int(told.group(1)), int(told.group(2))
            self.assertGreater(needed, 1536)
            self.assertLessEqual(free, 1024)
            m.drive(["window", "0x%x" % box["hwnd"]], ["press", IDOK], ["gone", 20000])
            time.sleep(0.5)
            self.assertPage(wiz, "ready")
            self.assertEqual(os.listdir(drive_t), [])


class Browser(WizardCase):
    def test_browser_opens_at_the_anchor_laid_out_and_cancel_changes_nothing(self):
        with Machine("wizard-browser") as m:
            wiz = self.open(m)
            self.go(wiz, ww.NEXT, "licence")
            before = self.go(wiz, ww.NEXT, "destination")
            title = wiz.controls()[ww.TITLE]
            origin = (title["x"] - title["cx"], title["y"] - title["cy"])  # the client area
            browser = ww.open_browser(wiz)
            self.assertIsNotNone(browser, "no folder browser")
            time.sleep(0.5)
            m.screenshot("folder-browser")
            self.assertEqual(browser["owner"], wiz.hwnd)
            self.assertEqual((browser["x"], browser["y"], browser["w"], browser["h"]),
                             (origin[0] + 84, origin[1] + 9, 324, 318))
            kids = [r for r in m.drive(["window", "0x%x" % browser["hwnd"]], ["list"])
                    if r["kind"] == "child" and r["parent"] == browser["hwnd"]]

            def rect(r):
                return (r["cx"], r["cy"], r["w"], r["h"])
            tree = [r for r in kids if r["class"] == "SysTreeView32"]
            self.assertEqual(rect(tree[0]), (13, 50, 293, 157))
            heading = [r for r in kids if r["text"] == "Select Destination Directory"]
            self.assertEqual(rect(heading[0]), (14, 17, 310, 20))
            label = [r for r in kids if r["text"] == "Folder:"]
            self.assertEqual(len(label), 1)
            self.assertEqual(rect(label[0]), (14, 222, 40, 22))
            edits = [r for r in kids if r["class"] == "Edit"]
            if edits:  # this system's browser may have no typing box
                self.assertEqual(rect(edits[0]), (62, 219, 244, 22))
            buttons = sorted((rect(r) for r in kids if r["class"] == "Button" and r["visible"]))
            self.assertIn((145, 253, 75, 24), buttons)
            self.assertIn((231, 253, 75, 24), buttons)
            m.drive(["window", "0x%x" % browser["hwnd"]], ["click", harness.IDCANCEL])
            for _ in range(50):
                if not self.boxes_of(wiz):
                    break
                time.sleep(0.2)
            self.assertEqual(self.boxes_of(wiz), [], "the browser is still open")
            after = wiz.page()
            self.assertEqual(after["destination"], before["destination"])
            self.assertEqual(after["next_enabled"], before["next_enabled"])
            self.assertEqual(after["page"], "destination")

    def test_choosing_a_folder_replaces_the_edit_and_checks_it(self):
        with Machine("wizard-browser-pick") as m:
            wiz = self.open(m, licence="")
            self.go(wiz, ww.NEXT, "destination")
            desktop = m.windows_path(m.user_folder("Desktop"))
            # Wine's tree opens with the Desktop selected; the item below it is Wine's folder for
            # the host's "/": Z:\ while drive Z exists, and once it is gone \\?\unix\, which
            # begins with two backslashes like a network folder's path.
            for keys, drop_z, path, valid in [([], False, desktop, True),
                                              (["40"], False, "Z:\\", True),
                                              (["40"], True, "\\\\?\\unix\\", False)]:
                if drop_z:
                    os.remove(os.path.join(m.prefix, "dosdevices", "z:"))
                # Start from the other verdict, so that the pick has to change it.
                wiz.command(["settext", ww.DEST_EDIT, "C:\\bad*" if valid else "C:\\Demo"])
                self.assertEqual(wiz.page()["next_enabled"], not valid)
                wiz.click(ww.BROWSE)
                browser = self.wait_browser(wiz, True)
                time.sleep(0.5)
                on_browser = ["window", "0x%x" % browser["hwnd"]]
                for key in keys:
                    m.drive(on_browser, ["key", key])  # to the tree, which has the focus
                    time.sleep(0.3)
                if keys and not drop_z:
                    m.screenshot("folder-browser-pick")
                m.drive(on_browser, ["click", harness.IDOK])
                self.wait_browser(wiz, False)
                p = wiz.page()
                self.assertEqual((p["destination"], p["next_enabled"]), (path, valid), keys)

    def wait_browser(self, wiz, shown):
        for _ in range(50):
            found = self.boxes_of(wiz)
            if bool(found) == shown:
                return found[0] if shown else None
            time.sleep(0.2)
        self.fail("the browser is %s" % ("not open" if shown else "still open"))


if __name__ == "__main__":
    unittest.main()

"""Unattended setup and removal under Wine: setup.exe /S (with /D= quoted and bare, the bare one
through cmd /c), its exit codes without any window, /LOG=, and the removal entry's
QuietUninstallString run through cmd /c. The driver's exit records carry whole exit codes; a
silent run that showed a box or the wizard would never end, and its wait would fail."""
import os
import time
import unittest

import constants
import harness
from harness import Machine
from images import database_image, payload, setup_file, support_flags

TWO_WORDS = "C:\\Program Files\\Two Words"
WAIT_MS = 60000


def setUpModule():
    harness.require_programs("setup.exe", "e2e_driver.exe", "Uninstall.exe")


def product(reboot=0, flags=support_flags(0)):
    return payload(database_image(flags=flags, title="Demo Setup", product="Demo",
                                  destination="XC:\\Demo",
                                  files=(("demo.exe", b"MZdemo"), ("doc\\readme.txt", b"Hello")),
                                  reboot=reboot))


def run_to_end(m, *command):
    """Spawns a program (each argument quoted by the driver) and waits for its end; gives its
    exit code and the splash, wizard or message-box windows seen while it ran (a find that
    sees one also makes that window's process the one waited for, which then never ends)."""
    recs = m.drive(["spawn"] + list(command), ["sleep", 300], ["find", "Tarvexsetup", "*"],
                   ["find", "#32770", "*"], ["waitproc", "$", WAIT_MS], timeout=120)
    shown = [r for r in recs if r["kind"] == "window"]
    return recs[-1]["code"], shown


def through_cmd(m, line):
    """Runs `cmd /c LINE` and gives its full exit code, as a deployment tool that starts it
    reads it. Each word is an argument of its own and a quoted path one, so that cmd's command
    line is LINE as written; a box or window would keep the run from ending in time."""
    words, rest = [], line
    while rest:
        rest = rest.lstrip(" ")
        if rest.startswith('"'):
            end = rest.index('"', 1)
            words.append(rest[1:end])
            rest = rest[end + 1:]
        elif rest:
            word, _, rest = rest.partition(" ")
            words.append(word)
    return m.run("cmd", "/c", *words, timeout=120).rc


def exists(m, path):
    return m.find_host_path(path) is not None


class SilentSetup(unittest.TestCase):
    def test_installs_with_exit_0_and_no_window(self):
        with Machine("unattended-silent") as m:
            path = setup_file(m, "demo", product())
            cases = [
                ("default destination", [path, "/S"], "C:\\Demo"),
                ("quoted /D=", [path, "/S", "/D=" + TWO_WORDS], TWO_WORDS),
                # NSIS's form: no quotes, the rest of the line, as cmd /c hands it on.
                ("bare /D= through cmd /c", None, TWO_WORDS + " 2"),
            ]
            for name, command, folder in cases:
                with self.subTest(case=name):
                    if command:
                        code, shown = run_to_end(m, *command)
                        self.assertEqual(code, 0)
                        self.assertEqual(shown, [])
                    else:
                        self.assertEqual(through_cmd(m, "%s /S /D=%s 2" % (path, TWO_WORDS)), 0)
                    self.assertTrue(exists(m, folder + "\\demo.exe"), folder)
                    self.assertTrue(exists(m, folder + "\\doc\\readme.txt"), folder)
                    self.assertTrue(exists(m, folder + "\\" + constants.UNINSTALLER_FILE_NAME))
            self.assertEqual(m.reg_query(constants.removal_key("Demo"), "QuietUninstallString"),
                             '"%s 2\\Uninstall.exe" /S' % TWO_WORDS)

    def test_each_failure_is_its_code_without_a_box(self):
        cases = [
            ("restart flag", product(reboot=1), [], 3010),
            ("unsupported system", product(flags=support_flags()), [], 1633),
            ("damaged database", b"\x05", [], 1603),
            ("unusable /D=", product(), ["/D=Q:\\No Drive"], 1603),
        ]
        with Machine("unattended-codes") as m:
            for n, (name, data, extra, expected) in enumerate(cases):
                with self.subTest(case=name):
                    path = setup_file(m, "case-%d" % n, data)
                    code, shown = run_to_end(m, path, "/S", *extra)
                    self.assertEqual(code, expected)
                    self.assertEqual(shown, [])
            # The restart flag's run installed and did not restart: the machine goes on.
            self.assertTrue(exists(m, "C:\\Demo\\demo.exe"))
            self.assertEqual(m.wine("cmd", "/c", "echo", "alive").rc, 0)

    def test_product_larger_than_the_drive_ends_in_112(self):
        with Machine("unattended-small-drive") as m, harness.small_drive(m, "t") as drive_t:
            big = payload(database_image(title="Demo Setup", product="Demo", destination="XC:\\Demo",
                                         files=(("big.bin", bytes(1536 * 1024)),)))
            code, shown = run_to_end(m, setup_file(m, "big", big), "/S", "/D=T:\\App")
            self.assertEqual((code, shown), (112, []))
            self.assertEqual(os.listdir(drive_t), [])

    def test_log_switch_writes_the_run_log(self):
        with Machine("unattended-log") as m:
            path = setup_file(m, "demo", product())
            code, _ = run_to_end(m, path, "/S", "/LOG=C:\\setup log.txt")
            self.assertEqual(code, 0)
            log = open(m.host_path("C:\\setup log.txt"), encoding="latin-1", newline="").read()
            for line in ["install folder: C:\\Demo", "file: demo.exe", "file: doc\\readme.txt",
                         "file: Uninstall.exe", "exit code 0"]:
                self.assertIn(line + "\r\n", log)
            self.assertTrue(log.endswith("exit code 0\r\n"), log)


class QuietRemoval(unittest.TestCase):
    def test_quiet_uninstall_string_through_cmd_removes_everything(self):
        with Machine("unattended-removal") as m:
            path = setup_file(m, "demo", product())
            self.assertEqual(run_to_end(m, path, "/S", "/D=" + TWO_WORDS)[0], 0)
            quiet = m.reg_query(constants.removal_key("Demo"), "QuietUninstallString")
            self.assertEqual(quiet, '"%s\\Uninstall.exe" /S' % TWO_WORDS)
            self.assertEqual(through_cmd(m, quiet), 0)
            # When it returns the removal is done; Uninstall.exe and its folder follow a moment
            # after the first program has ended.
            self.assertFalse(m.reg_key_exists(constants.removal_key("Demo")))
            self.assertFalse(exists(m, TWO_WORDS + "\\demo.exe"))
            for _ in range(50):
                if not exists(m, TWO_WORDS):
                    break
                time.sleep(0.2)
            self.assertFalse(exists(m, TWO_WORDS + "\\Uninstall.exe"))
            self.assertFalse(exists(m, TWO_WORDS))
            self.assertTrue(exists(m, "C:\\Program Files"))


if __name__ == "__main__":
    unittest.main()

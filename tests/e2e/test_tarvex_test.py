"""`tarvex test` as a vendor's CI runs it (build/bin/tarvex): the Demo's setup file installed,
repaired and removed in the command's own Wine prefix with every check held (reported as text,
JSON and JUnit), setup files made to fail one check each (through the command's hook, which
changes the machine between the steps as a faulty product would), a file that is no setup file,
Wine missing from PATH, Ctrl-C in the middle of a hung step, and after every run no folder and
no process of it left."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

import harness
from test_links_values import llama_setup

TARVEX = os.path.join(harness.BIN, "tarvex")
SETUP = os.path.join(harness.BIN, "setup.exe")
DEMO_MANIFEST = os.path.join(harness.ROOT, "examples", "demo", "tarvex.toml")

# Hooks: each changes the machine at one phase, as a product with that fault would leave it.
HOOKS = {
    # The install leaves a file out.
    "file-left-out": 'if [ "$1" = after-install ]; then rm -f "$WINEPREFIX/drive_c/Demo/doc/readme.txt"; fi',
    # Something under the product's key that its uninstaller does not take.
    "value-left": 'if [ "$1" = after-repair ]; then wine reg add "HKCU\\\\Software\\\\Demo\\\\Extra" '
                  '/v Left /d 1 /f >/dev/null 2>&1; fi',
    # A cut uninstall log: the removal fails with 1603.
    "removal-fails": 'if [ "$1" = after-repair ]; then truncate -s -1 "$WINEPREFIX/drive_c/Demo/Uninstall.exe"; fi',
    # A setup program that never ends (Notepad in its place).
    "hung-setup": 'if [ "$1" = before-install ]; then cp "$WINEPREFIX/drive_c/windows/system32/notepad.exe" '
                  '"$WINEPREFIX/drive_c/tarvex-test/setup.exe"; fi',
    # A hook that fails.
    "failing-hook": 'if [ "$1" = after-install ]; then echo broken; exit 4; fi',
    # For the product of test_links_values.py: a DWORD of another number.
    "dword-changed": 'if [ "$1" = after-install ]; then wine reg add "HKCU\\\\Software\\\\Llama Kit" '
                     '/v Threads /t REG_DWORD /d 7 /f >/dev/null 2>&1; fi',
    # The named link made as the plain one: no arguments, another working folder and icon.
    "link-plain": 'if [ "$1" = after-install ]; then cd "$WINEPREFIX/drive_c/users" && '
                  'cp "$(find . -name llama.lnk | head -n1)" "$(find . -name "Llama Kit 1.2.lnk" | head -n1)"; fi',
    # The group's outer level left behind by the removal.
    "group-level-left": 'if [ "$1" = after-uninstall ]; then cd "$WINEPREFIX/drive_c/users" && '
                        'mkdir "$(find . -type d -name Programs -path "*Start Menu*" | head -n1)/Example Soft"; fi',
}


def setUpModule():
    harness.require_programs("tarvex", "setup.exe", "Uninstall.exe")


def checks(report, step):
    """{check name: (outcome, detail)} of one step of a JSON report."""
    for s in report["steps"]:
        if s["name"] == step:
            return {c["name"]: (c["outcome"], c["detail"]) for c in s["checks"]}
    raise AssertionError("no step %r in %s" % (step, [s["name"] for s in report["steps"]]))


class TarvexTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tarvex-test-e2e-")
        cls.demo = os.path.join(cls.dir, "demo-setup.exe")
        subprocess.run([TARVEX, "build", DEMO_MANIFEST, "-o", cls.demo, "--setup", SETUP], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        for name, body in HOOKS.items():
            path = os.path.join(cls.dir, name + ".sh")
            with open(path, "w") as f:
                f.write("#!/bin/sh\n%s\nexit 0\n" % body)
            os.chmod(path, 0o755)
        cls.factor = harness.time_factor()
        cls.serial = 0

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def fresh_tmp(self):
        """A TMPDIR of the run's own, so that what the run leaves can be seen."""
        TarvexTest.serial += 1
        tmp = os.path.join(self.dir, "tmp-%d" % TarvexTest.serial)
        os.makedirs(tmp)
        return tmp

    def assert_nothing_left(self, tmp):
        self.assertEqual(os.listdir(tmp), [], "folders of the run left in its TMPDIR")
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                environ = open("/proc/%s/environ" % pid, "rb").read()
            except OSError:
                continue
            self.assertNotIn(tmp.encode(), environ, "a process of the run is left: pid %s" % pid)

    def tarvex_test(self, *args, env=None, path=None):
        """Runs `tarvex test ARGS` with a TMPDIR of its own; (rc, stdout, stderr) once it has
        ended, after checking that it left nothing behind."""
        tmp = self.fresh_tmp()
        run_env = dict(os.environ, TMPDIR=tmp, **(env or {}))
        if path is not None:
            run_env["PATH"] = path
        p = subprocess.run([TARVEX, "test"] + list(args), env=run_env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=900 * self.factor)
        self.assert_nothing_left(tmp)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def test_demo_holds_in_every_report_form(self):
        junit = os.path.join(self.dir, "demo.xml")
        runs = harness.run_parallel(lambda args: self.tarvex_test(*args),
                                    [(self.demo, "--system", "winxp"), (self.demo, "--json", "--junit", junit),
                                     (self.demo, "--arch", "x64", "--json")])
        (rc, text, err), (rc_json, out, err_json), (rc64, out64, err64) = runs
        self.assertEqual(rc, 0, text + err)
        self.assertIn("Windows version winxp", text)
        self.assertIn("0 failed", text)
        # A 64-bit machine: the 32-bit setup program's registry view lies under Wow6432Node.
        self.assertEqual(rc64, 0, out64 + err64)
        self.assertEqual(json.loads(out64)["arch"], "x64")
        self.assertRegex(text, r"install \([\d.]+ s\): held")
        self.assertIn("ok    file C:\\Demo\\doc\\readme.txt", text)
        self.assertEqual(rc_json, 0, out + err_json)
        report = json.loads(out)
        self.assertTrue(report["passed"])
        self.assertEqual([s["name"] for s in report["steps"]], ["install", "repair", "uninstall"])
        install = checks(report, "install")
        self.assertEqual(install["setup.exe /S"], ("held", "exit code 0"))
        for name in ("file C:\\Demo\\demo.exe", "removal entry LogDigest",
                     "registry HKEY_CURRENT_USER\\Software\\Demo \"Path\"",
                     "shortcut C:\\users\\%s\\Desktop\\demo.lnk" % os.environ.get("USER", "root")):
            self.assertEqual(install.get(name, ("missing",))[0], "held", name)
        self.assertEqual(checks(report, "repair")["one removal entry"][0], "held")
        self.assertEqual(checks(report, "uninstall")["nothing left"][0], "held")
        suite = ET.parse(junit).getroot().find("testsuite")
        cases = suite.findall("testcase")
        self.assertEqual(int(suite.get("tests")), len(cases))
        self.assertEqual(suite.get("failures"), "0")
        self.assertIn(("install", "setup.exe /S"), [(c.get("classname"), c.get("name")) for c in cases])

    def test_each_fault_fails_its_check(self):
        # (hook, extra options, step, check, detail that the check's failure must hold)
        cases = [
            ("file-left-out", [], "install", "file C:\\Demo\\doc\\readme.txt", "not installed"),
            ("value-left", [], "uninstall", "left after removal: registry key",
             "HKEY_CURRENT_USER\\Software\\Demo"),
            ("removal-fails", [], "uninstall", '"C:\\Demo\\Uninstall.exe" /S', "exit code 1603"),
            ("hung-setup", ["--timeout", str(int(20 * self.factor))], "install", "setup.exe /S",
             "still running after"),
            ("failing-hook", [], "install", "hook after-install", "exit code 4"),
        ]

        def run(case):
            hook = os.path.join(self.dir, case[0] + ".sh")
            return self.tarvex_test(self.demo, "--json", "--hook", hook, *case[1])

        for case, (rc, out, err) in zip(cases, harness.run_parallel(run, cases)):
            hook, _, step, check, detail = case
            with self.subTest(hook):
                self.assertEqual(rc, 1, out + err)
                report = json.loads(out)
                self.assertFalse(report["passed"])
                outcome, seen = checks(report, step).get(check, ("missing", ""))
                self.assertEqual(outcome, "failed", "%s: %s" % (check, json.dumps(report, indent=1)))
                self.assertIn(detail, seen)

    def test_typed_values_named_links_and_nested_group(self):
        llama = llama_setup()
        hooks = [None, "dword-changed", "link-plain", "group-level-left"]

        def run(hook):
            extra = ["--hook", os.path.join(self.dir, hook + ".sh")] if hook else []
            return self.tarvex_test(llama, "--json", *extra)

        (rc, out, err), changed, plain, level = harness.run_parallel(run, hooks)
        self.assertEqual(rc, 0, out + err)
        install = checks(json.loads(out), "install")
        key = "registry HKEY_CURRENT_USER\\Software\\Llama Kit "
        for name, detail in [("Threads", "REG_DWORD 305419896"), ("Big", "REG_QWORD 1234605616436508552"),
                             ("Path", 'REG_EXPAND_SZ "C:\\Llama\\bin;%PATH%"'),
                             ("List", 'REG_MULTI_SZ "C:\\Llama\\0two\\0"'), ("Blob", "REG_BINARY 00ff1a"),
                             ("Plain", 'REG_SZ "C:\\Llama"')]:
            self.assertEqual(install.get(key + '"%s"' % name), ("held", detail), name)
        named = [c for c in install if c.endswith("\\Example Soft\\Llama Kit\\Llama Kit 1.2.lnk")]
        self.assertEqual(len(named), 1, list(install))
        self.assertEqual(install[named[0]][0], "held")
        self.assertIn('working folder "data", icon "llama.ico" #2, description "Runs the kit"', install[named[0]][1])
        self.assertTrue(any(c.endswith("\\Desktop\\llama.lnk") and v[0] == "held" for c, v in install.items()))
        self.assertEqual(checks(json.loads(out), "uninstall")["nothing left"][0], "held")

        for (rc, out, err), step, check, detail in [
                (changed, "install", key + '"Threads"', "holds REG_DWORD 7, not REG_DWORD 305419896"),
                (plain, "install", named[0], "has the arguments"),
                (level, "uninstall", "left after removal: file", "\\Example Soft\\")]:
            with self.subTest(check):
                self.assertEqual(rc, 1, out + err)
                outcome, seen = checks(json.loads(out), step).get(check, ("missing", ""))
                self.assertEqual(outcome, "failed", "%s: %s" % (check, out))
                self.assertIn(detail, seen)

    def test_refusals_without_a_prefix(self):
        # (The options' usage errors are the host tests' part: tool_commands_test.cpp.)
        text_file = os.path.join(self.dir, "notes.txt")
        with open(text_file, "w") as f:
            f.write("not a setup file\n")
        cases = [
            # (arguments, PATH or None, exit code, text in stderr)
            ([text_file], None, 1, "notes.txt"),
            ([self.demo], "/nonexistent", 3, "wine32:i386"),
        ]
        for args, path, code, message in cases:
            with self.subTest(args=args[1:], path=path):
                rc, out, err = self.tarvex_test(*args, path=path)
                self.assertEqual(rc, code, out + err)
                self.assertIn(message, err)

    def test_ctrl_c_ends_a_hung_step(self):
        tmp = self.fresh_tmp()
        hook = os.path.join(self.dir, "hung-setup.sh")
        p = subprocess.Popen([TARVEX, "test", self.demo, "--hook", hook], env=dict(os.environ, TMPDIR=tmp),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # The install's batch file shows that the setup program has been started.
            deadline = time.monotonic() + 300 * self.factor
            while time.monotonic() < deadline and not any(
                    os.path.exists(os.path.join(tmp, d, "prefix", "drive_c", "tarvex-test", "step-1.bat"))
                    for d in os.listdir(tmp)):
                time.sleep(0.5)
            time.sleep(3 * self.factor)
            p.send_signal(signal.SIGINT)
            out, err = p.communicate(timeout=120 * self.factor)
        finally:
            if p.poll() is None:
                p.kill()
                p.communicate()
        self.assertEqual(p.returncode, 128 + signal.SIGINT, err.decode(errors="replace"))
        self.assertIn(b"stopped", err)
        self.assert_nothing_left(tmp)


if __name__ == "__main__":
    unittest.main()

"""`tarvex test` as a vendor's CI runs it (build/bin/tarvex): the Demo's setup file installed,
repaired and removed in the command's own Wine prefix with every check held (reported as text,
JSON and JUnit), setup files made to fail one check each (through the command's hook, which
changes the machine between the steps as a faulty product would), products of each placement
(per user, either scope both ways, 64-bit) checked where they install, the Demo installed
through its wizard with a screenshot of each page, a wizard that stops on its destination page,
a file that is no setup file, options the product does not allow, Wine missing from PATH,
Ctrl-C in the middle of a hung step, and after every run no folder and no process of it left."""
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
from test_placement import manifest as placement_manifest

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
    # A 64-bit product's key moved into the 32-bit view, where 64-bit programs do not look.
    "wrong-view": 'if [ "$1" = after-install ]; then wine reg delete "HKLM\\\\Software\\\\Wide" /reg:64 /f '
                  '>/dev/null 2>&1; wine reg add "HKLM\\\\Software\\\\Wide" /v Path /d "C:\\\\Program Files\\\\Wide" '
                  '/reg:32 /f >/dev/null 2>&1; fi',
    # A file where the Demo's folder is to be made: the install refuses the folder with a box.
    "folder-blocked": 'if [ "$1" = before-install ]; then touch "$WINEPREFIX/drive_c/Demo"; fi',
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
        # Products of each placement (test_placement.py's manifest: one file, a group link and a
        # desktop link, the identity), and the Demo with a destination on a drive that is not
        # there, on which the wizard's Next stays disabled.
        registry = """[[registry]]
root = "%s"
key = 'Software\\%s'
name = "Path"
data = "<SetupPath>"
"""
        cls.mine = cls.build_placement("Mine", 'scope = "user"', registry % ("HKCU", "Mine"))
        cls.both = cls.build_placement("Both", 'scope = "either"', "")
        cls.wide = cls.build_placement("Wide", 'arch = "x64"\nscope = "machine"', registry % ("HKLM", "Wide"))
        cls.nowhere = cls.build_demo("nowhere", "path = 'C:\\Demo'", "path = 'Q:\\Demo'")
        # The Demo that offers to run its program and then a restart.
        cls.restarting = cls.build_demo("restarting", "restart = false", "restart = true\nrun = 'demo.exe'")

    @classmethod
    def build_demo(cls, name, line, replacement):
        """The Demo with one line of its manifest replaced, built as NAME-setup.exe."""
        folder = os.path.join(cls.dir, name)
        shutil.copytree(os.path.dirname(DEMO_MANIFEST), folder)
        toml = os.path.join(folder, "tarvex.toml")
        with open(toml) as f:
            text = f.read()
        if line not in text:
            raise AssertionError("the Demo's manifest has no line %r" % line)
        with open(toml, "w") as f:
            f.write(text.replace(line, replacement))
        out = os.path.join(cls.dir, name + "-setup.exe")
        subprocess.run([TARVEX, "build", toml, "-o", out, "--setup", SETUP], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        return out

    @classmethod
    def build_placement(cls, product, placement, registry):
        folder = os.path.join(cls.dir, product)
        os.makedirs(folder)
        with open(os.path.join(folder, "app.exe"), "wb") as f:
            f.write(b"MZ" + bytes(range(200)))
        with open(os.path.join(folder, "tarvex.toml"), "w") as f:
            f.write(placement_manifest(product, placement, registry))
        out = os.path.join(cls.dir, product.lower() + "-setup.exe")
        subprocess.run([TARVEX, "build", os.path.join(folder, "tarvex.toml"), "-o", out, "--setup", SETUP],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        return out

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

    def test_each_placement_is_checked_where_its_product_installs(self):
        user = os.environ.get("USER", "root")
        shots = os.path.join(self.dir, "both-shots")
        runs = [(self.mine,), (self.both, "--scope", "user", "--wizard", "--shots", shots),
                (self.both, "--scope", "machine"), (self.wide,),
                (self.wide, "--hook", os.path.join(self.dir, "wrong-view.sh"))]
        results = harness.run_parallel(lambda args: self.tarvex_test("--json", *args), runs)
        (mine, both_user, both_machine, wide, wrong) = [(rc, out, err, json.loads(out) if out else {})
                                                         for rc, out, err in results]
        removal = "removal entry %s\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s"
        local = "C:\\users\\%s\\AppData\\Local\\Programs\\" % user
        # (run, product, scope, arch, root of the entry, install folder, a link where it must be)
        for (rc, out, err, report), product, scope, arch, root, folder, link in [
                (mine, "Mine", "user", "x86", "HKEY_CURRENT_USER", local + "Mine",
                 "C:\\users\\%s\\Desktop\\app.lnk" % user),
                (both_user, "Both", "user", "x86", "HKEY_CURRENT_USER", local + "Both",
                 "C:\\users\\%s\\Desktop\\app.lnk" % user),
                (both_machine, "Both", "machine", "x86", "HKEY_LOCAL_MACHINE", "C:\\Program Files\\Both",
                 "C:\\users\\Public\\Desktop\\app.lnk"),
                (wide, "Wide", "machine", "x64", "HKEY_LOCAL_MACHINE", "C:\\Program Files\\Wide",
                 "C:\\users\\Public\\Desktop\\app.lnk")]:
            with self.subTest(product=product, scope=scope):
                self.assertEqual(rc, 0, out + err)
                self.assertEqual((report["scope"], report["arch"]), (scope, arch))
                install = checks(report, "install")
                self.assertEqual(install.get(removal % (root, product), ("missing",))[0], "held", list(install))
                self.assertEqual(install["install folder"][0], "held")
                self.assertIn('"%s"' % folder, install["install folder"][1])
                self.assertEqual(install.get("shortcut " + link, ("missing",))[0], "held", list(install))
                self.assertEqual(install["removal entry Publisher"], ("held", 'REG_SZ "Acme"'))
                self.assertEqual(checks(report, "uninstall")["nothing left"][0], "held")
        for (rc, out, err, report), key in [(mine, "HKEY_CURRENT_USER\\Software\\Mine"),
                                            (wide, "HKEY_LOCAL_MACHINE\\Software\\Wide")]:
            folder = checks(report, "install")["install folder"][1].split('"')[1]
            self.assertEqual(checks(report, "install")['registry %s "Path"' % key], ("held", 'REG_SZ "%s"' % folder))
        # The wizard of a product of either scope, given /CURRENTUSER, installs for the user.
        self.assertEqual([s["page"] for s in both_user[3]["shots"]],
                         ["welcome", "destination", "ready", "finished"])
        # A 64-bit product's key in the 32-bit view is not where it belongs.
        rc, out, err, report = wrong
        self.assertEqual(rc, 1, out + err)
        self.assertEqual(checks(report, "install")['registry HKEY_LOCAL_MACHINE\\Software\\Wide "Path"'],
                         ("failed", "the key is missing"))

    def test_wizard_walked_page_by_page(self):
        shots = os.path.join(self.dir, "demo-shots")
        stuck_shots = os.path.join(self.dir, "stuck-shots")
        boxed_shots = os.path.join(self.dir, "boxed-shots")
        restart_shots = os.path.join(self.dir, "restart-shots")
        runs = harness.run_parallel(
            lambda args: self.tarvex_test("--json", *args),
            [(self.demo, "--wizard", "--shots", shots),
             (self.nowhere, "--wizard", "--shots", stuck_shots, "--timeout", str(int(40 * self.factor))),
             (self.demo, "--wizard", "--shots", boxed_shots, "--hook", os.path.join(self.dir, "folder-blocked.sh")),
             (self.restarting, "--wizard", "--shots", restart_shots)])
        (rc, out, err), (rc_stuck, out_stuck, err_stuck), (rc_boxed, out_boxed, err_boxed), restart = runs
        self.assertEqual(rc, 0, out + err)
        report = json.loads(out)
        pages = ["welcome", "licence", "destination", "ready", "finished"]
        self.assertEqual([s["page"] for s in report["shots"]], pages)
        self.assertEqual(sorted(os.listdir(shots)), ["%02d-%s.png" % (n, p) for n, p in enumerate(pages, 1)])
        for shot in report["shots"]:
            with open(shot["file"], "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n", shot["file"])
            self.assertEqual((int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")), (800, 600))
        install = checks(report, "install")
        self.assertEqual(install["setup.exe through its wizard"], ("held", "the finished page reached; exit code 0"))
        self.assertEqual(install["wizard page 2: licence"][0], "held")
        self.assertIn('"License Agreement"', install["wizard page 2: licence"][1])
        self.assertEqual(install["file C:\\Demo\\doc\\readme.txt"][0], "held")
        self.assertEqual(checks(report, "repair")["one removal entry"][0], "held")
        self.assertEqual(checks(report, "uninstall")["nothing left"][0], "held")

        # The destination on a drive that is not there: Next stays disabled, the walk stops there.
        self.assertEqual(rc_stuck, 1, out_stuck + err_stuck)
        stuck = json.loads(out_stuck)
        self.assertEqual([s["page"] for s in stuck["shots"]], ["welcome", "licence", "destination"])
        outcome, detail = checks(stuck, "install")["setup.exe through its wizard"]
        self.assertEqual(outcome, "failed")
        self.assertIn("stopped on the destination page: its Next button stayed disabled", detail)
        self.assertEqual([s["name"] for s in stuck["steps"]], ["install"])

        # A box on the way (the install refuses its folder): shown, then the walk stops on its page.
        self.assertEqual(rc_boxed, 1, out_boxed + err_boxed)
        boxed = json.loads(out_boxed)
        self.assertEqual([s["page"] for s in boxed["shots"]], pages[:4] + ["message box"])
        self.assertIn("C:\\Demo", boxed["shots"][-1]["title"])
        outcome, detail = checks(boxed, "install")["setup.exe through its wizard"]
        self.assertEqual(outcome, "failed")
        self.assertIn("stopped on the ready page: the program showed a message box: Setup cannot install", detail)

        # The Run box is left unchecked (the program is not started) and the restart prompt
        # that follows Finish is shown and answered No.
        rc_restart, out_restart, err_restart = restart
        self.assertEqual(rc_restart, 0, out_restart + err_restart)
        restarted = json.loads(out_restart)
        self.assertEqual([s["page"] for s in restarted["shots"]], pages + ["restart prompt"])
        outcome, detail = checks(restarted, "install")["setup.exe through its wizard"]
        self.assertEqual(outcome, "held")
        self.assertRegex(detail, r"exit code (0|3010)$")

    def test_refusals_without_a_prefix(self):
        # (The options' usage errors are the host tests' part: tool_commands_test.cpp.)
        text_file = os.path.join(self.dir, "notes.txt")
        with open(text_file, "w") as f:
            f.write("not a setup file\n")
        cases = [
            # (arguments, PATH or None, exit code, text in stderr)
            ([text_file], None, 1, "notes.txt"),
            ([self.demo], "/nonexistent", 3, "wine32:i386"),
            # What the product's placement does not allow.
            ([self.mine, "--scope", "machine"], None, 2, "installs for one user only"),
            ([self.wide, "--arch", "x86"], None, 2, "64-bit Windows only"),
        ]
        for args, path, code, message in cases:
            with self.subTest(args=args[1:], path=path):
                rc, out, err = self.tarvex_test(*args, path=path)
                self.assertEqual(rc, code, out + err)
                self.assertIn(message, err)

    def test_ctrl_c_ends_a_hung_step(self):
        shots = os.path.join(self.dir, "stopped-shots")
        # (arguments, the file of the prefix's work folder that shows the step is under way)
        cases = [([self.demo, "--hook", os.path.join(self.dir, "hung-setup.sh")], "step-1.bat"),
                 # A wizard past its licence page, which then waits on its destination page (Next disabled).
                 ([self.nowhere, "--wizard", "--shots", shots], "wizard-2.shot")]
        for args, sign in cases:
            with self.subTest(args[1:]):
                tmp = self.fresh_tmp()
                p = subprocess.Popen([TARVEX, "test"] + args, env=dict(os.environ, TMPDIR=tmp),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    deadline = time.monotonic() + 300 * self.factor
                    while time.monotonic() < deadline and not any(
                            os.path.exists(os.path.join(tmp, d, "prefix", "drive_c", "tarvex-test", sign))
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

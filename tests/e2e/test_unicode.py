"""Texts without a Windows-1252 form: the version resource that tarvex writes in UTF-16 (read back
with wrestool), and, under Wine, a product with Unicode names, which this setup.exe refuses
(silent: exit code 1603) with no box and nothing written."""
import os
import subprocess
import tempfile
import unittest

import harness
from harness import Machine
from test_brand import resource, version_strings
from test_unattended import exists, run_to_end

TARVEX = os.path.join(harness.BIN, "tarvex")
COPYRIGHT = "\u00a9 2026 Sp\u00f3\u0142ka \u65e5\u672c"    # © 2026 Spółka 日本
NIHON = "\u65e5\u672c"


def setUpModule():
    harness.require_programs("setup.exe", "e2e_driver.exe", "tarvex")


def build(manifest, name):
    """A setup file of the manifest text (UTF-8) with a demo.exe beside it; returns its path."""
    folder = tempfile.mkdtemp(prefix="tarvex-unicode-")
    with open(os.path.join(folder, "demo.exe"), "wb") as f:
        f.write(b"MZdemo")
    with open(os.path.join(folder, "m.toml"), "w", encoding="utf-8") as f:
        f.write(manifest)
    path = os.path.join(folder, name)
    subprocess.run([TARVEX, "build", os.path.join(folder, "m.toml"), "-o", path, "--setup",
                    os.path.join(harness.BIN, "setup.exe")], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    return path


BRANDED = ('product = "Demo"\ntitle = "Demo Setup"\nwelcome = "W"\nfinish = "Done"\nversion = "1.0"\n'
           'copyright = "%s"\n[destination]\npath = \'C:\\Demo\'\n'
           '[[files]]\nsource = "demo.exe"\n' % COPYRIGHT)
NAMED = ('product = "Demo"\nwelcome = "W"\nfinish = "Done"\n[destination]\npath = \'C:\\%s\'\n'
         '[[files]]\nsource = "demo.exe"\npath = "%s.exe"\n' % (NIHON, NIHON))


class UnicodeVersionResource(unittest.TestCase):
    def test_version_resource_holds_the_texts_whole(self):
        strings = version_strings(resource(build(BRANDED, "DemoSetup.exe"), 16, 1))
        table = {k.rsplit("/", 1)[-1]: v for k, v in strings.items()}
        self.assertEqual(table.get("LegalCopyright"), COPYRIGHT)


class UnicodeNames(unittest.TestCase):
    def test_silent_run_refuses_and_writes_nothing(self):
        setup = build(NAMED, "NamedSetup.exe")
        with Machine("unicode-names") as m:
            path = "C:\\t\\NamedSetup.exe"
            os.makedirs(os.path.dirname(m.host_path(path)), exist_ok=True)
            with open(setup, "rb") as src, open(m.host_path(path), "wb") as dst:
                dst.write(src.read())
            code, shown = run_to_end(m, path, "/S")
            self.assertEqual(code, 1603)
            self.assertEqual(shown, [])
            self.assertFalse(exists(m, "C:\\" + NIHON))
            self.assertFalse(exists(m, "C:\\__"))


if __name__ == "__main__":
    unittest.main()

"""Texts without a Windows-1252 form: the version resource that tarvex writes in UTF-16 (read back
with wrestool), and, under Wine, a product named in Polish and Japanese installed silently (into
its own folder and with /D= into another), its files, group, link and registry values read back by
their Unicode names, and removed through its QuietUninstallString."""
import os
import re
import subprocess
import tempfile
import time
import unittest

import constants
import harness
from harness import Machine
from test_brand import resource, version_strings
from test_install import SHELL_FOLDERS
from test_unattended import exists
from wizard_walk import walk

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
POLISH = "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144"  # Zażółć gęślą jaźń
JAPANESE = "\u30c6\u30b9\u30c8\u88fd\u54c1"                                        # テスト製品
NAMED = ('product = "%(ja)s"\nwelcome = "W"\nfinish = "Done"\n[destination]\npath = \'C:\\%(ja)s\'\n'
         '[[files]]\nsource = "demo.exe"\npath = \'%(pl)s\\%(nihon)s.exe\'\n'
         '[shortcuts]\ngroup = "%(pl)s"\nprograms = [\'%(pl)s\\%(nihon)s.exe\']\n'
         '[[registry]]\nroot = "HKCU"\nkey = \'Software\\%(ja)s\'\nname = "%(pl)s"\n'
         'data = \'<SetupPath>\\%(nihon)s\'\n') % {"ja": JAPANESE, "pl": POLISH, "nihon": NIHON}


def exported_values(m, key):
    """{name: data} of a key's string values as reg export writes them (UTF-16, so every name and
    text arrives whole); None when the key is missing."""
    export = "C:\\t\\export.reg"
    if m.wine("reg", "export", key, export, "/y").rc != 0:
        return None
    text = open(m.host_path(export), "rb").read().decode("utf-16")
    values = {}
    for line in text.splitlines():
        if line.startswith('"') and '"="' in line:
            name, data = line[1:-1].split('"="', 1)
            values[name] = re.sub(r'\\(.)', r'\1', data)  # reg's escapes: \\ and \"
    return values


def place_setup(m):
    """The named product's setup file at C:\\t\\NamedSetup.exe in the machine."""
    setup = build(NAMED, "NamedSetup.exe")
    os.makedirs(m.host_path("C:\\t"), exist_ok=True)
    with open(setup, "rb") as src, open(m.host_path("C:\\t\\NamedSetup.exe"), "wb") as dst:
        dst.write(src.read())


class UnicodeVersionResource(unittest.TestCase):
    def test_version_resource_holds_the_texts_whole(self):
        strings = version_strings(resource(build(BRANDED, "DemoSetup.exe"), 16, 1))
        table = {k.rsplit("/", 1)[-1]: v for k, v in strings.items()}
        self.assertEqual(table.get("LegalCopyright"), COPYRIGHT)


class UnicodeNames(unittest.TestCase):
    def install_and_remove(self, m, folder, *arguments):
        path = "C:\\t\\NamedSetup.exe"
        code = m.wine(path, "/S", *arguments, timeout=120).rc
        self.assertEqual(code, 0)
        self.assertTrue(exists(m, folder + "\\" + POLISH + "\\" + NIHON + ".exe"))
        programs = m.reg_query(SHELL_FOLDERS, "Programs") or m.windows_path(m.user_folder("Programs"))
        group = programs + "\\" + POLISH
        self.assertTrue(exists(m, group + "\\" + NIHON + ".lnk"), group)
        self.assertEqual(exported_values(m, "HKCU\\Software\\" + JAPANESE),
                         {POLISH: folder + "\\" + NIHON})
        entry = exported_values(m, constants.removal_key(JAPANESE))
        self.assertEqual(entry.get("DisplayName"), JAPANESE)
        self.assertEqual(entry.get("InstallLocation"), folder)

        quiet = entry["QuietUninstallString"]
        self.assertEqual(quiet, '"%s\\Uninstall.exe" /S' % folder)
        # Started from the host as the line names it: Wine's cmd finds no program by a path
        # outside its console's code page (9009), which no Windows cmd does.
        self.assertEqual(m.wine(folder + "\\Uninstall.exe", "/S", timeout=120).rc, 0)
        for _ in range(50):
            if not exists(m, folder):
                break
            time.sleep(0.2)
        self.assertFalse(exists(m, folder))
        self.assertFalse(exists(m, group))
        self.assertIsNone(exported_values(m, "HKCU\\Software\\" + JAPANESE))
        self.assertIsNone(exported_values(m, constants.removal_key(JAPANESE)))

    def test_installed_and_removed_by_the_unicode_names(self):
        with Machine("unicode-names") as m:
            place_setup(m)
            with self.subTest(folder="its own"):
                self.install_and_remove(m, "C:\\" + JAPANESE)
            with self.subTest(folder="/D="):
                other = "C:\\" + POLISH + " " + NIHON
                self.install_and_remove(m, other, "/D=" + other)

    def test_wizard_installs_by_the_unicode_names(self):
        with Machine("unicode-wizard") as m:
            place_setup(m)
            # Found by its caption in Japanese.
            result = walk(m, "C:\\t\\NamedSetup.exe", JAPANESE + " Setup", label="unicode-wizard")
            self.assertEqual(result["exit"], 0)
            self.assertEqual([p["page"] for p in result["pages"]][-1], "finished")
            folder = "C:\\" + JAPANESE
            self.assertTrue(exists(m, folder + "\\" + POLISH + "\\" + NIHON + ".exe"))
            self.assertEqual(exported_values(m, "HKCU\\Software\\" + JAPANESE), {POLISH: folder + "\\" + NIHON})


if __name__ == "__main__":
    unittest.main()

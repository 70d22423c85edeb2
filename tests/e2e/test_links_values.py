"""Shortcuts with details, a nested program group and typed registry values under Wine: a setup
file that tarvex builds from a manifest, installed with /S, its links read with lnkinfo and its
values with reg query, then removed through the QuietUninstallString."""
import os
import re
import subprocess
import tempfile
import time
import unittest

import constants
import harness
from harness import Machine
from test_install import SHELL_FOLDERS, lnkinfo_fields
from test_unattended import run_to_end, through_cmd

TARVEX = os.path.join(harness.BIN, "tarvex")
KEY = "HKCU\\Software\\Llama Kit"

MANIFEST = r"""product = "Llama Kit"
welcome = "W"
finish = "Done."
[destination]
path = 'C:\Llama'
[[files]]
tree = "app"
[shortcuts]
group = 'Example Soft\Llama Kit'
programs = [{ target = 'bin\llama.exe', name = "Llama Kit 1.2", arguments = '--fast "a b"', working-folder = "data", icon = "llama.ico", icon-index = 2, description = "Runs the kit" }]
desktop = ['bin\llama.exe']
[[registry]]
root = "HKCU"
key = 'Software\Llama Kit'
name = "Threads"
type = "dword"
data = 305419896
[[registry]]
root = "HKCU"
key = 'Software\Llama Kit'
name = "Big"
type = "qword"
data = 0x1122334455667788
[[registry]]
root = "HKCU"
key = 'Software\Llama Kit'
name = "Path"
type = "expand_sz"
data = '<SetupPath>\bin;%PATH%'
[[registry]]
root = "HKCU"
key = 'Software\Llama Kit'
name = "List"
type = "multi_sz"
data = ["<SetupPath>", "two"]
[[registry]]
root = "HKCU"
key = 'Software\Llama Kit'
name = "Blob"
type = "binary"
data = "00 ff 1a"
[[registry]]
root = "HKCU"
key = 'Software\Llama Kit'
name = "Plain"
data = "<SetupPath>"
"""


def setUpModule():
    harness.require_programs("setup.exe", "e2e_driver.exe", "Uninstall.exe", "tarvex")


def llama_setup():
    """The product built by tarvex from MANIFEST; the setup file's host path."""
    folder = tempfile.mkdtemp(prefix="tarvex-llama-")
    for rel, data in (("app/bin/llama.exe", b"MZllama"), ("app/llama.ico", b"ico"),
                      ("app/data/readme.txt", b"Hello")):
        os.makedirs(os.path.dirname(os.path.join(folder, rel)), exist_ok=True)
        with open(os.path.join(folder, rel), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "tarvex.toml"), "w") as f:
        f.write(MANIFEST)
    out = os.path.join(folder, "llama-setup.exe")
    subprocess.run([TARVEX, "build", os.path.join(folder, "tarvex.toml"), "-o", out, "--setup",
                    os.path.join(harness.BIN, "setup.exe")], check=True, stdout=subprocess.DEVNULL, timeout=120)
    return out


def reg_value(m, key, name):
    """(type, data) of one value as reg query prints them; None when it is missing."""
    r = m.wine("reg", "query", key, "/v", name)
    for line in r.stdout.splitlines() if r.rc == 0 else []:
        found = re.match(r"^    (.*?)    (REG_\w+)    ?(.*)$", line)
        if found and found.group(1) == name:
            return found.group(2), found.group(3)
    return None


def exported_value(m, key, name):
    """One value's data as reg export writes it ('hex(b):88,77,...'): Wine's reg query prints a
    REG_QWORD's data as (null)."""
    export = "C:\\t\\export.reg"
    r = m.wine("reg", "export", key, export, "/y")
    if r.rc != 0:
        return None
    text = open(m.host_path(export), "rb").read()
    text = text.decode("utf-16" if text[:2] in (b"\xff\xfe", b"\xfe\xff") else "latin-1")
    for line in text.splitlines():
        if line.startswith('"%s"=' % name):
            return line.split("=", 1)[1]
    return None


class LinksAndValues(unittest.TestCase):
    def test_installed_as_described_and_removed(self):
        setup = llama_setup()
        with Machine("links-values") as m:
            path = "C:\\t\\llama-setup.exe"
            os.makedirs(os.path.dirname(m.host_path(path)), exist_ok=True)
            with open(setup, "rb") as f, open(m.host_path(path), "wb") as to:
                to.write(f.read())
            self.assertEqual(run_to_end(m, path, "/S")[0], 0)

            programs = m.reg_query(SHELL_FOLDERS, "Programs") or m.windows_path(m.user_folder("Programs"))
            desktop = m.reg_query(SHELL_FOLDERS, "Desktop") or m.windows_path(m.user_folder("Desktop"))
            vendor = programs + "\\Example Soft"
            group = vendor + "\\Llama Kit"
            named = m.find_host_path(group + "\\Llama Kit 1.2.lnk")
            self.assertIsNotNone(named, group)
            fields, out = lnkinfo_fields(named)
            self.assertEqual(fields.get("local path"), "C:\\Llama\\bin\\llama.exe", out)
            self.assertEqual(fields.get("command line arguments"), '--fast "a b"', out)
            self.assertEqual(fields.get("working directory"), "C:\\Llama\\data", out)
            self.assertEqual(fields.get("description"), "Runs the kit", out)
            self.assertEqual(fields.get("icon location"), "C:\\Llama\\llama.ico", out)
            self.assertEqual(fields.get("icon index"), "2", out)
            plain = m.find_host_path(desktop + "\\llama.lnk")
            self.assertIsNotNone(plain)
            fields, out = lnkinfo_fields(plain)
            self.assertEqual(fields.get("icon location"), "C:\\Llama\\bin\\llama.exe", out)
            self.assertNotIn("command line arguments", fields, out)

            for name, want in [("Threads", ("REG_DWORD", "0x12345678")),
                               ("Path", ("REG_EXPAND_SZ", "C:\\Llama\\bin;%PATH%")),
                               ("List", ("REG_MULTI_SZ", "C:\\Llama\\0two")),
                               ("Blob", ("REG_BINARY", "00FF1A")),
                               ("Plain", ("REG_SZ", "C:\\Llama"))]:
                with self.subTest(value=name):
                    self.assertEqual(reg_value(m, KEY, name), want)
            self.assertEqual(reg_value(m, KEY, "Big")[0], "REG_QWORD")
            self.assertEqual(exported_value(m, KEY, "Big"), "hex(b):88,77,66,55,44,33,22,11")

            quiet = m.reg_query(constants.removal_key("Llama Kit"), "QuietUninstallString")
            self.assertEqual(through_cmd(m, quiet), 0)
            for _ in range(50):
                if m.find_host_path("C:\\Llama") is None:
                    break
                time.sleep(0.2)
            # Every level of the group goes, up to the Programs folder; every value and the key.
            self.assertIsNone(m.find_host_path(group))
            self.assertIsNone(m.find_host_path(vendor))
            self.assertIsNotNone(m.find_host_path(programs))
            self.assertIsNone(m.find_host_path(desktop + "\\llama.lnk"))
            self.assertFalse(m.reg_key_exists(KEY))
            self.assertIsNone(m.find_host_path("C:\\Llama"))


if __name__ == "__main__":
    unittest.main()

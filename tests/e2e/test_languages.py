"""The wizard's languages: the dialog font tarvex writes for a product that carries languages
(read back with wrestool), and, under Wine, the language a silent run chooses (/LANG=, else the
first when the system's language is none of the product's) as the uninstaller's log keeps it."""
import json
import os
import struct
import subprocess
import unittest

import harness
from harness import Machine
from test_brand import resource
from test_unattended import run_to_end
from test_unicode import build

TARVEX = os.path.join(harness.BIN, "tarvex")
RT_DIALOG = 5
WIZARD_DIALOG = 1


def setUpModule():
    harness.require_programs("setup.exe", "e2e_driver.exe", "tarvex")


def manifest(languages):
    text = 'product = "Demo"\nwelcome = "W"\nfinish = "Done"\n'
    if languages:
        text += "languages = [%s]\n" % ", ".join('"%s"' % code for code in languages)
    return text + "[destination]\npath = 'C:\\Demo'\n[[files]]\nsource = \"demo.exe\"\n"


def utf16_field(data, at):
    """A DLGTEMPLATE sz_Or_Ord field at `at`: its text ("" for none or an ordinal) and its end."""
    first, = struct.unpack_from("<H", data, at)
    if first == 0xFFFF:
        return "", at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0]:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def dialog_font(exe):
    """The face name of the wizard dialog's font (DS_SETFONT)."""
    data = resource(exe, RT_DIALOG, WIZARD_DIALOG)
    at = 18
    for _ in range(3):  # menu, class, title
        _, at = utf16_field(data, at)
    face, _ = utf16_field(data, at + 2)  # behind the point size
    return face


class DialogFont(unittest.TestCase):
    def test_languages_take_the_systems_dialog_font(self):
        self.assertEqual(dialog_font(build(manifest([]), "PlainSetup.exe")), "MS Sans Serif")
        self.assertEqual(dialog_font(build(manifest(["en", "ja"]), "JapaneseSetup.exe")), "MS Shell Dlg")


class ChosenLanguage(unittest.TestCase):
    def test_silent_runs_log_the_language_they_chose(self):
        cases = [
            ("/LANG= names a language of the product", ["en", "pl", "ja"], ["/LANG=ja"], "ja"),
            ("/LANG= in another case", ["en", "pl", "ja"], ["/lang=PL"], "pl"),
            # Wine's user language (English here) is none of these: the first is chosen.
            ("an unknown /LANG= and a system language not carried", ["pl", "ja"], ["/LANG=xx"], "pl"),
        ]
        with Machine("languages-chosen") as m:
            for name, languages, arguments, chosen in cases:
                with self.subTest(name):
                    setup = build(manifest(languages), "LangSetup.exe")
                    path = "C:\\t\\LangSetup.exe"
                    os.makedirs(os.path.dirname(m.host_path(path)), exist_ok=True)
                    with open(setup, "rb") as src, open(m.host_path(path), "wb") as dst:
                        dst.write(src.read())
                    code, shown = run_to_end(m, path, "/S", *arguments)
                    self.assertEqual(code, 0)
                    self.assertEqual(shown, [])
                    uninstaller = m.find_host_path("C:\\Demo\\Uninstall.exe")
                    self.assertIsNotNone(uninstaller)
                    listing = subprocess.run([TARVEX, "log", "--json", uninstaller], stdout=subprocess.PIPE,
                                             check=True, timeout=60).stdout
                    # Each run installs over the last one, and its log is its own language's.
                    self.assertEqual(json.loads(listing).get("language"), chosen)


if __name__ == "__main__":
    unittest.main()

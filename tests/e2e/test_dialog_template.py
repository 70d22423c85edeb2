"""The wizard's DIALOG 1 as compiled into setup.exe: dialog style, font, language, and every
control's id, class, style, rectangle and initial text, in template order."""

import os
import unittest

import dialog_template
from constants import (ACCEPT, BACK, BODY, BRAND, BROWSE, CANCEL, DEST_EDIT, DEST_GROUP,
                       DEST_TEXT, HINT, LICENCE_BOX, LICENCE_HINT, NEXT, PROGRESS_BAR, RUN_BOX,
                       SCOPE_MACHINE, SCOPE_USER, SUBTITLE, TITLE, WIZARD_DIALOG)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def setup_program():
    for path in (os.environ.get("TARVEX_SETUP_EXE", ""), os.path.join(ROOT, "build", "bin", "setup.exe"),
                 os.path.join(ROOT, "build", "win", "bin", "setup.exe")):
        if path and os.path.exists(path):
            return path
    raise unittest.SkipTest("setup.exe is not built")


WS_POPUP, WS_CHILD, WS_VISIBLE, WS_DISABLED = 0x80000000, 0x40000000, 0x10000000, 0x08000000
WS_CAPTION, WS_SYSMENU, WS_TABSTOP, WS_BORDER, WS_VSCROLL = 0xC00000, 0x80000, 0x10000, 0x800000, 0x200000
WS_GROUP = 0x20000
DS_CENTER, DS_MODALFRAME, DS_SETFONT = 0x800, 0x80, 0x40
SS_LEFT, SS_WHITERECT, SS_OWNERDRAW, SS_ETCHEDFRAME, SS_SUNKEN = 0, 0x6, 0xD, 0x12, 0x1000
BS_PUSHBUTTON, BS_AUTOCHECKBOX, BS_RADIOBUTTON, BS_GROUPBOX, BS_CENTER = 0, 0x3, 0x4, 0x7, 0x300
ES_MULTILINE, ES_AUTOHSCROLL = 0x4, 0x80

SHOWN = WS_CHILD | WS_VISIBLE
HIDDEN = WS_CHILD
PUSH = WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER
RULE = SS_ETCHEDFRAME | SS_SUNKEN

# id, class, style, rectangle, initial text
CONTROLS = [
    (-1, "Static", SHOWN | SS_WHITERECT, (0, 0, 320, 37), ""),
    (-1, "Static", SHOWN | RULE, (0, 37, 321, 1), ""),
    (-1, "Static", SHOWN | RULE, (1, 176, 318, 1), ""),
    (BRAND, "Static", SHOWN | WS_DISABLED | SS_LEFT, (12, 185, 44, 8), "Tarvex"),
    (TITLE, "Static", SHOWN | SS_LEFT, (12, 4, 296, 12), ""),
    (SUBTITLE, "Static", SHOWN | SS_LEFT, (20, 16, 288, 16), ""),
    (BODY, "Static", SHOWN | SS_LEFT, (12, 52, 296, 100), ""),
    (HINT, "Static", SHOWN | SS_LEFT, (12, 160, 296, 11), ""),
    (LICENCE_HINT, "Static", HIDDEN | SS_LEFT, (11, 44, 400, 15),
     "Press Page Down to see the rest of the agreement."),
    (ACCEPT, "Static", HIDDEN | SS_LEFT, (12, 153, 260, 17), ""),
    (DEST_TEXT, "Static", HIDDEN | SS_LEFT, (12, 52, 400, 20), ""),
    (PROGRESS_BAR, "Static", HIDDEN | WS_BORDER | SS_OWNERDRAW, (12, 152, 296, 7), ""),
    (CANCEL, "Button", SHOWN | PUSH, (262, 184, 50, 14), "Cancel"),
    (NEXT, "Button", SHOWN | PUSH, (202, 184, 50, 14), ""),
    (BACK, "Button", HIDDEN | PUSH, (151, 184, 50, 14), "< Back"),
    (DEST_GROUP, "Button", HIDDEN | BS_GROUPBOX, (9, 111, 302, 32), "Destination Folder"),
    (BROWSE, "Button", HIDDEN | PUSH, (252, 122, 50, 14), "Browse..."),
    (LICENCE_BOX, "Edit", HIDDEN | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE,
     (10, 58, 300, 91), ""),
    (DEST_EDIT, "Edit", HIDDEN | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, (17, 123, 225, 12), ""),
    (RUN_BOX, "Button", HIDDEN | WS_TABSTOP | BS_AUTOCHECKBOX, (12, 160, 296, 11), ""),
    (SCOPE_MACHINE, "Button", HIDDEN | WS_TABSTOP | WS_GROUP | BS_RADIOBUTTON, (17, 80, 280, 10),
     "Install for all users of this computer"),
    (SCOPE_USER, "Button", HIDDEN | WS_TABSTOP | BS_RADIOBUTTON, (17, 93, 280, 10), "Install just for me"),
]


class DialogTemplate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.exe = setup_program()
        cls.dialog = dialog_template.read(cls.exe, WIZARD_DIALOG)

    def test_language_is_us_english_only(self):
        self.assertEqual(dialog_template.languages(self.exe, WIZARD_DIALOG), [1033])

    def test_dialog(self):
        d = self.dialog
        self.assertEqual(d["style"], DS_CENTER | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU
                         | DS_MODALFRAME | DS_SETFONT)
        self.assertEqual(d["exstyle"], 0)
        self.assertEqual(d["rect"], (0, 0, 320, 205))
        self.assertEqual((d["menu"], d["class"], d["caption"]), ("", "", ""))
        self.assertEqual(d["font"], (8, "MS Sans Serif"))

    def test_controls_in_template_order(self):
        got = [(c["id"], c["class"], c["style"], c["rect"], c["text"]) for c in self.dialog["controls"]]
        self.assertEqual(len(got), len(CONTROLS))
        for want, have in zip(CONTROLS, got):
            self.assertEqual(have, want, "control %d" % want[0])
        for c in self.dialog["controls"]:
            self.assertEqual(c["exstyle"], 0, "control %d" % c["id"])

    def test_tab_stops_and_no_default_button(self):
        stops = [c["id"] for c in self.dialog["controls"] if c["style"] & WS_TABSTOP]
        # Both scope buttons: the first is disabled for a user who is no administrator.
        self.assertEqual(stops, [CANCEL, NEXT, BACK, BROWSE, LICENCE_BOX, DEST_EDIT, RUN_BOX, SCOPE_MACHINE,
                                 SCOPE_USER])
        for c in self.dialog["controls"]:
            if c["class"] == "Button":
                self.assertNotEqual(c["style"] & 0xF, 1, "BS_DEFPUSHBUTTON on %d" % c["id"])


if __name__ == "__main__":
    unittest.main()

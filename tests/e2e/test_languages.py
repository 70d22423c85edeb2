"""The wizard's languages: the dialog font tarvex writes for a product that carries languages
(read back with wrestool), and, under Wine, the language a silent run chooses (/LANG=, else the
first when the system's language is none of the product's) as the uninstaller's log keeps it,
and the wizard on screen in the chosen language (screenshots of a Japanese product's pages go
to build/e2e/shots/, its texts drawn as glyphs of their own, not as the boxes of a font without
them)."""
import json
import os
import struct
import subprocess
import time
import tomllib
import unittest

import harness
from harness import Machine
from test_brand import resource
from test_unattended import run_to_end
from test_unicode import build
import wizard_walk as ww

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


def translation(code):
    """The wizard's texts of a translation file, by key, with the product's name (Demo) put in."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", "languages", code + ".toml")
    with open(path, "rb") as f:
        texts = tomllib.load(f)["texts"]
    return {key: text.replace("%s", "Demo") for key, text in texts.items()}


def open_wizard(m, setup, *arguments):
    """The setup file started with its arguments, and its wizard once the splash has gone."""
    path = "C:\\t\\LangSetup.exe"
    os.makedirs(os.path.dirname(m.host_path(path)), exist_ok=True)
    with open(setup, "rb") as src, open(m.host_path(path), "wb") as dst:
        dst.write(src.read())
    process = m.start(path, *arguments)
    w = m.drive(["wait", ww.WIZARD_CLASS, "*", 40000], timeout=70)[-1]
    return ww.Wizard(m, w["hwnd"], w["pid"], process)


def glyph_images(shot, control):
    """The distinct images of the pieces of ink in a control's rectangle of a screenshot: runs
    of columns with a dark pixel, between columns without one. A character the font has no
    glyph for is drawn as the same box each time, so a text of many characters drawn in boxes
    gives few distinct images."""
    w, h = control["w"], control["h"]
    gray = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, control["x"], control["y"]),
                           "+repage", "-depth", "8", "gray:-"], stdout=subprocess.PIPE, check=True,
                          timeout=60).stdout
    columns = [bytes(gray[y * w + x] < 128 for y in range(h)) for x in range(w)]
    pieces, piece = set(), []
    for column in columns + [bytes(h)]:
        if any(column):
            piece.append(column)
        elif piece:
            pieces.add(tuple(piece))
            piece = []
    return pieces


def ink_lines(shot, control):
    """The lines of text drawn in a control's rectangle of a screenshot: (first row, rows) of
    each run of rows with a dark pixel."""
    w, h = control["w"], control["h"]
    gray = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, control["x"], control["y"]),
                           "+repage", "-depth", "8", "gray:-"], stdout=subprocess.PIPE, check=True,
                          timeout=60).stdout
    inked = [any(gray[y * w + x] < 128 for x in range(w)) for y in range(h)] + [False]
    lines, top = [], None
    for y, ink in enumerate(inked):
        if ink and top is None:
            top = y
        elif not ink and top is not None:
            lines.append((top, y - top))
            top = None
    return lines


class WizardLanguage(unittest.TestCase):
    def assert_hint_whole(self, shot, control):
        """A hint that wraps shows its second line whole, not cut by the control's bottom: the
        line is about as tall as the first (a line without descenders is a little shorter)."""
        lines = ink_lines(shot, control)
        self.assertGreaterEqual(len(lines), 1)
        if len(lines) > 1:
            self.assertEqual(len(lines), 2, lines)
            self.assertGreaterEqual(lines[1][1], lines[0][1] * 2 // 3, lines)

    def test_the_welcome_page_speaks_the_chosen_language(self):
        cases = [
            ("/LANG= chooses German", ["en", "de"], ["/LANG=de"], "de"),
            # Wine's user language (English here) is none of these: the first is chosen.
            ("a system language not carried takes the first", ["pl", "ja"], [], "pl"),
        ]
        for name, languages, arguments, chosen in cases:
            with self.subTest(name), Machine("languages-welcome-" + chosen) as m:
                texts = translation(chosen)
                wiz = open_wizard(m, build(manifest(languages), "LangSetup.exe"), *arguments)
                page = wiz.page()
                self.assertEqual((page["title"], page["subtitle"], page["hint"], page["next"], page["cancel"]),
                                 (texts["welcome-title"], texts["welcome-subtitle"], texts["welcome-hint"],
                                  texts["next-button"], texts["cancel-button"]))
                shot = m.screenshot("language-%s-welcome" % chosen)
                self.assert_hint_whole(shot, page["controls"][ww.HINT])
                wiz.click(ww.CANCEL)
                box = m.msgbox(timeout=10, pid=wiz.pid)
                self.assertEqual((box["text"], box["message"]), (texts["exit-caption"], texts["exit-question"]))
                m.press(box, harness.IDYES)
                self.assertEqual(wiz.wait_exit(), 1602)

    def check_browser(self, m, wiz, texts):
        """The folder browser in Japanese: its title, found by its text in UTF-16, laid out where
        the English one is (test_wizard.py), and its label; closed again with Cancel."""
        browser = ww.open_browser(wiz)
        self.assertIsNotNone(browser, "no folder browser")
        time.sleep(0.5)
        m.screenshot("language-ja-browser")
        kids = [r for r in m.drive(["window", "0x%x" % browser["hwnd"]], ["list"])
                if r["kind"] == "child" and r["parent"] == browser["hwnd"]]
        heading = [(r["cx"], r["cy"], r["w"], r["h"]) for r in kids if r["text"] == texts["browse-title"]]
        self.assertEqual(heading, [(14, 17, 310, 20)])
        self.assertEqual(len([r for r in kids if r["text"] == texts["browse-folder-label"]]), 1)
        m.drive(["window", "0x%x" % browser["hwnd"]], ["click", harness.IDCANCEL])
        for _ in range(50):
            if not ww.other_dialogs(wiz):
                break
            time.sleep(0.2)

    def test_a_japanese_products_pages_on_screen(self):
        texts = translation("ja")
        # Without a licence the licence page is passed over.
        pages = [("welcome", "welcome-title", "next-button"),
                 ("destination", "destination-title", "next-button"),
                 ("ready", "ready-title", "install-button"),
                 ("finished", "finished-title", None)]
        with Machine("languages-japanese-wizard") as m:
            wiz = open_wizard(m, build(manifest(["en", "ja"]), "LangSetup.exe"), "/LANG=ja")
            for name, title, next_key in pages:
                page = wiz.page()
                self.assertEqual(page["title"], texts[title], name)
                if next_key:
                    self.assertEqual(page["next"], texts[next_key], name)
                if name == "destination":
                    self.assertEqual(page["controls"][ww.DEST_GROUP]["text"], texts["destination-group"])
                    self.assertEqual(page["controls"][ww.BROWSE]["text"], texts["browse-button"])
                    self.check_browser(m, wiz, texts)
                shot = m.screenshot("language-ja-%s" % name)
                self.assert_hint_whole(shot, page["controls"][ww.HINT])
                if name == "welcome":
                    # The welcome hint is the longest: two lines in Japanese.
                    self.assertEqual(len(ink_lines(shot, page["controls"][ww.HINT])), 2)
                    for control in (ww.TITLE, ww.SUBTITLE):
                        text = page["controls"][control]["text"]
                        characters = set(text) - {" "}
                        # Some characters draw as two pieces, a few pairs touch as one.
                        with self.subTest(text):
                            self.assertGreaterEqual(len(glyph_images(shot, page["controls"][control])),
                                                    len(characters) * 3 // 4)
                if name == "finished":
                    break
                wiz.click(ww.NEXT)
                wiz.wait_page(page["title"], timeout=120)
            self.assertEqual(wiz.page()["cancel"], texts["finish-button"])
            wiz.click(ww.CANCEL)
            self.assertEqual(wiz.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()

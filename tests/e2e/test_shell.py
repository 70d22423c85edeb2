"""setup.exe's start-up under Wine: the splash, the single-instance test, the three failure
boxes and the system check against the version Wine reports."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import constants
import harness
from harness import IDOK, Machine
from images import database_image, image_check, payload, setup_file, support_flags, u32

DAMAGED = constants.DATABASE_DAMAGED_TEXT
MEMORY = ("Memory Allocation failed !\r\nPlease check your system settings for Virtual Memory "
          "and restart the program.")
UNSUPPORTED = ("This program does not support your operating system.\r\n\r\nPlease refer to the "
               "system requirements in the program's documentation.")
TITLE = "Tarvex Test Setup"
RESTART = ("This system must be restarted to complete the installation.\r\nPress the OK button to "
           "restart this computer or No to return to Windows without restarting.")
IDYES, IDNO = harness.IDYES, harness.IDNO


def setUpModule():
    harness.require_programs("setup.exe", "e2e_driver.exe")


def start_and_see(m, path):
    """Starts a setup file and returns what it shows after the splash: a msgbox record, a
    window record (the wizard) or an exit record."""
    return m.drive(["spawn", path], ["next", "$", 30000], timeout=60)[-1]


def close_and_exit_code(m, seen):
    """Answers a failure box with OK (or ends the wizard) and returns the exit record."""
    if seen["kind"] == "msgbox":
        recs = m.drive(["window", "0x%x" % seen["hwnd"]], ["press", IDOK], ["next", "$", 20000])
        return recs[-1]
    if seen["kind"] == "window":
        m.drive(["window", "0x%x" % seen["hwnd"]], ["kill", "$"], ["waitproc", "$", 10000])
        return {"kind": "exit", "code": 0, "killed": True}
    return seen


def accepted(seen):
    """The load succeeded: the wizard shows."""
    return seen["kind"] == "window" and seen["class"] == "#32770" and seen["text"] == TITLE


GOOD = database_image()


def flip_first_literal(data):
    """The payload with its stream's first byte (a literal: the image's first byte) changed."""
    return data[:4] + bytes([data[4] ^ 1]) + data[5:]


class FailureBoxes(unittest.TestCase):
    def test_each_failure_has_its_box_and_nothing_follows(self):
        cases = [
            ("no-payload", b"", DAMAGED),
            ("payload-1", b"\x05", DAMAGED),
            ("payload-2", b"\x05\x00", DAMAGED),
            ("payload-3", b"\x05\x00\x00", DAMAGED),
            ("stream-runs-out", u32(8) + b"\x41", DAMAGED),
            ("stream-too-long", payload(GOOD, unpacked_size=12), DAMAGED),
            # A flipped literal still decodes; the image check behind the stream tells.
            ("flipped-with-check", flip_first_literal(payload(GOOD)) + image_check(GOOD), DAMAGED),
            # Decoding comes before the system check.
            ("damaged-and-unsupported", payload(database_image(flags=support_flags()), 12),
             DAMAGED),
            ("no-memory", payload(GOOD, unpacked_size=0xFFFFFFF0), MEMORY),
            ("unsupported", payload(database_image(flags=support_flags())), UNSUPPORTED),
        ]
        groups = [cases[i::3] for i in range(3)]

        def run(group):
            out = []
            with Machine("shell-failures") as m:
                for name, data, _ in group:
                    seen = start_and_see(m, setup_file(m, name, data))
                    out.append((seen, close_and_exit_code(m, seen)))
            return out

        results = [r for g in harness.run_parallel(run, groups) for r in g]
        order = [c for g in groups for c in g]
        for (name, _, text), (box, end) in zip(order, results):
            with self.subTest(case=name):
                self.assertEqual(box["kind"], "msgbox", box)
                self.assertEqual((box["text"], box["message"]), ("ERROR", text))
                self.assertEqual(box["icon"], "error")
                self.assertEqual(box["button_ids"], [IDOK])
                self.assertEqual(box["owner"], 0)
                # After OK: no wizard, no restart prompt; 1633 for the system, else 1603.
                code = 1633 if text == UNSUPPORTED else 1603
                self.assertEqual((end["kind"], end["code"]), ("exit", code), end)


# Versions as Wine reports them, with the support byte that governs each.
VERSION_BYTES = [("vista", 1), ("win7", 1), ("win2003", 2), ("winxp", 3), ("nt351", 3),
                 ("nt40", 5), ("win2k", 6), ("winme", 7), ("win98", 8), ("win95", 9)]


class SupportedSystems(unittest.TestCase):
    def test_support_flags_against_the_reported_version(self):
        cases = []
        for version, byte in VERSION_BYTES:
            others = [i for i in range(1, 10) if i != byte]
            cases += [(version, "own byte", support_flags(byte), True),
                      (version, "every other byte", support_flags(*others), False),
                      (version, "byte 0 alone", support_flags(0), True),
                      (version, "own byte 2", support_flags(byte, value=2), False)]
        cases.append(("nt351", "byte 4 alone", support_flags(4), False))
        # Several versions share one prefix: the version changes between runs.
        groups = [cases[i::8] for i in range(8)]

        def run(group):
            out = []
            with Machine("shell-os") as m:
                for n, (version, label, f, _) in enumerate(group):
                    if m.version != version:
                        m.set_version(version)
                    name = "os-%d" % n
                    seen = start_and_see(m, setup_file(m, name, payload(database_image(flags=f))))
                    out.append((seen, close_and_exit_code(m, seen)))
            return out

        results = [r for g in harness.run_parallel(run, groups) for r in g]
        order = [c for g in groups for c in g]
        for (version, label, _, ok), (seen, end) in zip(order, results):
            with self.subTest(version=version, flags=label):
                if ok:
                    self.assertTrue(accepted(seen), seen)
                else:
                    self.assertEqual(seen.get("message"), UNSUPPORTED, seen)
                # A wizard is ended by killing it (code 0 then stands for that).
                self.assertEqual(end.get("code"), 0 if ok else 1633, end)


def bitmap_pixel(path, x, y):
    """Colour (rrggbb) of one pixel of an 8-bit, bottom-up BMP file."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    b, g, r, _ = data[54 + 4 * data[offset + (height - 1 - y) * ((width + 3) & ~3) + x]:][:4]
    return "%02x%02x%02x" % (r, g, b)


class Splash(unittest.TestCase):
    def test_splash_window_picture_and_time(self):
        points = [(5, 5), (60, 40), (100, 30), (120, 50), (200, 90), (240, 104)]
        with Machine("shell-splash") as m:
            path = setup_file(m, "splash")
            recs = m.drive(["spawn", path], ["wait", "Tarvexsetup", "*", 20000, "$"], ["list"],
                           ["find", "Tarvexsetup", "*"],
                           *[["pixel", 290 + x, 220 + y] for x, y in points],
                           ["gone", 10000], ["msgbox", 10000, "$"], timeout=90)
            m.screenshot("failure-box")
            close_and_exit_code(m, recs[-1])
        spawned, splash = recs[0], recs[1]
        picture = [r for r in recs if r["kind"] == "child"]
        windows = {r["hwnd"]: r for r in recs if r["kind"] == "window"}
        pixels = [r for r in recs if r["kind"] == "pixel"]
        gone = [r for r in recs if r["kind"] == "gone"][0]
        box = recs[-1]

        # 243 x 106 at half the 800 x 600 screen minus 110 and 80: x 290..532, y 220..325.
        self.assertEqual((splash["x"], splash["y"], splash["w"], splash["h"]), (290, 220, 243, 106))
        self.assertTrue(splash["exstyle"] & 0x8, "topmost")
        self.assertEqual(splash["style"] & 0xF0000000, 0x90000000, "popup, visible")
        self.assertEqual(splash["pid"], spawned["pid"])
        owner = windows[splash["owner"]]
        self.assertEqual((owner["class"], owner["visible"], owner["w"], owner["h"], owner["owner"]),
                         ("Tarvexsetup", 0, 0, 0, 0))
        self.assertEqual(len(windows), 2)
        self.assertEqual(len(picture), 1)
        self.assertEqual((picture[0]["class"], picture[0]["id"], picture[0]["style"] & 0x1F),
                         ("Static", 0, 0xE))
        self.assertEqual((picture[0]["x"], picture[0]["y"], picture[0]["w"], picture[0]["h"]),
                         (290, 220, 243, 106))
        bmp = os.path.join(harness.ROOT, "resources", "splash.bmp")
        self.assertEqual([p["rgb"] for p in pixels], [bitmap_pixel(bmp, x, y) for x, y in points])

        # The load is instant: the splash still waits for the fourth 500 ms tick, then closes
        # at once; the box follows the 150 ms pause. From the spawn on, the program's start
        # counts too: 1.5 s natively, scaled by what a start costs on this machine.
        self.assertGreaterEqual(gone["t"] - splash["t"], 1800)
        self.assertLessEqual(gone["t"] - spawned["t"], 2000 + 1500 * harness.time_factor())
        self.assertGreaterEqual(box["t"] - gone["t"], 120)
        self.assertEqual(box["message"], DAMAGED)

    def test_position_follows_the_screen_size(self):
        # Half the width and height, rounded down, minus 110 and 80.
        cases = [("1024x768x24", (402, 304)), ("1023x767x24", (401, 303)),
                 ("640x480x24", (210, 160))]

        def run(case):
            with Machine("shell-screen", screen=case[0]) as m:
                recs = m.drive(["spawn", setup_file(m, "screen")],
                               ["wait", "Tarvexsetup", "*", 20000, "$"], ["msgbox", 20000, "$"],
                               timeout=60)
                close_and_exit_code(m, recs[-1])
                return recs[1]

        for (screen, where), splash in zip(cases, harness.run_parallel(run, cases)):
            with self.subTest(screen=screen):
                self.assertEqual((splash["x"], splash["y"], splash["w"], splash["h"]),
                                 where + (243, 106))


class SingleInstance(unittest.TestCase):
    def test_second_copy_during_splash_ends_at_once(self):
        with Machine("shell-second-splash") as m:
            first_path, second_path = setup_file(m, "first"), setup_file(m, "second")
            recs = m.drive(["spawn", first_path], ["wait", "Tarvexsetup", "*", 20000, "$"],
                           ["spawn", second_path], ["waitproc", "$", 10000],
                           ["find", "Tarvexsetup", "*"], ["msgbox", 20000], timeout=90)
            end = close_and_exit_code(m, recs[-1])
        first, splash, second, second_exit = recs[0], recs[1], recs[2], recs[3]
        after = [r for r in recs[4:] if r["kind"] == "window"]
        # Another setup program is running: 1618.
        self.assertEqual((second_exit["pid"], second_exit["code"]), (second["pid"], 1618))
        # It ended while the first copy's splash still showed, and made no window of its own.
        self.assertEqual({w["pid"] for w in after}, {first["pid"]})
        self.assertIn(splash["hwnd"], [w["hwnd"] for w in after if w["visible"]])
        self.assertEqual(recs[-1]["pid"], first["pid"])
        self.assertEqual(end["code"], 1603)  # the first copy's damaged database

    def test_second_copy_during_failure_box_runs(self):
        with Machine("shell-second-box") as m:
            first_path, second_path = setup_file(m, "first"), setup_file(m, "second")
            box1 = m.drive(["spawn", first_path], ["msgbox", 30000, "$"], timeout=60)[-1]
            recs = m.drive(["spawn", second_path], ["wait", "Tarvexsetup", "*", 20000, "$"],
                           ["msgbox", 30000, "$"], timeout=60)
            end2 = close_and_exit_code(m, recs[-1])
            end1 = close_and_exit_code(m, box1)
        self.assertEqual(recs[1]["pid"], recs[0]["pid"])
        self.assertEqual((recs[-1]["pid"], recs[-1]["message"]), (recs[0]["pid"], DAMAGED))
        self.assertEqual((end1["code"], end2["code"]), (1603, 1603))

    def test_second_copy_during_wizard_runs(self):
        with Machine("shell-second-wizard") as m:
            first = setup_file(m, "first", payload(GOOD))
            seen = start_and_see(m, first)
            self.assertTrue(accepted(seen), seen)
            recs = m.drive(["spawn", setup_file(m, "second", payload(GOOD))],
                           ["wait", "Tarvexsetup", "*", 20000, "$"], ["next", "$", 30000],
                           timeout=60)
            self.assertEqual(recs[1]["pid"], recs[0]["pid"])
            self.assertTrue(accepted(recs[-1]), recs[-1])
            close_and_exit_code(m, recs[-1])
            close_and_exit_code(m, seen)


def resource(exe, kind, name):
    return subprocess.run(["wrestool", "-x", "--raw", "--type=%s" % kind, "--name=%d" % name, exe],
                          stdout=subprocess.PIPE, check=True, timeout=60).stdout


class Resources(unittest.TestCase):
    """What setup.exe carries, read with wrestool (no Wine needed)."""

    def test_resources(self):
        exe = os.path.join(harness.BIN, "setup.exe")
        art = os.path.join(harness.ROOT, "resources")
        # The uninstaller travels packed, and unpacks to the program exactly as built.
        packed = resource(exe, "FILE", constants.UNINSTALLER_FILE)
        uninstaller = open(os.path.join(harness.BIN, "Uninstall.exe"), "rb").read()
        self.assertLess(len(packed), len(uninstaller) * 2 // 3)
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "packed"), "wb") as f:
                f.write(packed)
            subprocess.run([os.path.join(harness.BIN, "tarvex"), "unpack", os.path.join(work, "packed"),
                            os.path.join(work, "unpacked")], check=True, timeout=60)
            self.assertEqual(open(os.path.join(work, "unpacked"), "rb").read(), uninstaller)
        bitmap = resource(exe, 2, constants.SPLASH_BITMAP)
        self.assertEqual(bitmap, open(os.path.join(art, "splash.bmp"), "rb").read()[14:])
        size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", bitmap)
        self.assertEqual((width, height, bits, compression), (243, 106, 8, 0))
        # A colour table of the colours used, at most 256, and nothing behind the pixels.
        colours = struct.unpack_from("<I", bitmap, 32)[0]
        self.assertTrue(0 < colours <= 256, colours)
        self.assertEqual(len(bitmap), 40 + 4 * colours + 244 * 106)
        group = resource(exe, 14, constants.SETUP_ICON)
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, 1))
        w, h, colours, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
        self.assertEqual((w, h, colours, bits, icon_id), (32, 32, 16, 4, 1))
        self.assertTrue(resource(exe, 5, constants.WIZARD_DIALOG))  # the wizard's template

    def test_art_is_what_its_script_draws(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(harness.ROOT, "resources", "art",
                                                          "make_art.py"), out], check=True,
                           timeout=120)
            for name in ("splash.bmp", "setup.ico"):
                with self.subTest(name=name):
                    self.assertEqual(open(os.path.join(out, name), "rb").read(),
                                     open(os.path.join(harness.ROOT, "resources", name),
                                          "rb").read())


def finish_wizard(m, wizard):
    """Goes forward through the wizard (the install included) to its finished page and
    presses Finish."""
    for _ in range(10):
        button = m.drive(["window", "0x%x" % wizard["hwnd"]], ["control", constants.CANCEL])[-1]
        if button["text"] == "Finish":
            m.drive(["window", "0x%x" % wizard["hwnd"]], ["command", constants.CANCEL])
            return
        m.drive(["window", "0x%x" % wizard["hwnd"]], ["command", constants.NEXT], ["sleep", 700])
    raise AssertionError("the wizard never reached its finished page")


class RestartPrompt(unittest.TestCase):
    def test_prompt_after_finish_with_reboot_flag(self):
        cases = [("winxp", IDNO), ("winxp", IDYES), ("win98", IDYES)]

        def run(case):
            version, answer = case
            with Machine("shell-restart", version=version) as m:
                p = m.start(m.host_path(setup_file(m, "reboot", payload(database_image(reboot=1)))))
                wizard = m.drive(["wait", "Tarvexsetup", "*", 30000], ["next", "$", 30000])[-1]
                self.assertTrue(accepted(wizard), wizard)
                finish_wizard(m, wizard)
                box = m.msgbox(timeout=30)
                # Yes asks Wine to restart, which ends the session's programs: only the
                # exit code of setup itself is looked at after that.
                m.drive(["window", "0x%x" % box["hwnd"]], ["press", answer])
                return box, p.wait(30)

        for case, result in zip(cases, harness.run_parallel(run, cases)):
            with self.subTest(version=case[0], answer=case[1]):
                box, code = result
                self.assertEqual((box["text"], box["message"]), ("Installer Information", RESTART))
                self.assertEqual((box["icon"], box["buttons"], box["owner"]),
                                 ("warning", [IDYES, IDNO], 0))
                # No: installed, restart needed (3010); Yes: the restart was started (1641).
                self.assertEqual(code, 3010 if case[1] == IDNO else 1641)


if __name__ == "__main__":
    unittest.main()

"""A setup file that tarvex has branded (examples/demo/branded.toml): the vendor's splash on
screen (compared pixel by pixel with BITMAP 1, and BITMAP 1 with the vendor's picture scaled),
the brand text in the wizard, and what wrestool reads: the icon images and the version strings.
Screenshots go to build/e2e/shots/."""

import os
import struct
import subprocess
import tempfile
import unittest

import constants
import harness
import wizard_walk as ww
from harness import Machine

DEMO = os.path.join(harness.ROOT, "examples", "demo")
MANIFEST = os.path.join(DEMO, "branded.toml")
TARVEX = os.path.join(harness.BIN, "tarvex")
TITLE = "Demo Setup"
_built = {}


def setUpModule():
    harness.require_programs("setup.exe", "e2e_driver.exe", "tarvex")


def branded_setup(name="DemoSetup.exe"):
    """The branded Demo setup file, built once into a temporary folder; returns its path."""
    if name not in _built:
        folder = tempfile.mkdtemp(prefix="tarvex-brand-")
        path = os.path.join(folder, name)
        subprocess.run([TARVEX, "build", MANIFEST, "-o", path, "--setup", os.path.join(harness.BIN, "setup.exe")],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        _built[name] = path
    return _built[name]


def resource(exe, kind, name):
    return subprocess.run(["wrestool", "-x", "--raw", "--type=%s" % kind, "--name=%d" % name, exe],
                          stdout=subprocess.PIPE, check=True, timeout=60).stdout


def bitmap_rgb(dib, x, y):
    """Colour (rrggbb) of one pixel of an 8-bit, bottom-up bitmap resource."""
    width, height = struct.unpack_from("<ii", dib, 4)
    index = dib[40 + 1024 + (height - 1 - y) * ((width + 3) & ~3) + x]
    b, g, r, _ = dib[40 + 4 * index:40 + 4 * index + 4]
    return "%02x%02x%02x" % (r, g, b)


def version_strings(data):
    """{key: text} of a VS_VERSIONINFO's string table."""
    out = {}

    def node(at, end):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        p = at + 6
        key = ""
        while struct.unpack_from("<H", data, p)[0]:
            key += chr(struct.unpack_from("<H", data, p)[0])
            p += 2
        p = (p + 2 + 3) & ~3
        if kind == 1 and value_length:
            out[key] = data[p:p + 2 * (value_length - 1)].decode("utf-16-le")
            p += 2 * value_length
        else:
            p += value_length
        p = (p + 3) & ~3
        while p < at + length:
            p = (node(p, at + length) + 3) & ~3
        return at + length

    node(0, len(data))
    return out


class Resources(unittest.TestCase):
    """What the branded setup file carries, read with wrestool (no Wine needed)."""

    def test_icon_images_version_strings_and_splash_form(self):
        exe = branded_setup()
        listing = subprocess.run(["wrestool", "-l", exe], stdout=subprocess.PIPE, text=True, check=True,
                                 timeout=60).stdout
        icons = [line for line in listing.splitlines() if "--type=3 " in line]
        ico = open(os.path.join(DEMO, "art", "demo.ico"), "rb").read()
        count = struct.unpack_from("<H", ico, 4)[0]
        self.assertEqual(len(icons), count)
        group = resource(exe, 14, constants.SETUP_ICON)
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, count))
        for i in range(count):
            size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
            self.assertEqual(resource(exe, 3, i + 1), ico[offset:offset + size])
            self.assertEqual(group[6 + 14 * i:6 + 14 * i + 12], ico[6 + 16 * i:6 + 16 * i + 12])
            self.assertEqual(struct.unpack_from("<H", group, 6 + 14 * i + 12)[0], i + 1)

        strings = version_strings(resource(exe, 16, 1))
        strings.pop("Translation", None)
        self.assertEqual(strings, {
            "ProductName": "Demo", "ProductVersion": "1.2.0", "FileVersion": "1.2.0",
            "CompanyName": "Demo Works", "FileDescription": "Demo Setup",
            "OriginalFilename": "DemoSetup.exe", "LegalCopyright": "Copyright 2024 Demo Works"})

        bitmap = resource(exe, 2, constants.SPLASH_BITMAP)
        _, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", bitmap)
        self.assertEqual((width, height, planes, bits, compression), (243, 106, 1, 8, 0))
        self.assertEqual(len(bitmap), 40 + 1024 + 244 * 106)
        # The uninstaller it carries (packed) is the one the program carries as built.
        self.assertEqual(resource(exe, "FILE", constants.UNINSTALLER_FILE),
                         resource(os.path.join(harness.BIN, "setup.exe"), "FILE", constants.UNINSTALLER_FILE))

    def test_bitmap_is_the_vendors_picture_scaled(self):
        bitmap = resource(branded_setup(), 2, constants.SPLASH_BITMAP)
        scaled = subprocess.run(["convert", os.path.join(DEMO, "art", "splash.png"), "-resize", "243x106!",
                                 "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True, timeout=60).stdout
        self.assertEqual(len(scaled), 243 * 106 * 3)
        error = 0
        for y in range(106):
            for x in range(243):
                rgb = bytes.fromhex(bitmap_rgb(bitmap, x, y))
                at = (y * 243 + x) * 3
                error += sum(abs(rgb[c] - scaled[at + c]) for c in range(3))
        self.assertLess(error / (243 * 106 * 3), 8.0, "mean error per channel")

    def test_unbranded_manifest_leaves_the_program_as_built(self):
        folder = tempfile.mkdtemp(prefix="tarvex-plain-")
        out = os.path.join(folder, "plain.exe")
        subprocess.run([TARVEX, "build", os.path.join(DEMO, "tarvex.toml"), "-o", out, "--setup",
                        os.path.join(harness.BIN, "setup.exe")], check=True, stdout=subprocess.DEVNULL, timeout=120)
        program = open(os.path.join(harness.BIN, "setup.exe"), "rb").read()
        self.assertEqual(open(out, "rb").read()[:constants.PAYLOAD_OFFSET], program)


class OnScreen(unittest.TestCase):
    def test_splash_shows_the_vendors_picture_and_the_wizard_the_brand_text(self):
        points = [(x, y) for y in (3, 30, 53, 80, 102) for x in (3, 50, 100, 121, 160, 200, 239)]
        bitmap = resource(branded_setup(), 2, constants.SPLASH_BITMAP)
        with Machine("brand") as m:
            path = "C:\\t\\DemoSetup.exe"
            os.makedirs(os.path.dirname(m.host_path(path)), exist_ok=True)
            with open(branded_setup(), "rb") as src, open(m.host_path(path), "wb") as dst:
                dst.write(src.read())
            recs = m.drive(["spawn", path], ["wait", "Tarvexsetup", "*", 20000, "$"],
                           *[["pixel", 290 + x, 220 + y] for x, y in points], timeout=90)
            m.screenshot("splash")
            pixels = [r for r in recs if r["kind"] == "pixel"]
            self.assertEqual([p["rgb"] for p in pixels], [bitmap_rgb(bitmap, x, y) for x, y in points])

            w = m.drive(["wait", ww.WIZARD_CLASS, TITLE, 40000], timeout=70)[-1]
            wiz = ww.Wizard(m, w["hwnd"], w["pid"], None)
            brand = wiz.controls()[constants.BRAND]
            self.assertEqual(brand["text"], "Demo Works")
            self.assertFalse(brand["enabled"], "drawn greyed")
            self.assertEqual(wiz.page()["page"], "welcome")
            m.screenshot("wizard")
            m.drive(["window", "0x%x" % w["hwnd"]], ["kill", "$"], ["waitproc", "$", 10000])


if __name__ == "__main__":
    unittest.main()

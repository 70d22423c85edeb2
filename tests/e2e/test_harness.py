"""The harness's own pieces that need no Wine: the driver's record format, the writers of
images and logs, the reading of the C++ headers' constants, and the probe of where Wine's
32-bit programs run."""
import io
import os
import subprocess
import tempfile
import unittest
from unittest import mock

import constants
import driver
import images
import machine
import winehost


class RecordFormat(unittest.TestCase):
    def test_records(self):
        cases = [
            ('window hwnd=0x1f pid=12 class="#32770" text="ERROR" x=-3 t=5',
             {"kind": "window", "hwnd": 31, "pid": 12, "class": "#32770", "text": "ERROR", "x": -3,
              "t": 5}),
            (r'msgbox message="a \"b\"\r\nc\\d" icon=error buttons="6,7"',
             {"kind": "msgbox", "message": 'a "b"\r\nc\\d', "icon": "error", "buttons": "6,7"}),
            ('gone t=10\r\n', {"kind": "gone", "t": 10}),
            ('child text="" id=65535', {"kind": "child", "text": "", "id": 65535}),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(driver.parse_record(line), want)


class SetupFiles(unittest.TestCase):
    def test_literal_streams(self):
        # A lone literal, and ABC.
        for data, packed in [(b"A", "41c000"), (b"ABC", "4130424300")]:
            with self.subTest(data=data):
                self.assertEqual(images.pack_literals(data).hex(), packed)
        # The ninth literal after the first needs a second tag byte, placed where its bit is
        # needed; it also carries the end marker's 110.
        self.assertEqual(images.pack_literals(b"ABCDEFGHIJ").hex(),
                         "41" "00" "4243444546474849" "60" "4a" "00")

    def test_database_image_layout(self):
        image = images.database_image(flags=b"\x01" * 10, title="T", product="P", welcome="W",
                                      licence="", destination="XC:\\D",
                                      files=[("a", b"xy")], finish="Done.", reboot=1)
        self.assertEqual(image, b"\x01" * 10 + b"T\0P\0W\0\0XC:\\D\0a\0\x02\0\0\0xy\0\0Done.\0\x01")
        self.assertEqual(images.payload(image)[:4], len(image).to_bytes(4, "little"))

    def test_shortcut_and_registry_records(self):
        image = images.database_image(
            flags=bytes(10), title="", product="", welcome="", licence="", destination="",
            files=[], shortcuts=[("G", "Grp"), ("D", "a.exe")],
            registry=[(images.HKCU, "K", "N", "v"), (images.HKLM, "L", images.DEFAULT_VALUE, "d"),
                      (images.HKCU, "E", None, "")],
            finish="", reboot=0)
        self.assertEqual(image, bytes(10) + b"\0" * 5 + b"\0" + b"GGrp\0Da.exe\0\0"
                         + b"\x01\0\0\x80K\0N\0v\0" + b"\x02\0\0\x80L\0\x01d\0"
                         + b"\x01\0\0\x80E\0\0" + b"\0\0")


class UninstallLogs(unittest.TestCase):
    def test_log_layout(self):
        cases = [
            # A group with a link, a created key's value, an opened key's default value, a key.
            (("P", "C:\\P", ["a.exe", "d\\b"], "C:\\G", ["C:\\G\\a.lnk"],
              [("C", images.HKCU, "K", "N"), ("O", images.HKLM, "L", images.DEFAULT_VALUE),
               ("C", images.HKCU, "E", None)]),
             b"P\0C:\\P\0a.exe\0d\\b\0\0C:\\G\0C:\\G\\a.lnk\0\0"
             b"C\x01\0\0\x80K\0N\0" b"O\x02\0\0\x80L\0\x01\0" b"C\x01\0\0\x80E\0\0" b"\0"),
            # No group folder, no links, no registry entries.
            (("P", "C:\\P", ["a"], "", [], []), b"P\0C:\\P\0a\0\0\0\0\0"),
        ]
        for args, want in cases:
            with self.subTest(product=args):
                self.assertEqual(images.uninstall_log(*args), want)


class HeaderConstants(unittest.TestCase):
    HEADER = "\n".join([
        "#ifndef GUARD_H",
        "#define GUARD_H",
        "#define NextButtonId 16",
        "#define OtherId 7  ",
        "constexpr uint32_t PayloadOffset = 56320;",
        "constexpr uint32_t Mask = 255u;",
        'constexpr char KeyPrefix[] = "Software\\\\Vendor\\\\";',
        'constexpr char Quoted[] = "say \\"hi\\"\\r\\n";',
    ])

    def test_defines_with_a_number(self):
        self.assertEqual(constants.defines(self.HEADER), {"NextButtonId": 16, "OtherId": 7})

    def test_constexpr_values(self):
        cases = [(constants.constexpr_number, "PayloadOffset", 56320),
                 (constants.constexpr_number, "Mask", 255),
                 (constants.constexpr_text, "KeyPrefix", "Software\\Vendor\\"),
                 (constants.constexpr_text, "Quoted", 'say "hi"\r\n')]
        for read, name, want in cases:
            with self.subTest(name=name):
                self.assertEqual(read(self.HEADER, name), want)
        with self.assertRaises(LookupError):
            constants.constexpr_number(self.HEADER, "Missing")

    def test_the_programs_headers_are_read(self):
        self.assertTrue(constants.REMOVAL_KEY_PREFIX.endswith("\\Uninstall\\"))
        self.assertNotIn("\\\\", constants.REMOVAL_KEY_PREFIX)
        self.assertEqual(constants.PAYLOAD_OFFSET % 512, 0)
        self.assertEqual(constants.UNINSTALLER_IMAGE_SIZE % 512, 0)


class WineHost(unittest.TestCase):
    def test_probe_tells_the_kernel_apart_from_an_install_fault(self):
        # The i386 loader stood in for by files the kernel treats as each case does: one it
        # cannot execute (ENOEXEC, as a kernel without 32-bit programs answers), one that
        # fails, one that works, none at all.
        with tempfile.TemporaryDirectory() as d:
            def program(name, text):
                path = os.path.join(d, name)
                with open(path, "w") as f:
                    f.write(text)
                os.chmod(path, 0o755)
                return path
            cases = [
                ("no format", program("enoexec", "\x01\x02 not a program\n"), {}, "emulated"),
                ("fails", program("fails", "#!/bin/sh\necho broken >&2\nexit 3\n"), {}, "missing"),
                ("runs", program("runs", "#!/bin/sh\nexit 0\n"), {}, "native"),
                ("runs, emulator asked for", os.path.join(d, "runs"), {winehost.FORCE: "1"},
                 "emulated"),
                ("absent", os.path.join(d, "absent"), {}, "missing"),
            ]
            for name, loader, env, want in cases:
                with self.subTest(name), mock.patch.object(winehost, "I386_LOADER", loader), \
                        mock.patch.dict(os.environ, env), \
                        mock.patch.object(winehost.shutil, "which", lambda _: "/usr/bin/wine"):
                    os.environ.pop(winehost.INSIDE, None)
                    if not env:
                        os.environ.pop(winehost.FORCE, None)
                    found = winehost.probe()
                    self.assertEqual(found.kind, want, found)
        with mock.patch.object(winehost.shutil, "which", lambda _: None):
            self.assertEqual(winehost.probe().kind, "missing")

    def test_where_wine_cannot_run_the_tier_fails_with_the_reason(self):
        cases = [
            ("no wine", winehost.Probe("missing", winehost.MISSING_WINE), (None, ""),
             "e2e: Wine cannot run here: Wine is not installed"),
            ("no emulator", winehost.Probe("emulated", "this kernel runs none natively"),
             (None, "qemu-i386 is not installed"),
             "e2e: this kernel runs no 32-bit programs and qemu-i386 is not installed: "
             "install Debian's qemu-user 10 or later"),
        ]
        for name, found, emulator, said in cases:
            with self.subTest(name), mock.patch.object(winehost, "probe", lambda: found), \
                    mock.patch.object(winehost, "emulator", lambda: emulator), \
                    mock.patch.dict(os.environ), \
                    mock.patch("sys.stdout", new_callable=io.StringIO) as out:
                os.environ.pop(winehost.INSIDE, None)
                with self.assertRaises(SystemExit) as end:
                    winehost.enter(["unused"])
                self.assertEqual(end.exception.code, 1)
                self.assertIn(said, out.getvalue())
                self.assertIn("TARVEX_E2E=skip", out.getvalue())

    def test_backports_source_takes_the_release_s_own_uris_and_keyring(self):
        script = os.path.join(machine.ROOT, "scripts", "backports-source")
        deb822 = ("Types: deb\nURIs: http://mirror.example/debian\nSuites: bookworm bookworm-updates\n"
                  "Components: main contrib\nSigned-By: /usr/share/keyrings/k.gpg\n\n"
                  "Types: deb\nURIs: http://mirror.example/debian-security\n"
                  "Suites: bookworm-security\nComponents: main\n")
        one_line = "deb [arch=amd64 signed-by=/k2.gpg] http://other.example/debian bookworm main\n"
        cases = [
            ("deb822", {"sources.list.d/debian.sources": deb822},
             "Types: deb\nURIs: http://mirror.example/debian\nSuites: bookworm-backports\n"
             "Components: main\nSigned-By: /usr/share/keyrings/k.gpg\n"),
            ("one line", {"sources.list": one_line},
             "Types: deb\nURIs: http://other.example/debian\nSuites: bookworm-backports\n"
             "Components: main\nSigned-By: /k2.gpg\n"),
            ("security only", {"sources.list.d/s.sources": deb822.split("\n\n")[1]}, None),
        ]
        for name, files, want in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as apt:
                os.makedirs(os.path.join(apt, "sources.list.d"))
                for rel, text in files.items():
                    with open(os.path.join(apt, rel), "w") as f:
                        f.write(text)
                r = subprocess.run([script, "bookworm-backports", apt], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
                self.assertEqual((r.returncode, r.stdout), (0, want) if want else (1, ""))


if __name__ == "__main__":
    unittest.main()

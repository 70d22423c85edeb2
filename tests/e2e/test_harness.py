"""The harness's own pieces that need no Wine: the driver's record format and the setup-file
helpers."""
import unittest

import harness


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
                self.assertEqual(harness.parse_record(line), want)


class SetupFiles(unittest.TestCase):
    def test_literal_streams(self):
        # The stream format's own examples: a lone literal, and ABC.
        for data, packed in [(b"A", "41c000"), (b"ABC", "4130424300")]:
            with self.subTest(data=data):
                self.assertEqual(harness.pack_literals(data).hex(), packed)
        # The ninth literal after the first needs a second tag byte, placed where its bit is
        # needed; it also carries the end marker's 110.
        self.assertEqual(harness.pack_literals(b"ABCDEFGHIJ").hex(),
                         "41" "00" "4243444546474849" "60" "4a" "00")

    def test_database_image_layout(self):
        image = harness.database_image(flags=b"\x01" * 10, title="T", product="P", welcome="W",
                                       licence="", destination="XC:\\D",
                                       files=[("a", b"xy")], finish="Done.", reboot=1)
        self.assertEqual(image, b"\x01" * 10 + b"T\0P\0W\0\0XC:\\D\0a\0\x02\0\0\0xy\0\0Done.\0\x01")
        self.assertEqual(harness.payload(image)[:4], len(image).to_bytes(4, "little"))


if __name__ == "__main__":
    unittest.main()

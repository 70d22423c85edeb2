"""The harness's own pieces that need no Wine: the driver's record format."""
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


if __name__ == "__main__":
    unittest.main()

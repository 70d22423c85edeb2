"""Talking to e2e_driver.exe, the Windows program that looks at and works the windows of the
program under test from inside the same Wine prefix. Its commands, selectors and records are
described once, in the header comment of tests/e2e/driver.cpp; this side only builds its
command line and reads its records back.

    with harness.Machine("shell-splash") as m:
        recs = m.drive(["spawn", path], ["msgbox", 20000, "$"])   # one driver run, two commands
        box = m.msgbox(timeout=20)                                # wait for a message box
        m.press(box, driver.IDOK)                                 # answer it
"""

import os
import re

import machine

DRIVER = machine.DRIVER

# Message box buttons, as `press` takes them and a msgbox record's buttons list them.
IDOK, IDCANCEL, IDRETRY, IDYES, IDNO = 1, 2, 4, 6, 7

_RECORD = re.compile(r'(\w+)=("(?:[^"\\]|\\.)*"|\S*)')
_UNESC = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


def parse_record(line):
    """One driver line -> dict: {'kind': first word, key: value, ...}. Quoted values are
    unescaped; values of the form 0x... or -?digits become ints."""
    line = line.rstrip("\r\n")
    kind, _, rest = line.partition(" ")
    rec = {"kind": kind}
    for key, raw in _RECORD.findall(rest):
        if raw.startswith('"'):
            rec[key] = re.sub(r"\\(.)", lambda m: _UNESC.get(m.group(1), m.group(1)), raw[1:-1])
        elif re.fullmatch(r"-?\d+", raw):
            rec[key] = int(raw)
        elif re.fullmatch(r"0x[0-9a-fA-F]+", raw):
            rec[key] = int(raw, 16)
        else:
            rec[key] = raw
    return rec


class DriverError(machine.HarnessError):
    def __init__(self, message, records):
        super().__init__(message)
        self.records = records


class Commands:
    """The driver's commands for a machine.Machine (harness.Machine mixes the two): each call
    is one driver run in the machine's prefix."""

    def drive(self, *commands, timeout=60):
        """Runs the driver with commands, given either as lists (["wait", "#32770", "*", 5000])
        or as one flat list with ";" between commands. Returns the records (dicts); a msgbox
        record also gets button_ids, its buttons as a list of ints. A failing command raises
        DriverError (its records attached)."""
        flat = []
        for c in commands:
            if isinstance(c, (list, tuple)):
                if flat:
                    flat.append(";")
                flat.extend(str(a) for a in c)
            else:
                flat.append(str(c))
        if not os.path.exists(DRIVER):
            raise machine.HarnessError("no driver at %s: build the Windows programs first" % DRIVER)
        n = self.serial()
        out_host = os.path.join(self.prefix, "drive_c", "e2e-driver-%d.txt" % n)
        r = self.wine(DRIVER, "-o", "C:\\e2e-driver-%d.txt" % n, *flat, timeout=timeout)
        raw = open(out_host, "rb").read() if os.path.exists(out_host) else b""
        # Windows' texts come in UTF-8; other output (paths in the code page) as bytes.
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            text = raw.decode("latin-1")
        records = [parse_record(l) for l in text.splitlines() if l.strip()]
        for rec in records:
            if rec["kind"] == "msgbox":  # "buttons" stays the text the driver printed
                rec["button_ids"] = [int(b) for b in str(rec.get("buttons", "")).split(",") if b]
        if r.rc != 0 or any(rec["kind"] == "fail" for rec in records):
            fails = [rec for rec in records if rec["kind"] == "fail"]
            raise DriverError("driver failed (rc=%s): %s" % (r.rc, fails or text[-500:]), records)
        return records

    def find_windows(self, cls="*", caption="*"):
        """Every top-level window that matches, shown or not: window records."""
        return [r for r in self.drive(["find", cls, caption]) if r["kind"] == "window"]

    def msgbox(self, timeout=20, pid=None):
        """Waits for a message box and reads it: its msgbox record, with text (the caption),
        message, icon (error, warning, question, information or none), buttons (here a list
        of ids), owner (0: none)."""
        cmd = ["msgbox", int(timeout * 1000)] + ([pid] if pid else [])
        rec = self.drive(cmd, timeout=timeout + 30)[-1]
        rec["buttons"] = rec["button_ids"]
        return rec

    def press(self, box, button):
        """Presses a button of the window a record describes (by its hwnd)."""
        return self.drive(["window", "0x%x" % box["hwnd"]], ["press", button])

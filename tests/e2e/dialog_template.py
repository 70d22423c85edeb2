"""Reads a DIALOG resource (the classic, non-extended template) out of a PE file.

Uses wrestool (icoutils) to take the raw resource out, then decodes the template:
    DLGTEMPLATE: style, exstyle (u32), cdit (u16), x, y, cx, cy (i16),
                 menu, class, title (each 0x0000, 0xFFFF + ordinal, or UTF-16 string),
                 with DS_SETFONT: point size (u16) and face name
    per control, aligned to 4 bytes: DLGITEMTEMPLATE: style, exstyle (u32), x, y, cx, cy (i16),
                 id (u16), class, title (as above), creation data size (u16) and its bytes
"""

import struct
import subprocess

DS_SETFONT = 0x40
CLASS_ATOMS = {0x80: "Button", 0x81: "Edit", 0x82: "Static", 0x83: "ListBox",
               0x84: "ScrollBar", 0x85: "ComboBox"}


class TemplateError(Exception):
    pass


def extract(pe_path, dialog_id=1, language=None):
    args = ["wrestool", "-x", "--raw", "--type=5", "--name=%d" % dialog_id]
    if language is not None:
        args.append("--language=%d" % language)
    out = subprocess.run(args + [pe_path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=60)
    if out.returncode != 0 or not out.stdout:
        raise TemplateError("no DIALOG %d in %s: %s" % (dialog_id, pe_path, out.stderr.decode()))
    return out.stdout


def languages(pe_path, dialog_id=1):
    out = subprocess.run(["wrestool", "-l", "--type=5", "--name=%d" % dialog_id, pe_path],
                         stdout=subprocess.PIPE, timeout=60, text=True).stdout
    return [int(part.split("=")[1]) for line in out.splitlines() for part in line.split()
            if part.startswith("--language=")]


class _Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise TemplateError("template ends early at %d" % self.pos)
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values if len(values) > 1 else values[0]

    def text(self):
        chars = []
        while True:
            c = self.take("<H")
            if c == 0:
                return "".join(chars)
            chars.append(chr(c))

    def sz_or_ord(self):
        first = self.take("<H")
        if first == 0:
            return ""
        if first == 0xFFFF:
            return ("ordinal", self.take("<H"))
        self.pos -= 2
        return self.text()

    def align(self):
        self.pos = (self.pos + 3) & ~3


def parse(data):
    r = _Reader(data)
    style, exstyle, count = r.take("<IIH")
    if style >> 16 == 0xFFFF:
        raise TemplateError("an extended template (DIALOGEX), not DIALOG")
    rect = r.take("<hhhh")
    dialog = {"style": style, "exstyle": exstyle, "rect": rect, "menu": r.sz_or_ord(),
              "class": r.sz_or_ord(), "caption": r.sz_or_ord(), "font": None, "controls": []}
    if style & DS_SETFONT:
        dialog["font"] = (r.take("<H"), r.text())
    for _ in range(count):
        r.align()
        cstyle, cex = r.take("<II")
        crect = r.take("<hhhh")
        cid = r.take("<H")
        cls = r.sz_or_ord()
        if isinstance(cls, tuple):
            cls = CLASS_ATOMS.get(cls[1], "#%d" % cls[1])
        title = r.sz_or_ord()
        extra = r.take("<H")
        r.pos += extra
        dialog["controls"].append({"style": cstyle, "exstyle": cex, "rect": crect,
                                   "id": cid if cid != 0xFFFF else -1, "class": cls,
                                   "text": title})
    return dialog


def read(pe_path, dialog_id=1):
    return parse(extract(pe_path, dialog_id))


if __name__ == "__main__":
    import sys
    d = read(sys.argv[1])
    print("style=%#010x exstyle=%#x rect=%s font=%s caption=%r" % (
        d["style"], d["exstyle"], d["rect"], d["font"], d["caption"]))
    for c in d["controls"]:
        print("%3d %-7s %#010x %-22s %r" % (c["id"], c["class"], c["style"], c["rect"], c["text"]))

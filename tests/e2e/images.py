"""The one writer of the bytes the end-to-end tests feed the programs and expect from them:
database images, packed payloads, setup files (setup.exe with a payload behind it), and
uninstall logs as the install run writes them.

    image = images.database_image(product="Demo", files=[("demo.exe", b"MZ")])
    path = images.setup_file(m, "demo", images.payload(image))    # C:\\t\\demo.exe in machine m
"""

import os
import zlib

import constants
import machine

# Root keys as the database and the log store them (the predefined handles' values).
HKCU, HKLM = 0x80000001, 0x80000002

# A registry record's or log entry's value name that stands for the key's default value.
DEFAULT_VALUE = object()


def z(text):
    """A string with its terminator (str in Latin-1, or bytes)."""
    return (text.encode("latin-1") if isinstance(text, str) else bytes(text)) + b"\0"


def u32(value):
    return value.to_bytes(4, "little")


# ---- database images and payloads

def support_flags(*allowed, value=1):
    """The ten OsSupportFlags: value in the bytes numbered in allowed, 0 in the others."""
    f = bytearray(10)
    for i in allowed:
        f[i] = value
    return bytes(f)


def pack_literals(data):
    """A packed stream of literals only: the first byte as it is, then a 0 bit and the byte
    for each further byte, then the end marker (bits 110 and a 0x00 byte). Control bits come
    from tag bytes, most significant bit first, each tag byte placed where its first bit is
    needed."""
    data = bytes(data)
    if not data:
        raise ValueError("a stream starts with one literal")
    out = bytearray(data[:1])
    tag = [None, 0]  # position of the current tag byte, bits left in it

    def bit(b):
        if tag[1] == 0:
            out.append(0)
            tag[0], tag[1] = len(out) - 1, 8
        tag[1] -= 1
        if b:
            out[tag[0]] |= 1 << tag[1]

    for byte in data[1:]:
        bit(0)
        out.append(byte)
    for b in (1, 1, 0):
        bit(b)
    out.append(0)
    return bytes(out)


def payload(image, unpacked_size=None):
    """UnpackedSize (u32, little-endian) and the packed stream of the image."""
    size = len(image) if unpacked_size is None else unpacked_size
    return u32(size) + pack_literals(image)


def image_check(image):
    """The check that the tool writes behind the packed stream: the marker and the image's
    CRC-32 (zlib's), u32 little-endian."""
    return b"TxCk" + u32(zlib.crc32(bytes(image)) & 0xFFFFFFFF)


def registry_records(records):
    """The database's registry records, from (root, key, name, data) tuples: name None for a
    record that only opens or creates the key (its data unused), DEFAULT_VALUE for the key's
    default value, else the value's name."""
    out = b""
    for root, key, name, data in records:
        out += u32(root) + z(key)
        if name is None:
            out += b"\0"
        elif name is DEFAULT_VALUE:
            out += b"\x01" + z(data)
        else:
            out += z(name) + z(data)
    return out


def database_image(flags=support_flags(0), title="Tarvex Test Setup", product="Tarvex Test",
                   welcome="Welcome to the test.", licence="", destination="XC:\\TarvexTest",
                   files=(("readme.txt", b"Hello"),), shortcuts=(), registry=(),
                   finish="Done.", reboot=0, run=""):
    """A database image: the ten OsSupportFlags (by default every system allowed), the header
    strings, the file records, the shortcut records ((kind letter, text) pairs) and their end
    byte, the registry records (as registry_records takes them), FinishText, RebootFlag and, when given, the run target behind it."""
    assert len(flags) == 10
    image = bytearray(flags)
    for s in (title, product, welcome, licence, destination):
        image += z(s)
    for path, data in files:
        image += z(path) + u32(len(data)) + bytes(data)
    image += b"\0"
    for kind, text in shortcuts:
        image += z(kind + text)
    image += b"\0" + registry_records(registry) + z(finish) + bytes([reboot])
    if run:
        image += z(run)
    return bytes(image)


def product_image(product, destination, files, shortcuts, registry, finish="Done."):
    """The install probe's kind of product: every system allowed, no licence, destination a
    full path (DestinationSpec X), title "PRODUCT Setup"."""
    return database_image(title=product + " Setup", product=product, welcome="Welcome.",
                          destination="X" + destination, files=files, shortcuts=shortcuts,
                          registry=registry, finish=finish)


# ---- files in a machine

def make_setup_file(path, payload_bytes=b""):
    """setup.exe (exactly PayloadOffset bytes) followed by a payload, written to path."""
    program = os.path.join(machine.BIN, "setup.exe")
    data = open(program, "rb").read()
    if len(data) != constants.PAYLOAD_OFFSET:
        raise machine.HarnessError("%s is %d bytes, not PayloadOffset %d"
                                   % (program, len(data), constants.PAYLOAD_OFFSET))
    with open(path, "wb") as f:
        f.write(data + bytes(payload_bytes))
    return path


def setup_file(m, name, payload_bytes=b""):
    """A setup file C:\\t\\NAME.exe in machine m; returns its Windows path."""
    path = "C:\\t\\%s.exe" % name
    os.makedirs(os.path.dirname(m.host_path(path)), exist_ok=True)
    make_setup_file(m.host_path(path), payload_bytes)
    return path


def image_file(m, name, image):
    """A decoded database image as C:\\NAME.img in machine m (for the install probe); returns
    its Windows path."""
    path = "C:\\%s.img" % name
    with open(m.host_path(path), "wb") as f:
        f.write(image)
    return path


# ---- uninstall logs

def uninstall_log(product, folder, files, group, links, registry):
    """An uninstall log: ProductName, the install folder, the installed files (relative to
    it), the program group's folder ("" for none), the links, and the registry entries as
    (disposition "C" or "O", root, key, name) with name None for the key alone and
    DEFAULT_VALUE for its default value."""
    out = z(product) + z(folder) + b"".join(z(f) for f in files) + b"\0"
    out += z(group) + b"".join(z(link) for link in links) + b"\0"
    return out + log_registry_entries(registry) + b"\0"


def log_registry_entries(registry):
    """A log's registry entries, without the section's end byte, from (disposition "C" or "O",
    root, key, name) tuples as uninstall_log takes them."""
    out = b""
    for disposition, root, key, name in registry:
        out += disposition.encode("latin-1") + u32(root) + z(key)
        if name is None:
            out += b"\0"
        elif name is DEFAULT_VALUE:
            out += b"\x01\0"
        else:
            out += z(name)
    return out

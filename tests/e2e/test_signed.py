"""A setup file that tarvex built and osslsigncode then signed with Authenticode (a throwaway
self-signed certificate made with openssl). Signing pads the file to 8 bytes and appends the
certificate table behind the payload, so the payload stays where the setup program looks for it
and the signature covers it: the signed file verifies, installs silently under Wine and reads in
tarvex inspect and extract; one byte flipped in its packed stream breaks the signature and ends
in the damaged-database box (or exit code 1603 when silent), with nothing installed."""

import json
import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest

import constants
import harness
from harness import IDOK, Machine

TARVEX = os.path.join(harness.BIN, "tarvex")
SIGNING_TOOLS = ("osslsigncode", "openssl")
MISSING_TOOLS = [t for t in SIGNING_TOOLS if shutil.which(t) is None]
# The product's files: random bytes do not compress, so the packer writes them as literals,
# which lets the damaged file flip one byte of the image rather than of the stream's structure.
FILES = {
    "app.exe": b"MZ signed app",
    "data.bin": random.Random(2).randbytes(4096),
    "doc\\readme.txt": b"Read me.\r\n",
}
# Two setup files of that product: the plain program, whose payload begins at PayloadOffset,
# and one with a vendor's icon, whose resources push the payload behind the program's new end.
PRODUCTS = {
    "plain": "",
    "branded": """version = "1.0.0"

[brand]
icon = '%s'
""" % os.path.join(harness.ROOT, "examples", "demo", "art", "demo.ico"),
}
MANIFEST = """title = "{name} Setup"
product = "{name}"
welcome = "This will install {name}."
finish = "{name} is ready."
systems = "any"
{extra}
[destination]
path = '{folder}'

[[files]]
source = "app.exe"

[[files]]
source = "data.bin"

[[files]]
tree = "doc"
into = "doc"
"""
WAIT_MS = 60000
_work = {}


def product_name(kind):
    return kind.capitalize()


def folder(kind):
    return "C:\\" + product_name(kind)


def path(kind, state):
    """The product's setup file: state is unsigned, signed or damaged (signed, then one byte of
    its packed stream flipped)."""
    return os.path.join(_work["folder"], "%s-%s.exe" % (kind, state))


def run(*args, **kw):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                          **kw)


def setUpModule():
    if MISSING_TOOLS:
        raise unittest.SkipTest("cannot sign: %s not installed (scripts/install-deps installs it)"
                                % " and ".join(MISSING_TOOLS))
    harness.require_programs("setup.exe", "e2e_driver.exe", "tarvex")
    work = _work["folder"] = tempfile.mkdtemp(prefix="tarvex-signed-")
    for name, data in FILES.items():
        host = os.path.join(work, "product", *name.split("\\"))
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "wb") as f:
            f.write(data)
    key = os.path.join(work, "key.pem")
    cert = _work["cert"] = os.path.join(work, "cert.pem")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
        "-days", "2", "-subj", "/CN=Tarvex Test Signer", "-addext", "extendedKeyUsage=codeSigning",
        check=True)
    for kind, extra in PRODUCTS.items():
        manifest = os.path.join(work, "product", kind + ".toml")
        with open(manifest, "w") as f:
            f.write(MANIFEST.format(name=product_name(kind), folder=folder(kind), extra=extra))
        run(TARVEX, "build", manifest, "-o", path(kind, "unsigned"), "--setup",
            os.path.join(harness.BIN, "setup.exe"), check=True)
        run("osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256",
            "-n", product_name(kind) + " Setup", "-in", path(kind, "unsigned"),
            "-out", path(kind, "signed"), check=True)
        data = bytearray(read(path(kind, "signed")))
        data[literal_in_payload(data, read(path(kind, "unsigned")))] ^= 0x20
        with open(path(kind, "damaged"), "wb") as f:
            f.write(data)


def tearDownModule():
    if "folder" in _work:
        shutil.rmtree(_work["folder"], ignore_errors=True)


def read(host):
    with open(host, "rb") as f:
        return f.read()


def payload_offset(data):
    """Where the setup program reads its payload: the u32 behind its offset record's mark."""
    mark = constants.PAYLOAD_OFFSET_MARK.encode() + b"\0"
    return struct.unpack_from("<I", data, data.index(mark) + len(mark))[0]


def literal_in_payload(signed, unsigned):
    """Offset of a byte of data.bin that the packed stream holds as it is: four bytes of the
    file found exactly once in the payload, in the part of the file that signing left alone."""
    data, start = FILES["data.bin"], payload_offset(unsigned)
    for i in range(len(data) // 2, len(data) - 4):
        window = data[i:i + 4]
        if unsigned.count(window, start) == 1:
            at = unsigned.index(window, start) + 1
            assert signed[at] == unsigned[at]
            return at
    raise AssertionError("no byte of data.bin is stored as it is")


def certificate_table(data):
    """File offset and size of the certificate table that the PE's security directory names."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    # The optional header's data directories start 96 bytes in (PE32); the security one is the
    # fifth.
    return struct.unpack_from("<II", data, pe + 24 + 96 + 4 * 8)


class Signature(unittest.TestCase):
    def test_signature_sits_behind_the_payload_and_covers_it(self):
        for kind in PRODUCTS:
            with self.subTest(product=kind):
                unsigned, signed = read(path(kind, "unsigned")), read(path(kind, "signed"))
                offset = payload_offset(signed)
                self.assertEqual(offset == constants.PAYLOAD_OFFSET, kind == "plain", offset)
                at, size = certificate_table(signed)
                self.assertGreaterEqual(at, len(unsigned))
                self.assertEqual(at + size, len(signed))
                # Signing changes the headers' checksum and security directory, nothing behind
                # them: the program's end and the payload are as built.
                self.assertEqual(signed[offset:len(unsigned)], unsigned[offset:])
                for state, verifies in (("signed", True), ("damaged", False)):
                    r = run("osslsigncode", "verify", "-in", path(kind, state),
                            "-CAfile", _work["cert"])
                    self.assertEqual(r.returncode == 0, verifies,
                                     (state, r.stdout.decode(errors="replace")))


class Tool(unittest.TestCase):
    def test_inspect_and_extract_read_the_signed_file(self):
        for kind in PRODUCTS:
            with self.subTest(product=kind):
                def inspect(state, *extra):
                    r = run(TARVEX, "inspect", *extra, path(kind, state))
                    self.assertEqual((r.returncode, r.stderr), (0, b""), state)
                    return r.stdout.decode()

                # The same database; only the first line's file and payload sizes differ, and
                # the signature's line, which says the signature covers the payload.
                signed, unsigned = inspect("signed").splitlines(), inspect("unsigned").splitlines()
                signature = [line for line in signed if line.startswith("Signature:")]
                self.assertEqual(len(signature), 1, signed)
                self.assertRegex(signature[0], r"^Signature: +Authenticode, \d+ bytes at byte \d+; "
                                               r"it covers the payload$")
                self.assertIn("Signature:       none", unsigned)
                self.assertEqual([line for line in signed[1:] if line not in signature],
                                 [line for line in unsigned[1:] if not line.startswith("Signature:")])
                data = json.loads(inspect("signed", "--json"))
                self.assertEqual((data["signature"]["kind"], data["signature"]["sound"],
                                  data["signature"]["covers_payload"]), ("authenticode", True, True))
                self.assertIn('"product_name": "%s"' % product_name(kind),
                              inspect("signed", "--json"))

                out = os.path.join(_work["folder"], kind + "-extracted")
                r = run(TARVEX, "extract", path(kind, "signed"), out)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                for name, data in FILES.items():
                    self.assertEqual(read(os.path.join(out, *name.split("\\"))), data, name)

    def test_damaged_signed_file_is_refused(self):
        out = os.path.join(_work["folder"], "damaged-extracted")
        for kind in PRODUCTS:
            for command in (["inspect"], ["extract", out]):
                with self.subTest(product=kind, command=command[0]):
                    r = run(TARVEX, command[0], path(kind, "damaged"), *command[1:])
                    self.assertNotEqual(r.returncode, 0)
                    # The flipped byte still decodes: the image check behind the stream tells.
                    self.assertIn(b"damaged", r.stderr)
                    self.assertIn(b"check", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(out, "app.exe")))


def copy_in(m, kind, state):
    """The setup file as C:\\t\\KIND-STATE.exe in machine m; returns its Windows path."""
    windows = "C:\\t\\%s-%s.exe" % (kind, state)
    os.makedirs(os.path.dirname(m.host_path(windows)), exist_ok=True)
    shutil.copyfile(path(kind, state), m.host_path(windows))
    return windows


def silent_run(m, windows):
    """Exit code of `PATH /S`, and the splash, wizard or box windows seen meanwhile."""
    recs = m.drive(["spawn", windows, "/S"], ["sleep", 300], ["find", "Tarvexsetup", "*"],
                   ["find", "#32770", "*"], ["waitproc", "$", WAIT_MS], timeout=120)
    return recs[-1]["code"], [r for r in recs if r["kind"] == "window"]


class Install(unittest.TestCase):
    def test_signed_file_installs_and_damaged_one_installs_nothing(self):
        def install(kind):
            with Machine("signed-" + kind) as m:
                damaged = copy_in(m, kind, "damaged")
                box = m.drive(["spawn", damaged], ["next", "$", 30000], timeout=60)[-1]
                end = None
                if box["kind"] == "msgbox":
                    end = m.drive(["window", "0x%x" % box["hwnd"]], ["press", IDOK],
                                  ["next", "$", 20000])[-1]
                silent_damaged = silent_run(m, damaged)
                left = m.find_host_path(folder(kind))
                silent = silent_run(m, copy_in(m, kind, "signed"))
                files = {}
                for name in list(FILES) + [constants.UNINSTALLER_FILE_NAME]:
                    host = m.find_host_path(folder(kind) + "\\" + name)
                    files[name] = read(host) if host else None
                entry = m.reg_query(constants.removal_key(product_name(kind)), "DisplayName")
                return box, end, silent_damaged, left, silent, files, entry

        for kind, (box, end, silent_damaged, left, silent, files, entry) in \
                zip(PRODUCTS, harness.run_parallel(install, list(PRODUCTS))):
            with self.subTest(product=kind):
                self.assertEqual((box["kind"], box.get("message")),
                                 ("msgbox", constants.DATABASE_DAMAGED_TEXT), box)
                self.assertEqual((end["kind"], end["code"]), ("exit", 1603), end)
                self.assertEqual(silent_damaged, (1603, []))
                self.assertIsNone(left)
                self.assertEqual(silent, (0, []))
                for name, data in FILES.items():
                    self.assertEqual(files[name], data, name)
                self.assertIsNotNone(files[constants.UNINSTALLER_FILE_NAME])
                self.assertEqual(entry, product_name(kind))


if __name__ == "__main__":
    unittest.main()

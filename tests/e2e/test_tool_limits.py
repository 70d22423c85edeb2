"""The packaging tool at its limits, as the user runs it (build/bin/tarvex, no sanitizer): a
product just over the size that setup.exe loads is refused before anything is packed, and a
build that runs out of memory (under a lowered address-space limit) says so and exits with 1
instead of aborting. Neither writes a setup file."""
import os
import resource
import shutil
import subprocess
import tempfile
import unittest

import harness

TARVEX = os.path.join(harness.BIN, "tarvex")
SETUP = os.path.join(harness.BIN, "setup.exe")
MIB = 1 << 20


def setUpModule():
    harness.require_programs("tarvex", "setup.exe")


def product_limit():
    """limits::ProductSize, as the tool's own message for a sparse file states it."""
    with open(os.path.join(harness.ROOT, "tools", "tarvex", "limits.h")) as f:
        for line in f:
            if line.startswith("constexpr uint64_t ProductSize = uint64_t("):
                return int(line.split("(")[1].split(")")[0]) << 20
    raise AssertionError("no ProductSize in limits.h")


class ToolLimits(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvex-limits-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def product(self, size):
        """A manifest of one sparse file of `size` zero bytes."""
        with open(os.path.join(self.dir, "big.bin"), "wb") as f:
            f.truncate(size)
        manifest = os.path.join(self.dir, "big.toml")
        with open(manifest, "w") as f:
            f.write('product = "P"\nwelcome = "W"\nfinish = "Done"\n'
                    "[destination]\npath = 'C:\\P'\n[[files]]\nsource = 'big.bin'\n")
        return manifest

    def build(self, manifest, limit_as=None):
        def lower():
            if limit_as:
                resource.setrlimit(resource.RLIMIT_AS, (limit_as, limit_as))
        out = os.path.join(self.dir, "out.exe")
        env = dict(os.environ)
        env.pop("TARVEX_MEASURE_LOAD_LIMIT", None)
        p = subprocess.run([TARVEX, "build", manifest, "-o", out, "--setup", SETUP],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=lower,
                           timeout=120, env=env)
        return p.returncode, p.stderr.decode("utf-8", "replace"), os.path.exists(out)

    def test_a_product_just_over_the_limit_is_refused(self):
        limit = product_limit()
        rc, err, written = self.build(self.product(limit + 1))
        self.assertEqual(rc, 1, err)
        self.assertIn("the product is too large: its files alone are %d bytes, and setup.exe "
                      "loads products of at most %d bytes" % (limit + 1, limit), err)
        self.assertFalse(written)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.bin", "big.toml"])

    def test_running_out_of_memory_is_a_message_and_exit_1(self):
        # 300 MiB of product in 256 MiB of address space.
        rc, err, written = self.build(self.product(300 * MIB), limit_as=256 * MIB)
        self.assertEqual(rc, 1, err)
        self.assertIn("tarvex: out of memory", err)
        self.assertIn("no setup file was written", err)
        self.assertFalse(written)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.bin", "big.toml"])


if __name__ == "__main__":
    unittest.main()

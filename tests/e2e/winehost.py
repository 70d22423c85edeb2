"""Where Wine's 32-bit programs run on this machine (python3 standard library only).

Wine runs the Windows programs in i386 Linux processes. Most kernels run those natively; some
run no 32-bit code at all (their 32-bit emulation is off). There every i386 program goes
through Debian's static qemu-i386 instead: the caller's whole run (the test runner, the demo)
is started again inside a private user and mount namespace in which binfmt_misc sends i386
programs to the emulator. Nothing outside that namespace changes, and nothing is left behind.

    python3 tests/e2e/winehost.py probe      # prints native|emulated|missing: REASON
                                              # exit 0 native, 1 missing, 3 emulator needed
    python3 tests/e2e/winehost.py emulator   # exit 0 when a usable qemu-i386 is installed

    status = winehost.enter(sys.argv)         # at the top of a program that starts Wine:
                                              # returns here, natively or inside the namespace

TARVEX_E2E_EMULATE=1 sends i386 programs through the emulator even where the kernel runs them
(to try the emulated tier on any machine).
"""

import errno
import os
import re
import shutil
import subprocess
import sys

# The i386 loader that libc6:i386 (a dependency of wine32:i386) installs.
I386_LOADER = "/lib/ld-linux.so.2"
# The emulator: Debian's qemu-user of release 10 or later (bookworm's own 7.2 takes about a
# minute to start each Wine process and then crashes it).
EMULATOR = "qemu-i386"
EMULATOR_RELEASE = 10
# Set inside the namespace to the emulator's version, so that a run started again knows it is
# there already.
INSIDE = "TARVEX_I386_EMULATOR"
FORCE = "TARVEX_E2E_EMULATE"

# binfmt_misc's entry for i386 ELF programs (executables and shared objects), the magic and mask
# of the ELF header's class, data, version and machine fields. F: the emulator is opened when
# the entry is made, so that it is found from any mount namespace and chroot.
_ELF_I386_MAGIC = r"\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00"
_ELF_I386_MASK = r"\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"

MISSING_WINE = ("Wine is not installed: the Wine tier needs Debian's wine and wine32:i386 "
                "(scripts/install-deps installs them)")


class Probe:
    """What the probe found: kind is 'native', 'emulated' (the kernel runs no 32-bit programs,
    or TARVEX_E2E_EMULATE=1 asks for the emulator) or 'missing' (an install fault); reason says
    why in words."""

    def __init__(self, kind, reason):
        self.kind, self.reason = kind, reason

    def __repr__(self):
        return "Probe(%r, %r)" % (self.kind, self.reason)


def probe():
    """Can this machine run i386 programs natively? Tells a kernel that runs no 32-bit programs
    (the i386 loader fails with ENOEXEC) apart from Wine missing or broken."""
    if not shutil.which("wine"):
        return Probe("missing", MISSING_WINE)
    if not os.path.exists(I386_LOADER):
        return Probe("missing", "%s is missing: Wine's 32-bit programs need Debian's libc6:i386 "
                                "(wine32:i386 brings it; scripts/install-deps)" % I386_LOADER)
    if os.environ.get(INSIDE):
        return Probe("emulated", "this run is inside the emulator's namespace")
    try:
        r = subprocess.run([I386_LOADER, "--version"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=60)
    except OSError as e:
        if e.errno == errno.ENOEXEC:
            return Probe("emulated", "this kernel runs none natively")
        return Probe("missing", "%s cannot be started: %s" % (I386_LOADER, e.strerror))
    except subprocess.TimeoutExpired:
        return Probe("missing", "%s --version did not answer within 60 s" % I386_LOADER)
    if r.returncode != 0:
        return Probe("missing", "%s --version failed (%d): %s" %
                     (I386_LOADER, r.returncode, r.stderr.decode(errors="replace").strip()[-300:]))
    if os.environ.get(FORCE) == "1":
        return Probe("emulated", "%s=1 asks for it" % FORCE)
    return Probe("native", "this kernel runs 32-bit programs")


def emulator():
    """(path, version) of a usable qemu-i386, or (None, why not)."""
    path = shutil.which(EMULATOR)
    if not path:
        return None, "%s is not installed" % EMULATOR
    try:
        out = subprocess.run([path, "--version"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=30, text=True).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, "%s --version failed: %s" % (path, e)
    m = re.search(r"version (\d+)\.(\d+)(?:\.(\d+))?", out)
    if not m:
        return None, "%s --version printed no version" % path
    version = ".".join(g for g in m.groups() if g is not None)
    if int(m.group(1)) < EMULATOR_RELEASE:
        return None, "%s is release %s; Wine needs release %d or later" % (path, version,
                                                                           EMULATOR_RELEASE)
    return path, version


def emulator_hint():
    codename = _os_release().get("VERSION_CODENAME", "")
    where = " from %s-backports" % codename if codename == "bookworm" else ""
    return ("Debian's qemu-user %d or later%s (scripts/install-deps installs it where it is "
            "needed)" % (EMULATOR_RELEASE, where))


def _os_release():
    values = {}
    try:
        for line in open("/etc/os-release"):
            k, _, v = line.strip().partition("=")
            values[k] = v.strip('"')
    except OSError:
        pass
    return values


def enter(argv, prog="e2e"):
    """For a program that starts Wine: returns the probe when i386 programs run here as they
    are (natively, or this process is already inside the emulator's namespace). Where they need
    the emulator, says so in one line and runs argv again inside a private namespace in which
    binfmt_misc sends them to qemu-i386; this process then ends with that run's exit code.
    Where Wine cannot run, says why and ends with exit code 1."""
    found = probe()
    if found.kind == "missing":
        print("%s: Wine cannot run here: %s (TARVEX_E2E=skip skips the Wine tier)" %
              (prog, found.reason), flush=True)
        sys.exit(1)
    if found.kind == "native" or os.environ.get(INSIDE):
        return found
    path, version = emulator()
    if path is None:
        print("%s: this kernel runs no 32-bit programs and %s: install %s "
              "(TARVEX_E2E=skip skips the Wine tier)" % (prog, version, emulator_hint()),
              flush=True)
        sys.exit(1)
    print("32-bit programs run through qemu-i386 %s: %s" % (version, found.reason), flush=True)
    entry = ":tarvex-i386:M::%s:%s:%s:F" % (_ELF_I386_MAGIC, _ELF_I386_MASK, path)
    script = ('mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || exit 125\n'
              'printf "%s" "$0" > /proc/sys/fs/binfmt_misc/register || exit 125\n'
              'exec "$@"\n')
    env = dict(os.environ)
    env[INSIDE] = version
    try:
        r = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script,
                            entry, sys.executable] + list(argv), env=env)
    except OSError as e:
        print("%s: cannot make the emulator's namespace (unshare): %s" % (prog, e), flush=True)
        sys.exit(1)
    if r.returncode == 125:
        print("%s: the namespace for the emulator could not be set up (unshare, binfmt_misc): "
              "this kernel must allow user namespaces and binfmt_misc inside them" % prog,
              flush=True)
    sys.exit(r.returncode)


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("probe", "emulator"):
        print("usage: winehost.py probe | emulator", file=sys.stderr)
        return 2
    if sys.argv[1] == "emulator":
        path, version = emulator()
        print("qemu-i386 %s at %s" % (version, path) if path else version)
        return 0 if path else 1
    found = probe()
    if found.kind == "missing":
        print("missing: %s" % found.reason)
        return 1
    print("%s: %s" % (found.kind, found.reason))
    return 3 if found.kind == "emulated" else 0


if __name__ == "__main__":
    sys.exit(main())

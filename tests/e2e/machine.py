"""Windows machines under Wine for the end-to-end tests (python3 standard library only).

A Machine is one fresh Windows machine: a Wine prefix of its own under build/e2e/prefixes/,
its own HOME, its own Xvfb display, the Windows version it reports, and a persistent
wineserver that only this machine's prefix uses. It starts Windows programs, maps paths
between the host and the machine, reads the registry and takes screenshots. Looking at and
working the windows of a program is the driver's job (driver.py); harness.Machine is a
Machine with the driver's commands.

Prefixes are copies of one base prefix that is made once with `wineboot -i` (about 10 s) and
reused while the installed Wine stays the same. A copy takes well under a second: the big,
never-written trees (the system DLLs, fonts) are hard links into the base, everything else
(registry files, user folders, Program Files) is copied. The user shell folders (Desktop,
Documents, ...) are real folders inside the prefix, not links to a home folder, so nothing a
program under test writes can land outside build/.
"""

import contextlib
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import winehost

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "build")
BIN = os.path.join(BUILD, "bin")
E2E = os.path.join(BUILD, "e2e")
PREFIXES = os.path.join(E2E, "prefixes")
SHOTS = os.path.join(E2E, "shots")
BASE = os.path.join(E2E, "base")
# The 64-bit Windows machines' own base prefix (a 32-bit program there runs under WOW64).
BASE64 = os.path.join(E2E, "base-win64")
ARCHES = ("win32", "win64")
DRIVER = os.path.join(BIN, "e2e_driver.exe")

# What `wine reg add HKCU\Software\Wine /v Version` accepts, with what GetVersionExA then reports.
VERSIONS = {
    "win95": (4, 0, 1), "win98": (4, 10, 1), "winme": (4, 90, 1),
    "nt351": (3, 51, 2), "nt40": (4, 0, 2), "win2k": (5, 0, 2), "winxp": (5, 1, 2),
    "win2003": (5, 2, 2), "vista": (6, 0, 2), "win7": (6, 1, 2),
}

# Trees of the base prefix that no program writes into: hard-linked into every copy.
_SHARED_TREES = ("drive_c/windows/system32", "drive_c/windows/syswow64", "drive_c/windows/Fonts",
                 "drive_c/windows/winsxs", "drive_c/windows/globalization", "drive_c/windows/resources")
_USER_LINKS = ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos", "Templates")


# Bumped whenever ensure_base changes what it makes, so that an older base is made again.
_BASE_RECIPE = "4"


class HarnessError(Exception):
    pass


# What a program that does nothing takes from `wine` to its end in a ready prefix on a machine
# that runs 32-bit programs natively (seen: 0.12 to 0.17 s). Under an emulator it takes several
# times as long; time_factor says how many.
NATIVE_START = 0.2
TIME_FACTOR = "TARVEX_E2E_TIME_FACTOR"
_time_factor = None


def time_factor():
    """How many times slower than natively a program starts on this machine, at least 1.
    Bounds on real time that include starting a program, and the harness's timeouts, are
    scaled by it. Measured once a run: scripts/run-e2e measures it and hands it on to each test
    file's process in TARVEX_E2E_TIME_FACTOR; a test file run on its own measures it itself."""
    global _time_factor
    if _time_factor is None:
        given = os.environ.get(TIME_FACTOR)
        _time_factor = float(given) if given else measure_start_cost()[0]
        # The driver scales its own limits by it (machines made from now on hand it on).
        os.environ[TIME_FACTOR] = "%.2f" % _time_factor
    return _time_factor


def measure_start_cost():
    """(factor, seconds): the median time of three starts of the driver doing nothing, in a
    machine of its own after one start to warm it, against NATIVE_START."""
    with Machine("start-cost") as m:
        times = []
        for i in range(4):
            t = time.monotonic()
            p = m._start_wine([DRIVER, "sleep", "0"], m.serial())
            p.wait_unscaled(300)
            if i:
                times.append(time.monotonic() - t)
    seconds = sorted(times)[1]
    return max(1.0, seconds / NATIVE_START), seconds


def _wine_version():
    out = subprocess.run(["wine", "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         timeout=30, text=True).stdout.strip()
    return out or "unknown"


def _base_env(prefix, home, arch="win32"):
    env = dict(os.environ)
    for k in ("WINEARCH", "WINESERVER", "WINELOADER", "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"):
        env.pop(k, None)
    # With wine64 installed beside wine32 a new prefix is 64-bit unless told otherwise; the
    # programs under test are 32-bit, and so is every prefix made here but the 64-bit
    # machines' (win64), where they run under WOW64.
    env.update(WINEPREFIX=prefix, HOME=home, WINEDEBUG="-all", WINEARCH=arch,
               WINEDLLOVERRIDES="winemenubuilder.exe=d", LC_ALL="C.UTF-8",
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    return env


def _run_quiet(args, env, timeout, cwd=None):
    """Runs a host command with its output in a temporary file (never a pipe: Wine's helper
    processes inherit the output and may outlive the command). Returns (rc, output)."""
    with tempfile.TemporaryFile() as out:
        p = subprocess.Popen(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                             stderr=subprocess.STDOUT, start_new_session=True)
        try:
            rc = p.wait(timeout)
        except subprocess.TimeoutExpired:
            _kill_group(p)
            raise HarnessError("timed out after %ss: %s" % (timeout, " ".join(args)))
        out.seek(0)
        return rc, out.read().decode("utf-8", "replace")


def _kill_group(p):
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(p.pid, signal.SIGKILL)
    with contextlib.suppress(Exception):
        p.wait(10)


_host_checked = False


def _require_host():
    """Wine's 32-bit programs can run in this process: natively, or inside the emulator's
    namespace that winehost.enter made for the program that runs the machines."""
    global _host_checked
    if _host_checked:
        return
    found = winehost.probe()
    if found.kind == "missing":
        raise HarnessError("Wine cannot run here: %s" % found.reason)
    if found.kind == "emulated" and not os.environ.get(winehost.INSIDE):
        raise HarnessError("32-bit programs need qemu-i386 here (%s): start the program that "
                           "runs the machines through winehost.enter" % found.reason)
    _host_checked = True


def ensure_base(arch="win32"):
    """Makes the base prefix of a machine kind (win32 or win64) once (under a file lock:
    several test processes start at once)."""
    os.makedirs(E2E, exist_ok=True)
    base = BASE64 if arch == "win64" else BASE
    stamp = os.path.join(base, ".tarvex-base")
    want = _wine_version() + " " + _BASE_RECIPE
    with open(base + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(stamp) and open(stamp).read() == want:
            return base
        shutil.rmtree(base, ignore_errors=True)
        home = base + "-home"
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        env = _base_env(base, home, arch)
        rc, out = _run_quiet(["wineboot", "-i"], env, 240)
        _run_quiet(["wineserver", "-w"], env, 120)
        if rc != 0 or not os.path.isdir(os.path.join(base, "drive_c", "windows")):
            raise HarnessError("wineboot -i failed (%s): %s" % (rc, out[-2000:]))
        # User shell folders become real folders of the prefix instead of links to HOME.
        users = os.path.join(base, "drive_c", "users")
        for user in os.listdir(users):
            for name in _USER_LINKS:
                p = os.path.join(users, user, name)
                if os.path.islink(p):
                    os.unlink(p)
                    os.makedirs(p)
        # A crash shows no dialog that would wait for a click.
        _edit_user_reg(base, "Software\\\\Wine\\\\WineDbg", "ShowCrashDialog", "dword:00000000")
        # No window manager runs on Xvfb: with windows handed to one, Wine waits two seconds
        # for each shown window's withdrawal when it is destroyed.
        _edit_user_reg(base, "Software\\\\Wine\\\\X11 Driver", "Managed", '"N"')
        # CJK text draws in glyphs, not boxes.
        _link_cjk_font(base)
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(base, "wineserver"))
        with open(stamp, "w") as f:
            f.write(want)
    return base


def _edit_user_reg(prefix, key, name, value):
    """Sets one value in user.reg while no wineserver runs for the prefix. key uses the
    file's own escaping (\\\\ between the parts); value is in the file's syntax (dword:..., "..")."""
    path = os.path.join(prefix, "user.reg")
    text = open(path, encoding="utf-8", errors="surrogateescape").read()
    head = "[%s]" % key
    entry = '"%s"=%s\n' % (name, value)
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.lower().startswith(head.lower()):
            j = i + 1
            while j < len(lines) and lines[j].startswith("#"):
                j += 1
            lines.insert(j, entry.rstrip("\n"))
            break
    else:
        lines.append("")
        lines.append("%s %d" % (head, int(time.time())))
        lines.append(entry.rstrip("\n"))
    open(path, "w", encoding="utf-8", errors="surrogateescape").write("\n".join(lines))


# The faces Wine draws the programs' texts in here, where it has neither Tahoma (what "MS Shell
# Dlg" stands for) nor Arial (the titles' font): both fall back to DejaVu Sans. Each is linked
# first to the host's CJK font (fonts-wqy-microhei), so that a character the face lacks is drawn
# from it, as Windows' CJK editions link Tahoma to MS UI Gothic or SimSun (font linking,
# HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink). A missing face
# is not linked: Wine would take the linked font in its place, with other metrics.
CJK_LINK = "WQY-MICROHEI.TTC,WenQuanYi Micro Hei"
CJK_LINKED_FACES = ("DejaVu Sans", "DejaVu Sans Bold")


def _link_cjk_font(prefix):
    """Puts CJK_LINK first in the SystemLink list of each of CJK_LINKED_FACES in system.reg
    (a list of its own where Wine wrote none), while no wineserver runs for the prefix."""
    path = os.path.join(prefix, "system.reg")
    text = open(path, encoding="utf-8", errors="surrogateescape").read()
    head = "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\FontLink\\\\SystemLink]"
    lines = text.split("\n")
    at = next((i for i, line in enumerate(lines) if line.startswith(head)), None)
    if at is None:
        raise HarnessError("the prefix's system.reg has no FontLink\\SystemLink key")
    end = next((i for i in range(at + 1, len(lines)) if not lines[i].strip()), len(lines))
    for face in CJK_LINKED_FACES:
        name = '"%s"=str(7):"' % face
        entry = next((i for i in range(at + 1, end) if lines[i].startswith(name)), None)
        if entry is None:
            lines.insert(end, name + CJK_LINK + '\\0"')
            end += 1
        else:
            lines[entry] = name + CJK_LINK + "\\0" + lines[entry][len(name):]
    open(path, "w", encoding="utf-8", errors="surrogateescape").write("\n".join(lines))


def _copy_prefix(base, dst):
    shared = tuple(os.path.join(base, t) + os.sep for t in _SHARED_TREES)

    def copy(src, to):
        if (src + os.sep).startswith(shared) or src.startswith(shared):
            os.link(src, to)
        else:
            shutil.copy2(src, to)

    shutil.copytree(base, dst, symlinks=True, copy_function=copy)
    for f in ("wineserver", ".tarvex-base"):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(dst, f))


class Process:
    """A Windows program started in the background by Machine.start."""

    def __init__(self, popen, out_path, err_path, exit_record=None):
        self._p = popen
        self.stdout_path, self.stderr_path = out_path, err_path
        self._exit_record = exit_record

    def wait(self, timeout):
        """Exit code; raises HarnessError after timeout seconds (as natively: scaled by
        time_factor). A program started through the
        driver's waiter gives its full 32-bit code (1603, 3010, 0xC0000005); `wine PROGRAM`
        itself hands on only the low 8 bits."""
        rc = self.wait_unscaled(timeout * time_factor())
        if self._exit_record is None:
            return rc
        try:
            text = open(self._exit_record, encoding="latin-1").read()
        except OSError:
            text = ""
        m = re.search(r"^exit pid=\d+ code=(-?\d+)", text, re.M)
        if not m:
            raise HarnessError("the waiter saw no exit (driver rc %s): %s" % (rc, text[-500:]))
        return int(m.group(1)) & 0xFFFFFFFF

    def wait_unscaled(self, timeout):
        try:
            return self._p.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("program still running after %ss" % timeout)

    def running(self):
        return self._p.poll() is None

    def kill(self):
        _kill_group(self._p)

    def output(self):
        return open(self.stdout_path, encoding="utf-8", errors="replace").read()


class Result:
    """A Windows program run to its end by Machine.run."""

    def __init__(self, rc, stdout, stderr):
        self.rc, self.stdout, self.stderr = rc, stdout, stderr

    def __repr__(self):
        return "Result(rc=%r)" % self.rc


class Machine:
    """One Windows machine under Wine; use it as a context manager:

        with Machine("shell-splash", version="winxp") as m:
            p = m.start(setup_file)                 # a Windows program, in the background
            assert p.wait(20) == 0                  # its exit code
            m.screenshot("after")                   # build/e2e/shots/<machine>-after.png

    name     folder name under build/e2e/prefixes/ (made unique when already taken)
    version  the Windows version Wine reports (a key of VERSIONS), or None for Wine's default
    arch     "win32" (every test's machine) or "win64": 64-bit Windows, on which the 32-bit
             programs under test run under WOW64 (Program Files (x86), the 32-bit registry view)
    screen   Xvfb screen, WIDTHxHEIGHTxDEPTH
    display  an X display to use instead of a virtual one of its own (a person's screen)

    The prefix is removed afterwards unless the with-block fails (which also leaves a
    screenshot) or the environment sets TARVEX_E2E_KEEP=1.
    """

    def __init__(self, name, version=None, screen="800x600x24", display=None, arch="win32"):
        if arch not in ARCHES:
            raise HarnessError("unknown machine kind %r (known: %s)" % (arch, ", ".join(ARCHES)))
        self.arch = arch
        self.name = re.sub(r"[^A-Za-z0-9_.-]", "_", name)
        self._own_display = display
        self.version = version
        self.screen = screen
        self.keep = os.environ.get("TARVEX_E2E_KEEP") == "1"
        self.prefix = self.home = self.display = None
        self._xvfb = None
        self._counter = 0
        self._lock = threading.Lock()
        self._procs = []

    # ---- life cycle
    def __enter__(self):
        _require_host()
        base = ensure_base(self.arch)
        os.makedirs(PREFIXES, exist_ok=True)
        # mkdir is atomic: a name in use (another machine, or one kept from a failed run) gets
        # a number.
        n = 0
        while True:
            root = os.path.join(PREFIXES, self.name if n == 0 else "%s-%d" % (self.name, n))
            try:
                os.mkdir(root)
                break
            except FileExistsError:
                n += 1
        self.root = root
        self.prefix = os.path.join(root, "prefix")
        self.home = os.path.join(root, "home")
        self.work = os.path.join(root, "work")
        os.makedirs(self.home)
        os.makedirs(self.work)
        try:
            _copy_prefix(base, self.prefix)
            if self.version:
                self._check_version(self.version)
                _edit_user_reg(self.prefix, "Software\\\\Wine", "Version", '"%s"' % self.version)
            self._start_xvfb()
            self.env = _base_env(self.prefix, self.home, self.arch)
            self.env["DISPLAY"] = self.display
            # One persistent server for the whole machine: each wine start reuses it.
            subprocess.Popen(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait(60)
        except BaseException:
            self._stop(failed=True)
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        failed = exc_type is not None and not issubclass(exc_type, unittest.SkipTest)
        if failed and self._xvfb is not None:
            with contextlib.suppress(Exception):
                sys.stderr.write("e2e: screen at the failure: %s\n" % self.screenshot("failure"))
        self._stop(failed=failed)
        return False

    def _stop(self, failed):
        for p in self._procs:
            if p.poll() is None:
                _kill_group(p)
        if self.prefix and os.path.isdir(self.prefix):
            env = _base_env(self.prefix, self.home, self.arch)
            with contextlib.suppress(Exception):
                _run_quiet(["wineserver", "-k"], env, 30)
            with contextlib.suppress(Exception):
                _run_quiet(["wineserver", "-w"], env, 30)
        if self._xvfb is not None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait(10)
            self._xvfb = None
        if not failed and not self.keep and getattr(self, "root", None):
            shutil.rmtree(self.root, ignore_errors=True)
        elif failed and getattr(self, "root", None):
            sys.stderr.write("e2e: kept %s for a look\n" % self.root)

    def _start_xvfb(self):
        if self._own_display:
            self.display = self._own_display
            return
        r, w = os.pipe()
        log = open(os.path.join(self.work, "xvfb.log"), "wb")
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen, "-nolisten", "tcp",
             "-noreset", "+extension", "XTEST"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            start_new_session=True)
        os.close(w)
        log.close()
        buf = b""
        deadline = time.monotonic() + 20
        os.set_blocking(r, False)
        while not buf.endswith(b"\n"):
            if time.monotonic() > deadline or self._xvfb.poll() is not None:
                os.close(r)
                raise HarnessError("Xvfb did not start: %s" %
                                   open(os.path.join(self.work, "xvfb.log")).read()[-500:])
            try:
                chunk = os.read(r, 64)
                if not chunk:
                    time.sleep(0.02)
                buf += chunk
            except BlockingIOError:
                time.sleep(0.02)
        os.close(r)
        self.display = ":" + buf.decode().strip()

    def _check_version(self, version):
        if version not in VERSIONS:
            raise HarnessError("unknown Windows version %r" % version)

    # ---- paths
    def host_path(self, windows_path):
        """Host path of C:\\... (inside this prefix) or Z:\\... (the host's /)."""
        drive, rest = windows_path[:2].upper(), windows_path[2:].replace("\\", "/").lstrip("/")
        if drive == "C:":
            return os.path.join(self.prefix, "drive_c", rest)
        if drive == "Z:":
            return "/" + rest
        raise HarnessError("no host path for %r" % windows_path)

    def windows_path(self, host_path):
        """Windows path of a host path: C:\\... inside the prefix's drive_c, else Z:\\..."""
        p = os.path.abspath(host_path)
        c = os.path.join(self.prefix, "drive_c")
        if p == c or p.startswith(c + os.sep):
            return "C:\\" + os.path.relpath(p, c).replace("/", "\\").replace(".\\", "", 1) \
                if p != c else "C:\\"
        return "Z:" + p.replace("/", "\\")

    def find_host_path(self, windows_path):
        """host_path, matching each part without regard to case (as Windows does)."""
        p = self.host_path(windows_path)
        base = os.path.join(self.prefix, "drive_c") if windows_path[:1].upper() == "C" else "/"
        rel = os.path.relpath(p, base)
        cur = base
        for part in [] if rel == "." else rel.split(os.sep):
            if not os.path.isdir(cur):
                return None
            names = {n.lower(): n for n in os.listdir(cur)}
            if part.lower() not in names:
                return None
            cur = os.path.join(cur, names[part.lower()])
        return cur

    def user_folder(self, name="Desktop"):
        """Host folder of one of the user's shell folders (Desktop, Start Menu, ...)."""
        users = os.path.join(self.prefix, "drive_c", "users")
        user = [u for u in os.listdir(users) if u != "Public"][0]
        if name in ("Start Menu", "Programs", "Startup"):
            sm = os.path.join(users, user, "AppData", "Roaming", "Microsoft", "Windows",
                              "Start Menu")
            return {"Start Menu": sm, "Programs": os.path.join(sm, "Programs"),
                    "Startup": os.path.join(sm, "Programs", "Startup")}[name]
        return os.path.join(users, user, name)

    # ---- programs
    def serial(self):
        """A number not given out before in this machine (for names of output files)."""
        with self._lock:
            self._counter += 1
            return self._counter

    def start(self, program, *args):
        """Starts a Windows program (host path, Windows path or a name the system finds) in the
        background. It runs under the driver's waiter (CreateProcess, wait, GetExitCodeProcess),
        so that Process.wait gives its full exit code; its output still goes to the Process's
        files."""
        n = self.serial()
        if not os.path.exists(DRIVER):
            raise HarnessError("no driver at %s: build the Windows programs first" % DRIVER)
        if program == DRIVER:  # the driver itself ends with 0 or 1: it needs no waiter
            return self._start_wine([DRIVER] + [str(a) for a in args], n)
        if not re.match(r"^[A-Za-z]:\\", program) and "/" in program:
            program = self.windows_path(program)
        record = "C:\\e2e-exit-%d.txt" % n
        return self._start_wine([DRIVER, "-o", record, "run", program] + [str(a) for a in args],
                                n, exit_record=self.host_path(record))

    def _start_wine(self, args, n, exit_record=None):
        out = os.path.join(self.work, "out-%d.txt" % n)
        err = os.path.join(self.work, "err-%d.txt" % n)
        with open(out, "wb") as fo, open(err, "wb") as fe:
            p = subprocess.Popen(["wine"] + args, env=self.env, cwd=self.work,
                                 stdin=subprocess.DEVNULL, stdout=fo, stderr=fe,
                                 start_new_session=True)
        self._procs.append(p)
        return Process(p, out, err, exit_record)

    @staticmethod
    def _finish(p, timeout):
        try:
            rc = p.wait(timeout)
        except HarnessError:
            p.kill()
            raise
        return Result(rc, p.output(), open(p.stderr_path, errors="replace").read())

    def run(self, program, *args, timeout=60):
        """Runs a Windows program to its end; Result with its full exit code and output."""
        return self._finish(self.start(program, *args), timeout)

    def wine(self, *args, timeout=60):
        """Runs `wine ARGS...` directly (a builtin program such as reg or uninstaller, or the
        driver): one process start fewer than run, and only the low 8 bits of the exit code."""
        p = self._start_wine([str(a) for a in args], self.serial())
        return self._finish(p, timeout)

    def set_version(self, version):
        """Changes the Windows version that later programs in this prefix are told."""
        if version is None:
            r = self.wine("reg", "delete", "HKCU\\Software\\Wine", "/v", "Version", "/f")
        else:
            self._check_version(version)
            r = self.wine("reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/d", version,
                          "/f")
            if r.rc != 0:
                raise HarnessError("reg add Version failed: %s" % r.stdout)
        self.version = version

    # ---- registry
    def reg_query(self, key, value=None, view=None):
        """The data of one value as a string (None if missing); with value=None, every value
        of the key as {name: data} (None if the key is missing). '' names the default value.
        view 32 or 64 reads that registry view of a win64 machine (reg's /reg:32, /reg:64);
        without it reg reads the 32-bit programs' view, as the programs under test do."""
        args = ["reg", "query", key] + (["/v", value] if value else [])
        if value == "":
            args = ["reg", "query", key, "/ve"]
        if view:
            args.append("/reg:%d" % view)
        r = self.wine(*args)
        if r.rc != 0:
            return None
        values = {}
        for line in r.stdout.splitlines():
            m = re.match(r"^    (.*?)    (REG_\w+)    ?(.*)$", line)
            if m:
                name = "" if m.group(1) == "(Default)" else m.group(1)
                values[name] = m.group(3)
        if value is None:
            return values
        return values.get(value)

    def reg_key_exists(self, key, view=None):
        return self.wine("reg", "query", key, *(["/reg:%d" % view] if view else [])).rc == 0

    # ---- screen
    def screenshot(self, label):
        """Saves the whole screen as build/e2e/shots/<name>-<label>.png; returns the path."""
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, "%s-%s.png" % (self.name, re.sub(r"[^\w.-]", "_", label)))
        _run_quiet(["import", "-display", self.display, "-window", "root", path], self.env, 30)
        return path


def require_programs(*names):
    """Skips a test class whose Windows programs are not built (a host-only build)."""
    missing = [n for n in names if not os.path.exists(os.path.join(BIN, n))]
    if missing:
        raise unittest.SkipTest("not built: %s" % ", ".join(missing))


def run_parallel(fn, items):
    """fn(item) for every item, each on a thread of its own (each typically with a Machine
    of its own), at most as many at once as the machine has cores; returns the results in
    order and re-raises the first exception."""
    results = [None] * len(items)
    errors = []
    slots = threading.Semaphore(max(2, len(os.sched_getaffinity(0))))

    def work(i, item):
        try:
            with slots:
                results[i] = fn(item)
        except BaseException as e:  # noqa: B902 - handed back to the caller
            errors.append((i, e))

    threads = [threading.Thread(target=work, args=(i, it)) for i, it in enumerate(items)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        errors.sort(key=lambda e: e[0])
        raise errors[0][1]
    return results

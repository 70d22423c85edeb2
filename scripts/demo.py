#!/usr/bin/env python3
"""Runs a setup file under Wine from start to finish and shows what it did (see scripts/demo),
then the same unattended: a silent install (/S, /LOG=) and the silent removal through the
removal entry's QuietUninstallString, each with its exit code."""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import constants  # noqa: E402
import harness  # noqa: E402
import winehost  # noqa: E402
import wizard_walk  # noqa: E402

PRODUCT = "Demo"
REMOVAL_KEY = constants.removal_key(PRODUCT)
VALUES = [("HKCU\\Software\\Demo", "Path"), ("HKLM\\Software\\Classes\\.dem", ""),
          ("HKCU\\Software\\Demo\\Empty", None)]


def say(text=""):
    print(text, flush=True)


def tree(root):
    for folder, _, files in sorted(os.walk(root)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            yield os.path.relpath(path, root), os.path.getsize(path)


def links(m):
    found = []
    for where in ("Desktop", "Start Menu", "Programs", "Startup"):
        base = m.user_folder(where)
        for folder, _, files in os.walk(base):
            if where == "Start Menu" and os.path.relpath(folder, base).startswith("Programs"):
                continue
            if where == "Programs" and os.path.relpath(folder, base).startswith("Startup"):
                continue
            found += [os.path.join(folder, f) for f in files if f.lower().endswith(".lnk")]
    return sorted(set(found))


def lnk_target(path):
    try:
        out = subprocess.run(["lnkinfo", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True, timeout=30).stdout
    except OSError:
        return "?"
    for line in out.splitlines():
        if "Local path" in line:
            return line.split(":", 1)[1].strip()
    return "?"


def show_machine(m, install_dir):
    host = m.find_host_path(install_dir)
    say("  files in %s:" % install_dir)
    if host:
        for rel, size in tree(host):
            say("    %-28s %8d bytes" % (rel.replace("/", "\\"), size))
    else:
        say("    (folder is gone)")
    say("  shortcuts:")
    shown = links(m)
    for path in shown:
        say("    %s -> %s" % (m.windows_path(path), lnk_target(path)))
    if not shown:
        say("    (none)")
    say("  registry:")
    for key, value in VALUES:
        if value is None:
            say("    %-34s %s" % (key, "key exists" if m.reg_key_exists(key) else "(gone)"))
        else:
            data = m.reg_query(key, value)
            say("    %-34s %-12s %s" % (key, value or "(Default)", data if data is not None else "(gone)"))
    entry = m.reg_query(REMOVAL_KEY)
    say("  removal entry %s (reg query):" % REMOVAL_KEY)
    if entry:
        for name in ("DisplayName", "DisplayVersion", "Publisher", "URLInfoAbout", "HelpLink", "Contact",
                     "DisplayIcon", "InstallLocation", "UninstallString", "QuietUninstallString",
                     "EstimatedSize", "NoModify", "NoRepair"):
            if name in entry:
                say("    %-20s %s" % (name, entry[name]))
    else:
        say("    (gone)")
    listed = m.wine("uninstaller", "--list").stdout.strip()
    say("  wine uninstaller --list: %s" % (listed or "(nothing listed)"))
    return host, shown, entry


def run_for_code(m, program, *args):
    """Runs a program through the driver and gives its whole exit code."""
    recs = m.drive(["spawn", program] + list(args), ["waitproc", "$", 120000], timeout=180)
    return recs[-1]["code"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("setup")
    ap.add_argument("--live", action="store_true", help="run the wizard on $DISPLAY for a person")
    args = ap.parse_args()
    winehost.enter([os.path.abspath(__file__)] + sys.argv[1:], prog="demo")
    setup = os.path.abspath(args.setup)
    if args.live and not os.environ.get("DISPLAY"):
        sys.exit("demo: LIVE=1 needs a display ($DISPLAY is not set)")

    with harness.Machine("demo", display=os.environ["DISPLAY"] if args.live else None) as m:
        say("== setup.exe under Wine (prefix %s)" % m.prefix)
        if args.live:
            say("  the wizard is on your display: go through it; this waits until setup ends")
            p = m.start(setup)
            p.wait(3600)
        else:
            # A first start for the vendor's splash alone; the wizard it opens is closed again.
            m.start(setup)
            m.drive(["wait", "Tarvexsetup", "*", 20000], timeout=60)
            say("  splash: screenshot %s" % os.path.relpath(m.screenshot("demo-splash")))
            w = m.drive(["wait", wizard_walk.WIZARD_CLASS, "Demo Setup", 40000], timeout=70)[-1]
            m.drive(["window", "0x%x" % w["hwnd"]], ["kill", "$"], ["waitproc", "$", 10000])
            seen = wizard_walk.walk(m, setup, "Demo Setup", label="demo")
            for n, page in enumerate(seen["pages"], 1):
                say("  page %d, %-11s %s | %s" % (n, page["page"], page["title"], page["subtitle"]))
                say("      screenshot %s" % os.path.relpath(page["shot"]))
            say("  setup ended with exit code %s" % seen["exit"])
        install_dir = "C:\\Demo"
        say()
        say("== what the installation left")
        host, shown, entry = show_machine(m, install_dir)
        if not entry:
            sys.exit("demo: the product was not installed")

        say()
        say("== uninstall: %s" % entry["UninstallString"])
        exe = entry["UninstallString"].strip('"')
        p = m.start(exe)
        box = m.msgbox(timeout=60)
        say("  [%s] %s" % (box["text"], box["message"].replace("\r\n", " ")))
        m.screenshot("demo-uninstall-confirm")
        m.press(box, harness.IDYES)
        done = m.msgbox(timeout=60)
        say("  [%s] %s" % (done["text"], done["message"]))
        m.screenshot("demo-uninstall-done")
        m.press(done, harness.IDOK)
        say("  Uninstall.exe ended with exit code %s" % p.wait(60))
        time.sleep(1)
        say()
        say("== after the uninstall")
        host, shown, entry = show_machine(m, install_dir)
        clean = not host and not shown and not entry

        # The same product unattended: no window, the outcome in the exit code.
        say()
        say("== silent install: DemoSetup.exe /S /LOG=C:\\demo-setup.log")
        code = run_for_code(m, setup, "/S", "/LOG=C:\\demo-setup.log")
        say("  setup ended with exit code %s (0: installed)" % code)
        host, shown, entry = show_machine(m, install_dir)
        log = m.find_host_path("C:\\demo-setup.log")
        if log:
            say("  its log:")
            for line in open(log, encoding="latin-1").read().splitlines():
                say("    " + line)
        clean = clean and code == 0 and bool(entry)
        if entry:
            quiet = entry["QuietUninstallString"]
            say()
            say("== silent removal: %s" % quiet)
            code = run_for_code(m, quiet[1:quiet.rindex('"')], "/S")
            say("  Uninstall.exe ended with exit code %s (0: removed)" % code)
            time.sleep(3)  # Uninstall.exe and its folder follow once it has ended
            say()
            say("== after the silent removal")
            host, shown, entry = show_machine(m, install_dir)
            clean = clean and code == 0 and not host and not shown and not entry
        say()
        say("demo: %s; screenshots in %s" % ("the machine is clean again" if clean else
                                            "something was left behind", os.path.relpath(harness.SHOTS)))
        return 0 if clean else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""What the install run's progress display costs: the bench corpus (tools/tarvex/bench/make-corpus,
about 52 MB in some 320 files) as a product, built once with this build's setup.exe and once with
another setup program (one without the progress display), each installed through the wizard under
Wine several times, timed from the Install click to the moment the Next button is hidden (the
finished page), polled from outside without a message to the wizard.

    tests/e2e/bench_progress.py OLD_SETUP_EXE [--runs N] [--corpus DIR]

Prints each run's time and the medians, and the ratio new / old. Not one of the e2e tests (it
takes minutes): run it by hand after `make all`.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import winehost  # noqa: E402
import machine  # noqa: E402
import wizard_walk as ww  # noqa: E402
from constants import NEXT  # noqa: E402

TITLE = "Bench Setup"


def build(stub, corpus, out, work):
    manifest = os.path.join(work, "bench.toml")
    with open(manifest, "w") as f:
        f.write('product = "Bench"\nwelcome = "The bench product."\nfinish = "Bench is installed."\n'
                "[destination]\npath = 'C:\\Bench'\n[[files]]\ntree = %r\n" % corpus)
    subprocess.run([os.path.join(ROOT, "build", "bin", "tarvex"), "build", manifest, "-o", out,
                    "--setup", stub], check=True, stdout=subprocess.DEVNULL)


def install_time(m, setup_host_path):
    """Seconds from the Install click to the finished page, by the driver's own clock."""
    wiz = ww.open_wizard(m, setup_host_path, TITLE, timeout=120)
    for _ in range(2):
        before = wiz.page()["title"]
        wiz.click(NEXT)
        wiz.wait_page(before)
    assert wiz.page()["page"] == "ready"
    recs = wiz.command(["click", NEXT], ["hidden", NEXT, 600000])
    seconds = (recs[-1]["t"] - recs[-2]["t"]) / 1000.0
    wiz.click(ww.CANCEL)  # Finish
    wiz.wait_exit(60)
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old_setup")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--corpus", default=os.path.join(ROOT, "build", "bench", "files"))
    args = parser.parse_args()
    winehost.enter([os.path.abspath(__file__)] + sys.argv[1:], prog="bench")
    new_setup = os.path.join(ROOT, "build", "bin", "setup.exe")
    machine.ensure_base()
    with tempfile.TemporaryDirectory() as work:
        setups = {"old": os.path.join(work, "old.exe"), "new": os.path.join(work, "new.exe")}
        build(os.path.abspath(args.old_setup), os.path.abspath(args.corpus), setups["old"], work)
        build(new_setup, os.path.abspath(args.corpus), setups["new"], work)
        times = {"old": [], "new": []}
        for run in range(args.runs):
            for name in ("old", "new"):  # alternated, so that a slower spell hits both
                with harness.Machine("bench-progress-%s-%d" % (name, run)) as m:
                    t = install_time(m, setups[name])
                times[name].append(t)
                print("%s run %d: %.3f s" % (name, run + 1, t), flush=True)
        old, new = statistics.median(times["old"]), statistics.median(times["new"])
        print("median old %.3f s, new %.3f s, new/old %.3f" % (old, new, new / old))


if __name__ == "__main__":
    main()

"""The real wizard while it installs and after: during a 5,000-file install the ready page shows
the progress bar and the file being written, changing, and the wizard answers its messages
within a second with its buttons disabled; the finished page's "Run Demo" box starts the
installed program from the install folder on Finish, and an unticked box starts nothing."""

import os
import time
import unittest

import harness
import images
import wizard_walk as ww
from constants import BACK, CANCEL, HINT, NEXT, PROGRESS_BAR, RUN_BOX
from harness import Machine

TITLE = "Demo Setup"
FILES = 5000


def setUpModule():
    harness.require_programs("setup.exe", "e2e_driver.exe")


def demo_setup(m, name, files, run=""):
    image = images.database_image(title=TITLE, product="Demo", welcome="This will install Demo.",
                                  destination="XC:\\Demo", files=files, finish="Demo is ready.",
                                  run=run)
    return images.setup_file(m, name, images.payload(image))


def to_ready_page(wiz):
    """Welcome, destination (no licence), then the ready page."""
    for _ in range(2):
        before = wiz.page()["title"]
        wiz.click(NEXT)
        wiz.wait_page(before)
    p = wiz.page()
    assert p["page"] == "ready", p["title"]


def install_sampled(m, files):
    """Installs the files through the wizard, sampling it from the Install click on. Returns
    (wizard, pings, samples, finished page): each ping's pong, and for each round before the finished
    page the hint, whether the bar shows and whether Next, Back and Cancel are enabled."""
    wiz = ww.open_wizard(m, demo_setup(m, "many", files), TITLE)
    to_ready_page(wiz)
    wiz.click(NEXT)  # Install
    # One driver run (of at most 8 rounds: the driver takes a bounded number of arguments)
    # samples quickly: each round asks the wizard to answer, then reads the hint, the bar and
    # the buttons.
    samples, pings = [], []
    end = time.monotonic() + 300
    finished = False
    while not finished and time.monotonic() < end:
        rounds = []
        for _ in range(8):
            rounds += [["ping", 1000], ["control", HINT], ["control", PROGRESS_BAR],
                       ["control", NEXT], ["control", BACK], ["control", CANCEL], ["sleep", 40]]
        recs = wiz._on(*rounds, timeout=120)[1:]
        for i in range(0, len(recs), 6):
            pong, hint, bar, nxt, back, cancel = recs[i:i + 6]
            pings.append(pong)
            if not nxt["visible"]:
                finished = True  # the finished page
                break
            samples.append({"hint": hint["text"], "bar": bool(bar["visible"]),
                            "enabled": [bool(r["enabled"]) for r in (nxt, back, cancel)]})
    return wiz, pings, samples, wiz.page()


def missed(pings):
    """The pings the wizard did not answer within a second (scaled as the driver scales it)."""
    return [p for p in pings if p["answered"] != 1 or p["ms"] >= 1000 * harness.time_factor()]


class Progress(unittest.TestCase):
    def test_many_files_show_progress_and_the_wizard_answers(self):
        files = [("data\\%02d\\file%04d.txt" % (i // 100, i), (b"%05d " % i) * 400)
                 for i in range(FILES)]
        # A wizard that stops answering does so on every install of the same files; a machine
        # that stalls for a second (seen once, in a full parallel run writing prefixes) does so
        # at one moment. So a missed ping gets one more install in a machine of its own, and
        # only a miss there too fails.
        for attempt in ("progress-many-files", "progress-many-files-again"):
            with Machine(attempt) as m:
                wiz, pings, samples, p = install_sampled(m, files)
                self.assertEqual(p["page"], "finished")
                late = missed(pings)
                if late and attempt == "progress-many-files":
                    print("e2e: the wizard missed %r; installing once more" % late, flush=True)
                    wiz.click(CANCEL)
                    wiz.wait_exit()
                    continue
                self.assertEqual(late, [], pings)
                during = [s for s in samples if s["bar"]]
                self.assertGreaterEqual(len(during), 2, samples)
                names = {s["hint"] for s in during}
                self.assertGreaterEqual(len(names), 2, "the page showed one file only: %r" % names)
                for s in during:
                    self.assertTrue(s["hint"].startswith("data\\"), s)
                # The controls are read one after the other: the run may end during the last
                # sample's reads.
                for s in during[:-1]:
                    self.assertEqual(s["enabled"], [False, False, False], s)
                self.assertFalse(p["controls"][PROGRESS_BAR]["visible"])
                wiz.click(CANCEL)  # Finish
                self.assertEqual(wiz.wait_exit(), 0)
                self.assertEqual(open(m.host_path("C:\\Demo\\data\\49\\file4999.txt"), "rb").read(),
                                 b"04999 " * 400)
                return


MARKER_SCRIPT = b"@echo off\r\ncd > started.txt\r\n"


class RunAtTheEnd(unittest.TestCase):
    def finish(self, m, untick):
        files = [("readme.txt", b"Hello"), ("bin\\start.bat", MARKER_SCRIPT)]
        wiz = ww.open_wizard(m, demo_setup(m, "run", files, run="bin\\start.bat"), TITLE)
        to_ready_page(wiz)
        before = wiz.page()["title"]
        wiz.click(NEXT)
        p = wiz.wait_page(before, timeout=120)
        self.assertEqual(p["page"], "finished")
        box = p["controls"][RUN_BOX]
        self.assertTrue(box["visible"])
        self.assertEqual(box["text"], "Run Demo")
        self.assertFalse(p["controls"][HINT]["visible"])
        m.screenshot("run-box-finished-page")
        if untick:
            wiz.click(RUN_BOX)
            time.sleep(0.5)
        wiz.click(CANCEL)  # Finish
        self.assertEqual(wiz.wait_exit(), 0)
        return m.host_path("C:\\Demo\\started.txt")

    def test_checked_box_starts_the_program_from_the_install_folder(self):
        with Machine("run-at-end") as m:
            marker = self.finish(m, untick=False)
            # The script makes its file, then writes the folder it runs in into it.
            end = time.monotonic() + 30 * harness.time_factor()
            written = b""
            while not written and time.monotonic() < end:
                time.sleep(0.3)
                written = open(marker, "rb").read().strip() if os.path.exists(marker) else b""
            self.assertTrue(os.path.exists(marker), "the program was not started")
            self.assertEqual(written.upper(), b"C:\\DEMO")

    def test_unticked_box_starts_nothing(self):
        with Machine("run-at-end-unticked") as m:
            marker = self.finish(m, untick=True)
            time.sleep(3)
            self.assertFalse(os.path.exists(marker))

    def test_setup_without_a_run_target_shows_no_box(self):
        with Machine("run-at-end-none") as m:
            wiz = ww.open_wizard(m, demo_setup(m, "norun", [("readme.txt", b"Hello")]), TITLE)
            to_ready_page(wiz)
            before = wiz.page()["title"]
            wiz.click(NEXT)
            p = wiz.wait_page(before, timeout=120)
            self.assertEqual(p["page"], "finished")
            self.assertFalse(p["controls"][RUN_BOX]["visible"])
            self.assertTrue(p["controls"][HINT]["visible"])
            wiz.click(CANCEL)
            self.assertEqual(wiz.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()

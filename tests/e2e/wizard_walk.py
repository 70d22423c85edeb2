"""The real wizard under Wine, worked through the e2e driver.

    with harness.Machine("demo") as m:
        seen = wizard_walk.walk(m, setup_path, "Demo Setup")   # setup_path: a host path, or
                                                               # a Windows path in the prefix

walk() starts a setup file, waits for the wizard, and on every page reads the page (texts of
the title, subtitle, body, hint and buttons, which controls are shown, whether Next is
enabled), saves a screenshot, and clicks on: Next >, I Agree, Next >, Install, Finish. When a
restart prompt follows it is answered No. It returns what it saw.

Also here: demo_image(), the wizard tests' small product, and the helpers the wizard tests
share.
"""

import os
import time

import harness
import images
from constants import (ACCEPT, BACK, BODY, BRAND, BROWSE, CANCEL, DEST_EDIT, DEST_GROUP,
                       DEST_TEXT, HINT, LICENCE_BOX, LICENCE_HINT, NEXT, SUBTITLE, TITLE)

WIZARD_CLASS = "#32770"

# The wizard's controls that pages show or hide (ids from resources/resource_ids.h).
PAGE_CONTROLS = (BRAND, TITLE, SUBTITLE, BODY, HINT, LICENCE_HINT, LICENCE_BOX, ACCEPT, DEST_TEXT,
                 DEST_GROUP, DEST_EDIT, BROWSE, CANCEL, NEXT, BACK)

# Which page-controls each page shows (the decorations are always shown).
SHOWN = {
    "welcome": {BRAND, TITLE, SUBTITLE, BODY, HINT, CANCEL, NEXT},
    "licence": {TITLE, SUBTITLE, LICENCE_HINT, LICENCE_BOX, ACCEPT, CANCEL, NEXT, BACK},
    "destination": {TITLE, SUBTITLE, HINT, DEST_TEXT, DEST_GROUP, DEST_EDIT, BROWSE, CANCEL,
                    NEXT, BACK},
    "ready": {TITLE, SUBTITLE, BODY, HINT, CANCEL, NEXT, BACK},
    "finished": {TITLE, SUBTITLE, BODY, HINT, CANCEL},
}
PAGE_BY_TITLE = {"License Agreement": "licence", "Destination Location": "destination",
                 "Start Installation": "ready", "Completing setup wizard": "finished"}


# ---- the wizard tests' product

def demo_image(licence="", reboot=0):
    """The Demo product as the wizard tests install it: every system allowed, one small file,
    no shortcuts or registry values."""
    return images.database_image(title="Demo Setup", product="Demo",
                                 welcome="This will install Demo.", licence=licence,
                                 destination="XC:\\Demo", files=(("readme.txt", b"Hello"),),
                                 finish="Demo is ready.", reboot=reboot)


def demo_setup_file(m, licence="", reboot=0):
    """The Demo product's setup file, C:\\t\\demo.exe in machine m; returns its Windows path."""
    return images.setup_file(m, "demo", images.payload(demo_image(licence, reboot)))


# ---- reading and working the wizard

class Wizard:
    """One running wizard: its window handle and what its controls show."""

    def __init__(self, m, hwnd, pid, process):
        self.m, self.hwnd, self.pid, self.process = m, hwnd, pid, process

    def _on(self, *commands, timeout=60):
        return self.m.drive(["window", "0x%x" % self.hwnd], *commands, timeout=timeout)

    def window(self):
        return self._on()[-1]

    def controls(self):
        """{id: child record} for the wizard's own controls (ids as signed numbers)."""
        recs = self._on(["list"])
        out = {-1: []}
        for r in recs:
            if r["kind"] == "child" and r["parent"] == self.hwnd:
                if r["id"] == 0xFFFF:
                    out[-1].append(r)  # the banner and the two rules
                else:
                    out[r["id"]] = r
        return out

    def page(self):
        """The page as the user sees it."""
        c = self.controls()
        shown = {i for i in PAGE_CONTROLS if c[i]["visible"]}
        title = c[TITLE]["text"]
        name = PAGE_BY_TITLE.get(title, "welcome" if title.startswith("Welcome to the") else "?")
        return {"page": name, "title": title, "subtitle": c[SUBTITLE]["text"],
                "body": c[BODY]["text"], "hint": c[HINT]["text"], "next": c[NEXT]["text"],
                "cancel": c[CANCEL]["text"], "back": c[BACK]["text"],
                "next_enabled": bool(c[NEXT]["enabled"]), "shown": shown,
                "decorations_shown": len(c[-1]) == 3 and all(r["visible"] for r in c[-1]),
                "destination": c[DEST_EDIT]["text"], "licence": c[LICENCE_BOX]["text"],
                "controls": c}

    def click(self, cid):
        self._on(["click", cid])

    def command(self, *commands):
        return self._on(*commands)

    def wait_page(self, changed_from, timeout=60):
        """Polls until the page title differs from changed_from; returns the new page."""
        end = time.monotonic() + timeout
        while True:
            p = self.page()
            if p["title"] != changed_from:
                return p
            if time.monotonic() > end:
                raise harness.HarnessError("the page stayed %r" % changed_from)
            time.sleep(0.2)

    def wait_exit(self, timeout=30):
        """The setup program's full exit code."""
        return self.process.wait(timeout)


def other_dialogs(wiz):
    """The wizard process's visible dialogs but the wizard: a box, or the folder browser."""
    return [w for w in wiz.m.find_windows(WIZARD_CLASS, "*")
            if w["pid"] == wiz.pid and w["hwnd"] != wiz.hwnd and w["visible"]]


def open_browser(wiz):
    """Clicks Browse... and waits (10 s) for the folder browser; its window record, or None."""
    wiz.click(BROWSE)
    for _ in range(50):
        found = other_dialogs(wiz)
        if found:
            return found[0]
        time.sleep(0.2)
    return None


def open_wizard(m, setup_path, title, timeout=40):
    """Starts the setup file and waits for its wizard (after the splash)."""
    process = m.start(setup_path if os.path.isabs(setup_path) else m.host_path(setup_path))
    w = m.drive(["wait", WIZARD_CLASS, title, int(timeout * 1000)], timeout=timeout + 30)[-1]
    return Wizard(m, w["hwnd"], w["pid"], process)


def walk(m, setup_path, title, shots=True, label="walk"):
    """Walks every page forward to the end. Returns {"pages": [page dicts, without the raw
    control records], "restart_prompt": the restart box record or None, "exit": exit code}."""
    wiz = open_wizard(m, setup_path, title)
    pages = []
    while True:
        p = wiz.page()
        if shots:
            p["shot"] = m.screenshot("%s-%d-%s" % (label, len(pages) + 1, p["page"]))
        p.pop("controls")
        pages.append(p)
        if p["page"] == "finished":
            break
        if len(pages) > 6 or not p["next_enabled"]:
            raise harness.HarnessError("cannot go on from %r" % p)
        wiz.click(NEXT)
        wiz.wait_page(p["title"], timeout=120 if p["page"] == "ready" else 30)
    wiz.click(CANCEL)  # Finish
    prompt = None
    try:
        box = m.drive(["msgbox", 5000, wiz.pid], timeout=40)[-1]
        box["buttons"] = box["button_ids"]
        prompt = box
        if shots:
            m.screenshot("%s-restart-prompt" % label)
        m.drive(["window", "0x%x" % box["hwnd"]], ["press", harness.IDNO])
    except harness.DriverError:
        pass  # no restart prompt: the program has ended
    return {"pages": pages, "restart_prompt": prompt, "exit": wiz.wait_exit()}

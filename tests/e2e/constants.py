"""Numbers and names that the tests share with the C++ code, read from the headers that define
them, so that a change there reaches the tests without a second edit:

    resources/resource_ids.h   #define NAME NUMBER lines: the resource ids and the wizard's
                               control ids (RESOURCE_IDS, and one name per control below)
    format/sizes.h             constexpr uint32_t NAME = NUMBER; lines
    format/names.h             constexpr char NAME[] = "TEXT"; lines (C escapes undone)
"""

import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _read(relative):
    with open(os.path.join(ROOT, relative), encoding="utf-8") as f:
        return f.read()


def defines(header):
    """Every `#define NAME NUMBER` line of a header's text, as {NAME: number}."""
    return {m.group(1): int(m.group(2))
            for m in re.finditer(r"^#define (\w+) (\d+)[ \t]*$", header, re.M)}


def constexpr_number(header, name):
    """The value of `constexpr <integer type> NAME = NUMBER;` in a header's text."""
    m = re.search(r"^constexpr \w+ %s = (\d+)u?;" % re.escape(name), header, re.M)
    if not m:
        raise LookupError("no constexpr %s" % name)
    return int(m.group(1))


_C_ESCAPES = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t", "0": "\0"}


def constexpr_text(header, name):
    """The text of `[inline ]constexpr char NAME[] = "...";` (or NAME[N]) in a header's text, its C
    escapes undone."""
    m = re.search(r'^(?:inline )?constexpr char %s\[\d*\] = "((?:[^"\\]|\\.)*)";' % re.escape(name), header,
                  re.M)
    if not m:
        raise LookupError("no constexpr char %s[]" % name)
    return re.sub(r"\\(.)", lambda e: _C_ESCAPES[e.group(1)], m.group(1))


RESOURCE_IDS = defines(_read(os.path.join("resources", "resource_ids.h")))

# The wizard dialog (DIALOG WizardDialogId) and its controls.
WIZARD_DIALOG = RESOURCE_IDS["WizardDialogId"]
BRAND = RESOURCE_IDS["BrandLabelId"]
TITLE = RESOURCE_IDS["PageTitleId"]
SUBTITLE = RESOURCE_IDS["PageSubtitleId"]
BODY = RESOURCE_IDS["PageBodyId"]
HINT = RESOURCE_IDS["PageHintId"]
LICENCE_HINT = RESOURCE_IDS["LicenceHintId"]
ACCEPT = RESOURCE_IDS["AcceptTextId"]
DEST_TEXT = RESOURCE_IDS["DestinationTextId"]
CANCEL = RESOURCE_IDS["CancelButtonId"]  # Finish on the last page
NEXT = RESOURCE_IDS["NextButtonId"]
BACK = RESOURCE_IDS["BackButtonId"]
DEST_GROUP = RESOURCE_IDS["DestinationGroupId"]
BROWSE = RESOURCE_IDS["BrowseButtonId"]
LICENCE_BOX = RESOURCE_IDS["LicenceBoxId"]
DEST_EDIT = RESOURCE_IDS["DestinationEditId"]
PROGRESS_BAR = RESOURCE_IDS["ProgressBarId"]
RUN_BOX = RESOURCE_IDS["RunBoxId"]
SCOPE_MACHINE = RESOURCE_IDS["ScopeMachineButtonId"]
SCOPE_USER = RESOURCE_IDS["ScopeUserButtonId"]

# setup.exe's other resources.
SPLASH_BITMAP = RESOURCE_IDS["SplashBitmapId"]
SETUP_ICON = RESOURCE_IDS["SetupIconId"]
UNINSTALLER_FILE = RESOURCE_IDS["UninstallerFileId"]

_SIZES = _read(os.path.join("format", "sizes.h"))
PAYLOAD_OFFSET = constexpr_number(_SIZES, "PayloadOffset")
UNINSTALLER_IMAGE_SIZE = constexpr_number(_SIZES, "UninstallerImageSize")
PAYLOAD_OFFSET_MARK = constexpr_text(_SIZES, "PayloadOffsetMark")

_NAMES = _read(os.path.join("format", "names.h"))
REMOVAL_KEY_PREFIX = constexpr_text(_NAMES, "RemovalKeyPrefix")
UNINSTALLER_FILE_NAME = constexpr_text(_NAMES, "UninstallerFileName")
DATABASE_DAMAGED_TEXT = constexpr_text(_NAMES, "DatabaseDamagedText")


def removal_key(product):
    """The key of a product's removal entry (under HKEY_LOCAL_MACHINE), as `reg` names it."""
    return "HKLM\\" + REMOVAL_KEY_PREFIX + product

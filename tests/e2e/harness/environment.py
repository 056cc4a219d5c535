"""What a test needs from its surroundings. A missing piece skips the test, except with
CI=true, where it fails it: CI must never pass by running nothing."""

from __future__ import annotations

import os
import shutil
import unittest

# The test hosts, panel address and identifier the program was built with (ctest passes them in).
APP_HOST = os.environ.get("TILVO_APP_HOST", "app.tilvo.example")
OTHER_HOST = os.environ.get("TILVO_OTHER_HOST", "www.tilvo.example")
MAKER_DOMAIN = os.environ.get("TILVO_MAKER_DOMAIN", "tilvo.example")
PANEL_ADDRESS = os.environ.get("TILVO_PANEL_ADDRESS", f"https://{APP_HOST}/app/yq-korvane?standalone=1&sv=1.0.0.14")
IDENTIFIER = os.environ.get("TILVO_IDENTIFIER", "example.tilvo.yq-korvane")


def in_ci() -> bool:
    return os.environ.get("CI") == "true"


def missing(what: str) -> None:
    """Ends the current test for a missing piece of its environment."""
    if in_ci():
        raise AssertionError(f"environment missing (CI=true): {what}")
    raise unittest.SkipTest(f"environment missing: {what}")


# The user that owns what a neighbour sharing the temporary folder would have planted.
NOBODY = 65534


def give_to_another_user(path: str) -> None:
    """Hands `path` to another user of the machine ("nobody"); only the superuser can, and
    without one the case cannot be shown (a missing piece of the environment)."""
    try:
        os.chown(path, NOBODY, NOBODY, follow_symlinks=False)
    except OSError as error:
        # In a user namespace that maps only root, no other user exists to own it.
        missing(f"a user to own {path} (chown to {NOBODY}: {error.strerror})")


def require_env(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        missing(f"environment variable {name}")
    if os.sep in value and not os.path.exists(value):
        missing(f"{name}={value} does not exist")
    return value


def require_tools(*tools: str) -> None:
    absent = [t for t in tools if shutil.which(t) is None]
    if absent:
        missing("tools " + ", ".join(absent))


def scratch_dir() -> str:
    """The sandbox's scratch directory (removed when the sandbox ends)."""
    path = os.environ.get("TILVO_E2E_DIR")
    if not path:
        missing("the sandbox (run through tests/e2e/sandbox.sh)")
    return path

"""What the window manager says about windows beyond the harness's Window: the active window
and the frame it draws around a client."""

from __future__ import annotations

import re
import subprocess

from harness import Window


def _xprop(*args: str) -> str:
    return subprocess.run(["xprop", *args], capture_output=True, text=True, timeout=10, check=True).stdout


def active_window_id() -> int | None:
    match = re.search(r"window id # (0x[0-9a-fA-F]+)", _xprop("-root", "_NET_ACTIVE_WINDOW"))
    return int(match.group(1), 16) if match else None


def frame_extents(window: Window) -> tuple[int, int, int, int] | None:
    """(left, right, top, bottom) of the window manager's frame; None before it is set."""
    match = re.search(r"= (\d+), (\d+), (\d+), (\d+)", _xprop("-id", str(window.id), "_NET_FRAME_EXTENTS"))
    return tuple(int(v) for v in match.groups()) if match else None


def screen_size() -> tuple[int, int]:
    out = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True, timeout=10, check=True).stdout
    return (int(re.search(r"Width: (\d+)", out).group(1)), int(re.search(r"Height: (\d+)", out).group(1)))

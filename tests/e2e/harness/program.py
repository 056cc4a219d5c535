"""Starting the real program inside the sandbox and looking at its windows through X.

Windows are found as the window manager sees them: the clients in the root window's
_NET_CLIENT_LIST whose _NET_WM_PID is the program's process; their title, state, size hints
and geometry are read with xprop and xwininfo, actions go through wmctrl and xdotool. The root
window also tells the active window and the screen size.
"""

from __future__ import annotations

import dataclasses
import itertools
import os
import re
import signal
import subprocess
import time
from typing import Callable, Iterable, Mapping

from .environment import require_env, scratch_dir
from .remote_pages import PageInspector, PageTarget, list_targets

_counter = itertools.count(1)


@dataclasses.dataclass
class Window:
    id: int
    pid: int | None
    title: str
    wm_class: tuple[str, ...]
    states: frozenset[str]  # _NET_WM_STATE atoms without the prefix, e.g. "MAXIMIZED_VERT"
    min_size: tuple[int, int] | None  # WM_NORMAL_HINTS minimum size
    x: int
    y: int
    width: int
    height: int
    mapped: bool  # xwininfo's "IsViewable"

    @property
    def hex_id(self) -> str:
        return f"0x{self.id:08x}"

    @property
    def maximized(self) -> bool:
        return {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= self.states


def _run(args: list[str], timeout: float = 10) -> str:
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout, errors="replace")
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def client_window_ids() -> list[int]:
    out = _run(["xprop", "-root", "-notype", "_NET_CLIENT_LIST"])
    return [int(h, 16) for h in re.findall(r"0x[0-9a-fA-F]+", out)]


def _xprop_string(out: str, name: str) -> str | None:
    match = re.search(rf"^{name}(?:\([^)]*\))? = (.*)$", out, re.M)
    if not match:
        return None
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', match.group(1))
    if not strings:
        return match.group(1)
    # xprop writes UTF8_STRING values with C escapes; undo \" and \\ only.
    return re.sub(r"\\(.)", r"\1", strings[0])


def read_window(window_id: int) -> Window:
    props = _run(["xprop", "-id", str(window_id), "_NET_WM_PID", "_NET_WM_NAME", "WM_NAME", "WM_CLASS",
                  "_NET_WM_STATE", "WM_NORMAL_HINTS"])
    pid_match = re.search(r"^_NET_WM_PID\(CARDINAL\) = (\d+)", props, re.M)
    title = _xprop_string(props, "_NET_WM_NAME")
    if title is None:
        title = _xprop_string(props, "WM_NAME") or ""
    class_match = re.search(r"^WM_CLASS\(STRING\) = (.*)$", props, re.M)
    wm_class = tuple(re.findall(r'"([^"]*)"', class_match.group(1))) if class_match else ()
    state_match = re.search(r"^_NET_WM_STATE\(ATOM\) = (.*)$", props, re.M)
    states = frozenset(
        s.strip().removeprefix("_NET_WM_STATE_") for s in state_match.group(1).split(",") if s.strip()
    ) if state_match else frozenset()
    min_match = re.search(r"program specified minimum size: (\d+) by (\d+)", props)
    info = _run(["xwininfo", "-id", str(window_id)])

    def field(name: str) -> int:
        m = re.search(rf"{name}:\s+(-?\d+)", info)
        return int(m.group(1)) if m else 0

    return Window(
        id=window_id,
        pid=int(pid_match.group(1)) if pid_match else None,
        title=title,
        wm_class=wm_class,
        states=states,
        min_size=(int(min_match.group(1)), int(min_match.group(2))) if min_match else None,
        x=field("Absolute upper-left X"),
        y=field("Absolute upper-left Y"),
        width=field("Width"),
        height=field("Height"),
        mapped="IsViewable" in info,
    )


def active_window_id() -> int | None:
    match = re.search(r"window id # (0x[0-9a-fA-F]+)", _run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]))
    return int(match.group(1), 16) if match else None


def frame_extents(window: Window) -> tuple[int, int, int, int] | None:
    """(left, right, top, bottom) of the window manager's frame; None before it is set."""
    out = _run(["xprop", "-id", str(window.id), "_NET_FRAME_EXTENTS"])
    match = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
    return tuple(int(v) for v in match.groups()) if match else None


def screen_size() -> tuple[int, int]:
    out = _run(["xwininfo", "-root"])
    return (int(re.search(r"Width: (\d+)", out).group(1)), int(re.search(r"Height: (\d+)", out).group(1)))


def process_environ(pid: int) -> dict[str, str]:
    """The environment a process was started with."""
    with open(f"/proc/{pid}/environ", "rb") as f:
        items = f.read().split(b"\0")
    pairs = (item.decode("utf-8", "replace").split("=", 1) for item in items if b"=" in item)
    return {name: value for name, value in pairs}


def all_client_windows() -> list[Window]:
    windows = []
    for wid in client_window_ids():
        try:
            windows.append(read_window(wid))
        except RuntimeError:
            pass  # gone between the list and the look
    return windows


def unmaximize(window: Window) -> None:
    _run(["wmctrl", "-i", "-r", window.hex_id, "-b", "remove,maximized_vert,maximized_horz"])


def maximize(window: Window) -> None:
    _run(["wmctrl", "-i", "-r", window.hex_id, "-b", "add,maximized_vert,maximized_horz"])


def request_close(window: Window) -> None:
    """As the user's close button: the window manager sends WM_DELETE_WINDOW."""
    _run(["wmctrl", "-i", "-c", window.hex_id])


def resize(window: Window, width: int, height: int) -> None:
    _run(["xdotool", "windowsize", str(window.id), str(width), str(height)])


def click(window: Window, x: int, y: int, button: int = 1) -> None:
    """A mouse click at (x, y) of the window's client area."""
    _run(["xdotool", "mousemove", "--window", str(window.id), str(x), str(y), "click", str(button)])


def press_keys(window: Window, *keys: str) -> None:
    """Key presses (xdotool names: "Return", "ctrl+r", "F11") sent to the focused window."""
    _run(["xdotool", "windowactivate", "--sync", str(window.id)])
    _run(["xdotool", "key", "--clearmodifiers", *keys])


def screenshot(path: str, window: Window | None = None) -> str:
    """A PNG of the whole screen, or of one window."""
    _run(["import", "-window", window.hex_id if window else "root", path], timeout=30)
    return path


def pixel(path: str, x: int, y: int) -> tuple[int, int, int]:
    """The RGB colour at (x, y) of an image file."""
    text = _run(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "-format", "%[fx:int(255*r)],"
                 "%[fx:int(255*g)],%[fx:int(255*b)]", "info:"])
    r, g, b = (int(v) for v in text.strip().split(","))
    return (r, g, b)


def wait_until(condition: Callable[[], object], timeout: float, what: str, interval: float = 0.1):
    """condition()'s first truthy value, polled until timeout; TimeoutError naming what."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"{what}: not within {timeout} s")
        time.sleep(interval)


def locale_env(locale: str) -> dict[str, str | None]:
    """Environment changes that make `locale` the user's language (LANG alone decides)."""
    return {"LC_ALL": None, "LC_MESSAGES": None, "LANGUAGE": None, "LANG": locale}


class Program:
    """One run of a program. Use as a context manager; stop() ends it and its children.

    With inspect=True the webview's own remote inspector serves a list of the program's pages
    on a loopback port of the sandbox, and pages() reads their current addresses from it."""

    def __init__(self, args: Iterable[str] = (), env: Mapping[str, str | None] | None = None,
                 exe: str | None = None, inspect: bool = False, cwd: str | None = None):
        self.exe = exe or require_env("TILVO_EXE")
        self.cwd = cwd
        self.args = [str(a) for a in args]
        self.env = dict(os.environ)
        self.inspector_port: int | None = None
        if inspect:
            self.inspector_port = 9200 + next(_counter)
            self.env["WEBKIT_INSPECTOR_HTTP_SERVER"] = f"127.0.0.1:{self.inspector_port}"
        for name, value in (env or {}).items():
            if value is None:
                self.env.pop(name, None)
            else:
                self.env[name] = value
        n = next(_counter)
        base = os.path.join(scratch_dir(), f"{os.path.basename(self.exe)}-{os.getpid()}-{n}")
        self.stdout_path = base + ".out"
        self.stderr_path = base + ".err"
        self.process: subprocess.Popen | None = None

    # -- life cycle ---------------------------------------------------------------------------

    def start(self) -> "Program":
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            # A session of its own, so stop() can end the webview's helper processes with it.
            self.process = subprocess.Popen([self.exe, *self.args], env=self.env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err, start_new_session=True, cwd=self.cwd)
        return self

    def __enter__(self) -> "Program":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    @property
    def pid(self) -> int:
        assert self.process is not None, "not started"
        return self.process.pid

    def running(self) -> bool:
        return self.process is not None and self.process.poll() is None

    def wait(self, timeout: float = 20) -> int:
        """The exit status (negative: the signal), waiting up to timeout s."""
        assert self.process is not None, "not started"
        return self.process.wait(timeout)

    def stop(self, timeout: float = 5) -> int | None:
        """Ends the run if it still goes on (SIGTERM, then SIGKILL), helpers included."""
        if self.process is None:
            return None
        if self.process.poll() is None:
            self._signal_group(signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self._signal_group(signal.SIGKILL)
                self.process.wait(timeout)
        # Helper processes left in the program's session after it ended on its own.
        self._signal_group(signal.SIGKILL)
        return self.process.returncode

    def _signal_group(self, sig: int) -> None:
        try:
            os.killpg(self.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass

    # -- output -------------------------------------------------------------------------------

    def stdout(self) -> str:
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self) -> str:
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for_output(self, pattern: str, stream: str = "stderr", timeout: float = 20) -> re.Match:
        read = self.stderr if stream == "stderr" else self.stdout
        return wait_until(lambda: re.search(pattern, read(), re.M), timeout, f"{stream} matching {pattern!r}")

    def describe(self) -> str:
        """The run's output, for assertion messages."""
        return f"--- stdout ---\n{self.stdout()[-4000:]}\n--- stderr ---\n{self.stderr()[-4000:]}"

    # -- processes and pages ------------------------------------------------------------------

    def session_pids(self) -> list[int]:
        """The program and the helper processes it started (all in its session)."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            if int(stat[stat.rindex(")") + 2:].split()[3]) == self.pid:  # the session id
                pids.append(int(entry))
        return pids

    def web_process_pids(self) -> set[int]:
        """The webview's web processes (one a webview, or shared) among session_pids()."""
        pids = set()
        for pid in self.session_pids():
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip().startswith("WebKitWebProces"):  # the kernel keeps 15 bytes
                        pids.add(pid)
            except OSError:
                pass
        return pids

    def pages(self) -> list[PageTarget]:
        """The program's pages with their current addresses (needs inspect=True)."""
        assert self.inspector_port is not None, "start the program with inspect=True"
        try:
            return list_targets(self.inspector_port)
        except OSError:
            return []  # not listening yet

    def inspector(self, page: Callable[[PageTarget], bool] | None = None, timeout: float = 10) -> PageInspector:
        """A lasting inspector connection (close it, or use `with`) to the page matching `page`,
        or to the only page there is (needs inspect=True)."""
        targets = [t for t in self.pages() if page is None or page(t)]
        if len(targets) != 1:
            raise AssertionError(f"needs exactly one page, found {targets}")
        return PageInspector(self.inspector_port, targets[0], timeout)

    def evaluate(self, expression: str, page: Callable[[PageTarget], bool] | None = None,
                 timeout: float = 10):
        """The JSON value of a script expression in one of the program's pages, as inspector()
        chooses it, over a connection for this one call."""
        with self.inspector(page, timeout) as inspector:
            return inspector.evaluate(expression)

    def wait_for_page(self, predicate: Callable[[PageTarget], bool], timeout: float = 20,
                      what: str = "a page") -> PageTarget:
        def find():
            if not self.running():
                raise AssertionError(f"program ended while waiting for {what}\n" + self.describe())
            return next((p for p in self.pages() if predicate(p)), None)

        return wait_until(find, timeout, what)

    # -- windows ------------------------------------------------------------------------------

    def windows(self) -> list[Window]:
        return [w for w in all_client_windows() if w.pid == self.pid]

    def wait_for_window(self, predicate: Callable[[Window], bool] | None = None, timeout: float = 20,
                        what: str = "a window of the program") -> Window:
        def find():
            if not self.running():
                raise AssertionError(f"program ended ({self.process.returncode}) while waiting for {what}\n"
                                     + self.describe())
            for w in self.windows():
                if w.mapped and (predicate is None or predicate(w)):
                    return w
            return None

        return wait_until(find, timeout, what)

    def window(self, window_id: int) -> Window:
        return read_window(window_id)

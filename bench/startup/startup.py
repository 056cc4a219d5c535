"""Start-up of the shell against the bare WebKit window program, in one run.

For each round, each program is started on the same small page of the fake service, the one
that starts first changing from round to round; the page reports twice: from its first script
(the document has been committed) and at its load event.
Times are taken from just before the process is started to the report's arrival, the same way
for both programs. Peak resident memory, read once the page has loaded: VmHWM of the program's
own process, and the sum of VmHWM over it and the webview's helper processes.

Runs inside tests/e2e/sandbox.sh (bench/run.sh does that). Prints one figure line per figure
(bench/figures.py).
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from figures import figure_line  # noqa: E402
from harness import APP_HOST, REPORT_SCRIPT, FakeService, Program  # noqa: E402

PAGE = ("<!doctype html><html><head><title>startup</title><script>" + REPORT_SCRIPT
        + "tilvoReport('first-script-' + new URLSearchParams(location.search).get('round'));"
        + "window.addEventListener('load', () => tilvoReport('load-' +"
        + " new URLSearchParams(location.search).get('round')));"
        + "</script></head><body><h1>startup</h1><p>" + "A small page. " * 40 + "</p></body></html>")


def peak_rss_kib(pid: int) -> int:
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_round(service: FakeService, subject: tuple[str, list[str], dict], tag: str) -> tuple[float, float, int, int]:
    exe, extra_args, env = subject
    url = f"https://{APP_HOST}/bench/startup?round={tag}"
    program = Program([url, *extra_args], exe=exe, env=env)
    started = time.monotonic()
    program.start()
    try:
        service.wait_for_report(f"first-script-{tag}", timeout=60)
        first = time.monotonic() - started
        service.wait_for_report(f"load-{tag}", timeout=60)
        loaded = time.monotonic() - started
        time.sleep(1.0)  # let the helpers settle, the same for both programs
        own = peak_rss_kib(program.pid)
        total = sum(peak_rss_kib(pid) for pid in program.session_pids())
    finally:
        program.stop()
    return first * 1000, loaded * 1000, own, total


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("BENCH_ROUNDS", "5")))
    args = parser.parse_args()
    bare = os.environ.get("TILVO_BARE_WEBVIEW")
    shell = os.environ.get("TILVO_EXE")
    if not bare or not os.path.exists(bare):
        print("startup: the bare webview program is not built (TILVO_BARE_WEBVIEW)", file=sys.stderr)
        return 1
    # The shell turns two of the webview's rendering paths off for itself; the baseline renders
    # the same way, so the comparison shows what the shell adds, not a different renderer.
    switches = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}
    subjects = {"bare": (bare, ["--maximized"], switches)}
    if shell and os.path.exists(shell):
        subjects["shell"] = (shell, [], {name: None for name in switches})
    else:
        print("startup: the shell is not built (TILVO_EXE); baseline only", file=sys.stderr)

    results: dict[str, list[tuple[float, float, int, int]]] = {name: [] for name in subjects}
    with FakeService() as service:
        service.page("/bench/startup", PAGE)
        # One unmeasured start of each warms the file cache and the fonts for both alike.
        for name, subject in subjects.items():
            one_round(service, subject, f"warm-{name}")
        order = list(subjects.items())
        for n in range(args.rounds):
            # Each program starts first every other round, so the order weighs on neither.
            for name, subject in order if n % 2 == 0 else order[::-1]:
                results[name].append(one_round(service, subject, f"{name}-{n}"))

    figures = [("first_script", 0, "ms"), ("load", 1, "ms"), ("peak_rss", 2, "KiB"), ("peak_rss_all", 3, "KiB")]
    for label, index, unit in figures:
        medians = {name: statistics.median(r[index] for r in rows) for name, rows in results.items()}
        if "shell" in medians:
            print(figure_line(f"startup.{label}", "bare WebKitGTK window", medians["bare"], medians["shell"], unit))
        else:
            print(f"startup.{label}: bare {medians['bare']:.0f} {unit}", file=sys.stderr)
    print(f"startup: {args.rounds} rounds, alternating, the first changing each round, medians",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())

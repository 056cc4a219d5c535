"""The sign-in state option as a whole process against a plain keyring lookup, in one run.

Inside tests/e2e/sandbox.sh (a D-Bus session with an unlocked keyring; bench/run.sh does that),
with no shared record stored, `PROGRAM --tilvo-signin-state` and `secret-tool lookup service
SERVICE` are run alternately, after one unmeasured run of each. Figures: wall time from just
before the process is started to its end, and its peak resident memory (the kernel's maxrss of
the ended child). Prints one figure line per figure (bench/figures.py).
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from figures import figure_line  # noqa: E402


def one_run(measure: str, argv: list[str], expected_status: int) -> tuple[float, int]:
    """Wall time in ms and peak resident memory in KiB of one whole process."""
    out = subprocess.run([measure, *argv], capture_output=True, text=True, check=True, timeout=60)
    ms, kib, status = out.stdout.split()
    if int(status) != expected_status:
        raise RuntimeError(f"{' '.join(argv)} ended with {status}")
    return float(ms), int(kib)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_OPTION_RUNS", "21")))
    args = parser.parse_args()
    program = os.environ.get("TILVO_EXE")
    measure = os.environ.get("TILVO_RUN_MEASURED")
    service = os.environ.get("TILVO_SIGNIN_SERVICE")
    if not all([program, measure, service]) or not os.path.exists(program) or not os.path.exists(measure):
        print("signin_options: needs TILVO_EXE, TILVO_RUN_MEASURED and TILVO_SIGNIN_SERVICE", file=sys.stderr)
        return 1
    # Each with the exit status of its answer to "no record": secret-tool's lookup finds nothing.
    subjects = {
        "baseline": (["secret-tool", "lookup", "service", service], 1),
        "option": ([program, "--tilvo-signin-state"], 0),
    }
    subprocess.run(["secret-tool", "clear", "service", service], check=False)
    runs: dict[str, list[tuple[float, int]]] = {name: [] for name in subjects}
    for n in range(args.runs + 1):
        for name, (argv, expected_status) in subjects.items():
            row = one_run(measure, argv, expected_status)
            if n > 0:  # the first of each warms the caches for both alike
                runs[name].append(row)

    baseline = f"secret-tool lookup service {service}"
    for label, index, unit in [("signin_state.time", 0, "ms"), ("signin_state.peak_rss", 1, "KiB")]:
        medians = {name: statistics.median(r[index] for r in rows) for name, rows in runs.items()}
        print(figure_line(label, baseline, medians["baseline"], medians["option"], unit))
    print(f"signin_options: {args.runs} runs of each, alternating, medians", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())

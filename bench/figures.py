"""The benchmarks' figures and the one table that bench/run.sh prints of them.

A benchmark writes each figure as one tab-separated line on its standard output:

    figure  NAME  BASELINE  BASELINE_VALUE  VALUE  UNIT

BASELINE names what the figure is measured against in the same run ("-" and an empty value
when there is none). The targets are data: bench/targets.tsv gives, per figure, the ratio
VALUE / BASELINE_VALUE that is aimed at. Nothing here passes or fails on a figure.

    python3 bench/figures.py table OUTPUT_FILE...
"""

from __future__ import annotations

import os
import sys

TARGETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "targets.tsv")


def figure_line(name: str, baseline: str, baseline_value: float | None, value: float, unit: str) -> str:
    base = "" if baseline_value is None else f"{baseline_value:.3f}"
    return "\t".join(["figure", name, baseline, base, f"{value:.3f}", unit])


def read_targets() -> dict[str, tuple[str, float]]:
    targets = {}
    with open(TARGETS, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, comparison, target = line.rstrip("\n").split("\t")
            targets[name] = (comparison, float(target))
    return targets


def read_figures(paths: list[str]) -> list[list[str]]:
    rows = []
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if fields[0] == "figure" and len(fields) == 6:
                    rows.append(fields[1:])
    return rows


def number(value: float) -> str:
    return f"{value:.0f}" if abs(value) >= 100 else f"{value:.3g}"


def table(paths: list[str]) -> str:
    targets = read_targets()
    header = ["figure", "baseline (same run)", "baseline", "value", "ratio", "target"]
    lines = [header]
    seen = set()
    for name, baseline, base, value, unit in read_figures(paths):
        seen.add(name)
        ratio = ""
        if base and float(base) > 0:
            ratio = f"{float(value) / float(base):.3f}"
        comparison, target = targets.get(name, ("", None))
        lines.append([
            name,
            baseline,
            f"{number(float(base))} {unit}" if base else "-",
            f"{number(float(value))} {unit}",
            ratio or "-",
            f"{comparison} {target:g}" if target is not None else "-",
        ])
    # A figure with a target that no benchmark reported is a gap worth seeing.
    for name, (comparison, target) in targets.items():
        if name not in seen:
            lines.append([name, "(not measured)", "-", "-", "-", f"{comparison} {target:g}"])
    widths = [max(len(row[i]) for row in lines) for i in range(len(header))]
    right = {2, 3, 4}
    out = []
    for row in lines:
        cells = [cell.rjust(widths[i]) if i in right else cell.ljust(widths[i]) for i, cell in enumerate(row)]
        out.append("  ".join(cells).rstrip())
    out.insert(1, "  ".join("-" * w for w in widths))
    return "\n".join(out)


def main(argv: list[str]) -> int:
    if len(argv) < 2 or argv[0] != "table":
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    print(table(argv[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

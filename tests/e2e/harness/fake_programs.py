"""Stand-ins for programs the shell starts that this machine lacks or that must not really run
(`reg`, `spd-say`, `cmd`, `xdg-open`, an installer): scripts in a bin/ folder put first on the
program's PATH."""

from __future__ import annotations

import os
import time

from .environment import scratch_dir


class FakePrograms:
    """A bin/ folder put first on the program's PATH; recorders log every call as its
    argument count and arguments, each ended by a NUL byte."""

    def __init__(self):
        self.root = os.path.join(scratch_dir(), f"fakes-{os.getpid()}-{time.monotonic_ns()}")
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        self.log = os.path.join(self.root, "calls.log")

    def script(self, name: str, body: str) -> None:
        path = os.path.join(self.bin, name)
        tmp = path + ".new"
        with open(tmp, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(tmp, 0o755)
        os.replace(tmp, path)  # a running program never sees half a script

    def recorder(self, name: str, code: int = 0, output: str = "") -> None:
        """A stand-in that records its call, prints output exactly and exits with code."""
        quoted = "'" + output.replace("'", "'\\''") + "'"
        self.script(name, f"""t=$(mktemp)
printf '%s\\0' $(($# + 1)) '{name}' "$@" > "$t"
cat "$t" >> '{self.log}'
rm -f "$t"
printf '%s' {quoted}
exit {code}""")

    def remove(self, name: str) -> None:
        os.remove(os.path.join(self.bin, name))

    def calls(self) -> list[list[str]]:
        try:
            with open(self.log, "rb") as f:
                items = f.read().split(b"\0")
        except FileNotFoundError:
            return []
        out, i = [], 0
        while i < len(items) - 1:
            n = int(items[i])
            out.append([x.decode() for x in items[i + 1:i + 1 + n]])
            i += 1 + n
        return out

    def wait_calls(self, n: int, timeout: float = 10) -> list[list[str]]:
        end = time.monotonic() + timeout
        while time.monotonic() < end and len(self.calls()) < n:
            time.sleep(0.05)
        return self.calls()

    def env(self) -> dict[str, str]:
        return {"PATH": self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")}

"""The update's whole road from a page: 50 MiB handed over as base64 strings in 512 KiB
chunks through tilvo_update_chunk, timed by the page from the first chunk to the last reply.
Runs inside tests/e2e/sandbox.sh (bench.sh does that). Prints MiB/s as a figure line
(bench/figures.py); a figure, not a test."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from figures import figure_line  # noqa: E402
from harness import REPORT_SCRIPT, FakeService, Program, locale_env  # noqa: E402

CHUNK = 512 * 1024
COUNT = 100  # 50 MiB

PAGE = ("<!doctype html><html><head><title>update road</title><script>" + REPORT_SCRIPT + f"""
(async function () {{
  var bytes = new Uint8Array({CHUNK});
  for (var i = 0; i < bytes.length; i++) bytes[i] = (i * 2654435761) >>> 24;
  var bin = '';
  for (var i = 0; i < bytes.length; i += 8192) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  var chunk = btoa(bin);
  var inv = window.__SHELL__.core.invoke;
  await inv('tilvo_update_begin', {{filename: 'road.deb', total: {CHUNK * COUNT}}});
  var t0 = performance.now();
  var received = 0;
  for (var n = 0; n < {COUNT}; n++) received = await inv('tilvo_update_chunk', {{data: chunk}});
  var ms = performance.now() - t0;
  tilvoReport('road', {{ms: ms, received: received}});
}})().catch(function (e) {{ tilvoReport('road', {{error: String(e)}}); }});
</script></head><body>road</body></html>""")


def main() -> int:
    with FakeService() as service:
        service.page("/app/yq-korvane", PAGE)
        with Program(env=locale_env("en_US.UTF-8")):
            r = service.wait_for_report("road", timeout=300)
    if "error" in r or r["received"] != CHUNK * COUNT:
        print(f"page road: failed: {r}")
        return 1
    mib = CHUNK * COUNT / (1 << 20)
    # 50 MiB as base64 in 512 KiB chunks through invoke; there is no baseline for the whole road.
    print(figure_line("update.page_road", "-", None, mib / (r["ms"] / 1000), "MiB/s"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The installer update from a page: begin, chunks with progress events, install and the
program's exit; the failure replies; the private update folder."""

import json
import os
import shutil
import stat
import time
import unittest

from commands_common import CommandsTestCase
from harness import give_to_another_user, wait_until

UPDATE_DIR = os.path.join(os.environ.get("TMPDIR") or "/tmp", "tilvo-update")


def clear_update_dir():
    if os.path.islink(UPDATE_DIR) or os.path.isfile(UPDATE_DIR):
        os.remove(UPDATE_DIR)
    elif os.path.isdir(UPDATE_DIR):
        shutil.rmtree(UPDATE_DIR)


class InstallerUpdate(CommandsTestCase):
    def setUp(self):
        super().setUp()
        clear_update_dir()
        self.addCleanup(clear_update_dir)

    def test_appimage_is_downloaded_started_and_the_program_exits(self):
        marker = os.path.join(self.fakes.root, "installer-ran")
        installer = f"#!/bin/sh\necho \"ran with $# arguments\" > '{marker}'\n"
        program = self.run_page(f"""
var installer = {json.dumps(installer)};
var events = [];
await window.__SHELL__.event.listen('tilvo://update-progress', function (e) {{
  events.push(JSON.stringify(e.payload));
}});
var r = {{}};
r.early = await inv('tilvo_update_install');
r.begin = await inv('tilvo_update_begin', {{filename: 'C:\\\\Downloads\\\\Tilvo Setup.AppImage', total: installer.length}});
var b64 = btoa(installer);
r.c1 = await inv('tilvo_update_chunk', {{data: b64.slice(0, 8)}});
r.empty = await inv('tilvo_update_chunk', {{data: ''}});
r.c2 = await inv('tilvo_update_chunk', {{data: b64.slice(8, 20) + '\\r\\n' + b64.slice(20)}});
r.bad = await inv('tilvo_update_chunk', {{data: 'QUJD-_'}});
await waitFor(function () {{ return events.length >= 3; }}, 10000);
r.events = events;
await tilvoReport('before-install', r);
var done = await inv('tilvo_update_install');
await tilvoReport('install', done);
""")
        r = self.report(program, "before-install")
        path = os.path.join(UPDATE_DIR, "TilvoSetup.AppImage")
        n = len(installer)
        self.assertEqual(r["early"], {"ok": False, "error": "no download in progress"})
        self.assertEqual(r["begin"], {"ok": True, "value": path})
        self.assertEqual(r["c1"], {"ok": True, "value": 6})
        self.assertEqual(r["empty"], {"ok": True, "value": 6})
        self.assertEqual(r["c2"], {"ok": True, "value": n})
        self.assertEqual(r["bad"], {"ok": False, "error": "bad base64"})
        # The payload's keys keep their order.
        pct = round(6 / n * 100)
        self.assertEqual(r["events"], [
            f'{{"received":6,"total":{n},"percent":{pct}}}',
            f'{{"received":6,"total":{n},"percent":{pct}}}',
            f'{{"received":{n},"total":{n},"percent":100}}',
        ])
        self.assertEqual(self.report(program, "install"), {"ok": True, "value": path})
        # The program ends by itself shortly after the start, with 0.
        self.assertEqual(program.wait(timeout=20), 0, program.describe())
        wait_until(lambda: os.path.exists(marker), 10, "the installer's marker file")
        with open(marker) as f:
            self.assertEqual(f.read(), "ran with 0 arguments\n")
        self.assertEqual(stat.S_IMODE(os.stat(UPDATE_DIR).st_mode), 0o700)
        self.assertTrue(os.stat(path).st_mode & stat.S_IXUSR)

    def test_install_refusals_and_a_second_begin(self):
        self.fakes.recorder("xdg-open")
        program = self.run_page("""
var r = {};
r.begin = await inv('tilvo_update_begin', {filename: 'tilvo.deb', total: 10});
r.noChunk = await inv('tilvo_update_install');
r.c1 = await inv('tilvo_update_chunk', {data: btoa('abcde')});
r.short = await inv('tilvo_update_install');
r.c2 = await inv('tilvo_update_chunk', {data: btoa('fghijk')});
r.long = await inv('tilvo_update_install');
r.again = await inv('tilvo_update_begin', {filename: 'tilvo.deb'});
r.c3 = await inv('tilvo_update_chunk', {data: btoa('xy')});
r.badName = await inv('tilvo_update_begin', {filename: '....'});
r.badKind = await inv('tilvo_update_begin', {filename: 'tilvo.zip'});
r.noName = await inv('tilvo_update_begin', {});
r.c4 = await inv('tilvo_update_chunk', {data: btoa('z')});
await tilvoReport('refusals', r);
""")
        r = self.report(program, "refusals")
        path = os.path.join(UPDATE_DIR, "tilvo.deb")
        self.assertEqual(r["begin"], {"ok": True, "value": path})
        self.assertEqual(r["noChunk"], {"ok": False, "error": "incomplete download"})
        self.assertEqual(r["c1"]["value"], 5)
        self.assertEqual(r["short"], {"ok": False, "error": "size mismatch"})
        self.assertEqual(r["c2"]["value"], 11)
        self.assertEqual(r["long"], {"ok": False, "error": "size mismatch"})
        self.assertEqual(r["again"], {"ok": True, "value": path})
        self.assertEqual(r["c3"]["value"], 2)  # truncated and counted from 0
        self.assertEqual(r["badName"], {"ok": False, "error": "bad installer name"})
        self.assertEqual(r["badKind"], {"ok": False, "error": "unsupported installer kind"})
        self.assertFalse(r["noName"]["ok"])
        self.assertIn("filename", r["noName"]["error"])
        self.assertEqual(r["c4"]["value"], 3)  # refused begins left the slot alone
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"xyz")
        self.assertEqual(self.fakes.calls(), [])  # nothing was started
        self.assertTrue(program.running())

    def test_installer_kinds_start_cmd_and_xdg_open(self):
        cases = [
            ("Setup.EXE", ["cmd", "/C", "start", "", os.path.join(UPDATE_DIR, "Setup.EXE"), "/S", "/UPDATE", "/R"]),
            ("tilvo.msi", ["cmd", "/C", "start", "", os.path.join(UPDATE_DIR, "tilvo.msi"), "/S", "/UPDATE", "/R"]),
            ("tilvo_1.0_amd64.deb", ["xdg-open", os.path.join(UPDATE_DIR, "tilvo_1.0_amd64.deb")]),
        ]
        self.fakes.recorder("cmd")
        self.fakes.recorder("xdg-open")
        for i, (name, expected) in enumerate(cases):
            with self.subTest(name=name):
                program = self.run_page(f"""
await inv('tilvo_update_begin', {{filename: {name!r}}});
await inv('tilvo_update_chunk', {{data: btoa('MZ')}});
await tilvoReport('kind', await inv('tilvo_update_install'));
""")
                self.assertEqual(self.report(program, "kind", count=i + 1),
                                 {"ok": True, "value": os.path.join(UPDATE_DIR, name)})
                self.assertEqual(program.wait(timeout=20), 0, program.describe())
                self.assertEqual(self.fakes.wait_calls(i + 1)[i], expected)

    def test_failed_start_is_reported_and_the_program_stays(self):
        # No xdg-open anywhere on PATH.
        program = self.run_page("""
await inv('tilvo_update_begin', {filename: 'tilvo.deb'});
await inv('tilvo_update_chunk', {data: btoa('!<arch>')});
await tilvoReport('start', await inv('tilvo_update_install'));
""", env={"PATH": self.fakes.bin})
        self.assertEqual(self.report(program, "start"), {
            "ok": False, "error": "Failed to start installer: No such file or directory (os error 2)"})
        time.sleep(2)  # well past the exit delay
        self.assertTrue(program.running(), f"exit status {program.process.poll()}\n{program.describe()}")

    def test_an_own_update_folder_open_to_others_is_tightened_and_the_update_completes(self):
        os.mkdir(UPDATE_DIR, 0o700)
        os.chmod(UPDATE_DIR, 0o755)  # as an older program left it
        self.fakes.recorder("xdg-open")
        program = self.run_page("""
var r = {};
r.begin = await inv('tilvo_update_begin', {filename: 'tilvo.deb', total: 2});
r.chunk = await inv('tilvo_update_chunk', {data: btoa('ok')});
r.install = await inv('tilvo_update_install');
await tilvoReport('update', r);
""")
        path = os.path.join(UPDATE_DIR, "tilvo.deb")
        self.assertEqual(self.report(program, "update"), {
            "begin": {"ok": True, "value": path},
            "chunk": {"ok": True, "value": 2},
            "install": {"ok": True, "value": path},
        })
        self.assertEqual(program.wait(timeout=20), 0, program.describe())
        self.assertEqual(self.fakes.wait_calls(1), [["xdg-open", path]])
        self.assertEqual(stat.S_IMODE(os.stat(UPDATE_DIR).st_mode), 0o700)

    def test_an_unsafe_update_folder_is_refused(self):
        def another_users():
            os.mkdir(UPDATE_DIR, 0o700)
            os.chmod(UPDATE_DIR, 0o777)
            give_to_another_user(UPDATE_DIR)

        def a_link():
            target = os.path.join(self.fakes.root, "elsewhere")
            os.mkdir(target, 0o700)
            os.symlink(target, UPDATE_DIR)

        cases = [
            (a_link, "the update folder is a symbolic link; refusing to use it"),
            (another_users, "the update folder belongs to another user; refusing to use it"),
        ]
        for i, (make, text) in enumerate(cases):
            with self.subTest(case=make.__name__):
                clear_update_dir()
                make()
                before = os.lstat(UPDATE_DIR).st_mode
                program = self.run_page("""
await tilvoReport('folder', await inv('tilvo_update_begin', {filename: 'tilvo.exe'}));
""")
                self.assertEqual(self.report(program, "folder", count=i + 1),
                                 {"ok": False, "error": f"{text} ({UPDATE_DIR})"})
                self.assertEqual(os.listdir(UPDATE_DIR), [])
                self.assertEqual(os.lstat(UPDATE_DIR).st_mode, before)  # not ours: left as it is
                program.stop()


if __name__ == "__main__":
    unittest.main()

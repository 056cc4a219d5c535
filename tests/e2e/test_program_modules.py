"""The executable's two modules (the window program and the sign-out option), found by their
full path in the program's own library folder beside the executable's real path: what a user
sees when one is missing or broken, and that the loader's search never picks another file."""

import os
import shutil
import time
import unittest

from harness import Program, locale_env, require_env, scratch_dir

WINDOW_MODULE = "libtilvo-yq-korvane-window.so"
SIGNOUT_MODULE = "libtilvo-yq-korvane-signout.so"
FATAL = 101  # the exit code of a fatal end
NOT_A_LIBRARY = b"not a library, though long enough to hold an ELF header of 64 bytes\n" * 2


def place_garbage(path, _other=None):
    with open(path, "wb") as f:
        f.write(NOT_A_LIBRARY)


# What takes a module's place (given its path and the other module's), and the reason the
# program gives for it: the system's own text for a file it cannot open, the loader's for one it
# cannot use.
SPOILED = [
    ("missing", lambda path, other: None, "No such file or directory"),
    ("a link that loops", lambda path, other: os.symlink(os.path.basename(path), path),
     "Too many levels of symbolic links"),
    ("a directory", lambda path, other: os.mkdir(path), "cannot read file data: Is a directory"),
    ("not a library", place_garbage, "invalid ELF header"),
    ("the other module", lambda path, other: shutil.copy2(other, path), "undefined symbol: {symbol}"),
]

# Each module with the command line that loads it, its entry and the other module.
MODULES = [
    (WINDOW_MODULE, [], "tilvo_window_program_main", SIGNOUT_MODULE),
    (SIGNOUT_MODULE, ["--tilvo-signout"], "tilvo_signout_option_main", WINDOW_MODULE),
]


class ProgramModules(unittest.TestCase):
    def setUp(self):
        self.exe = os.path.realpath(require_env("TILVO_EXE"))
        self.module_dir = os.path.realpath(require_env("TILVO_MODULE_DIR"))
        self.env = {**locale_env("en_US.UTF-8"), "TILVO_SHARED_SIGNIN": "0",
                    "TILVO_SIGNIN_DIR": os.path.join(scratch_dir(), f"signin-{time.monotonic_ns()}")}

    def copy_of_the_program(self):
        """The executable and its modules laid out as the build tree and the install do, in a
        fresh folder; answers (executable, module folder)."""
        root = os.path.join(scratch_dir(), f"tree-{time.monotonic_ns()}")
        exe = os.path.join(root, os.path.relpath(self.exe, os.path.commonpath([self.exe, self.module_dir])))
        modules = os.path.join(root, os.path.relpath(self.module_dir, os.path.commonpath([self.exe, self.module_dir])))
        os.makedirs(os.path.dirname(exe))
        shutil.copy2(self.exe, exe)
        shutil.copytree(self.module_dir, modules)
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        return exe, modules

    def run_program(self, args, exe=None, **env):
        program = Program(args, env={**self.env, **env}, exe=exe).start()
        self.addCleanup(program.stop)
        return program.wait(30), program.stdout(), program.stderr()

    def test_a_spoiled_module_is_named_with_its_full_path_and_the_reason(self):
        for module, args, symbol, other in MODULES:
            for name, place, reason in SPOILED:
                with self.subTest(module=module, case=name):
                    exe, modules = self.copy_of_the_program()
                    path = os.path.join(modules, module)
                    os.remove(path)
                    place(path, os.path.join(modules, other))
                    self.assertEqual(self.run_program(args, exe=exe),
                                     (FATAL, "", f"unable to load {path}: {reason.format(symbol=symbol)}\n"))

    def test_modules_are_found_beside_the_executables_real_path(self):
        # Started through a link elsewhere, the program still finds the folder beside the file
        # the link leads to.
        exe, _ = self.copy_of_the_program()
        link = os.path.join(scratch_dir(), f"linked-{time.monotonic_ns()}")
        os.symlink(exe, link)
        self.addCleanup(os.remove, link)
        self.assertEqual(self.run_program(["--tilvo-signout"], exe=link),
                         (0, "shared sign-in: signed out (no record)\n", ""))

    def test_library_path_cannot_replace_a_module(self):
        planted = os.path.join(scratch_dir(), f"planted-{time.monotonic_ns()}")
        os.makedirs(planted)
        for module in (WINDOW_MODULE, SIGNOUT_MODULE):
            place_garbage(os.path.join(planted, module))
        options = [
            ("--tilvo-signout", "shared sign-in: signed out (no record)\n"),
            ("--tilvo-signin-state", "shared sign-in: signed out\n"),
        ]
        for option, line in options:
            with self.subTest(option):
                self.assertEqual(self.run_program([option], LD_LIBRARY_PATH=planted), (0, line, ""))
        with self.subTest("the window program"):
            program = Program([], env={**self.env, "LD_LIBRARY_PATH": planted}).start()
            self.addCleanup(program.stop)
            program.wait_for_window(what="the main window, from the program's own module")


if __name__ == "__main__":
    unittest.main()

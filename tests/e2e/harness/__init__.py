"""The end-to-end harness: the fake service, the program under test and its windows.

Every test runs inside tests/e2e/sandbox.sh (ctest does that); see tests/e2e/README.md.
"""

from .environment import APP_HOST, IDENTIFIER, MAKER_DOMAIN, NOBODY, OTHER_HOST, PANEL_ADDRESS, give_to_another_user, in_ci, missing, require_env, require_tools, scratch_dir
from .fake_programs import FakePrograms
from .fake_service import (
    REPORT_PREFIX,
    REPORT_SCRIPT,
    FakeService,
    Reply,
    Request,
    html_reply,
    json_reply,
    redirect_reply,
)
from .remote_pages import PageInspector, PageScriptError, PageTarget
from .program import (
    Program,
    Window,
    active_window_id,
    all_client_windows,
    click,
    frame_extents,
    locale_env,
    maximize,
    pixel,
    press_keys,
    process_environ,
    request_close,
    resize,
    screen_size,
    screenshot,
    unmaximize,
    wait_until,
)

__all__ = [
    "APP_HOST", "IDENTIFIER", "MAKER_DOMAIN", "NOBODY", "OTHER_HOST", "PANEL_ADDRESS",
    "FakePrograms", "FakeService", "PageInspector", "PageScriptError", "PageTarget", "Program", "process_environ", "Reply", "Request", "Window", "REPORT_PREFIX", "REPORT_SCRIPT",
    "active_window_id", "all_client_windows", "click", "frame_extents", "give_to_another_user", "press_keys", "html_reply", "in_ci", "json_reply", "locale_env", "maximize", "missing", "pixel",
    "redirect_reply", "request_close", "require_env", "require_tools", "resize", "scratch_dir", "screen_size",
    "screenshot", "unmaximize", "wait_until",
]

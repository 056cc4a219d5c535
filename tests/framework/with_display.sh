#!/usr/bin/env bash
# Runs a command on its own X server with openbox as the window manager, in a fresh home,
# so that real windows, focus and window-manager state can be tested.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/home/.config \
  XDG_DATA_HOME=$tmp/home/.local/share XDG_CACHE_HOME=$tmp/home/.cache NO_AT_BRIDGE=1 \
  WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
inner='
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done
set +e
"$@"
rc=$?
kill $wm 2>/dev/null
wait $wm 2>/dev/null
exit $rc
'
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash -c "$inner" with_display "$@"

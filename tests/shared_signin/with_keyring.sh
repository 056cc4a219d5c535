#!/usr/bin/env bash
# Runs a command against a real Secret Service: a private session bus, a fresh HOME and a
# gnome-keyring daemon whose login keyring is unlocked with a test password. With CI=true a
# missing piece fails the run; elsewhere it reports a skip (exit 77).
set -euo pipefail

missing() {
  echo "with_keyring: $1" >&2
  if [ "${CI:-}" = true ]; then exit 1; else exit 77; fi
}

if [ -z "${TILVO_KEYRING_INNER:-}" ]; then
  command -v dbus-run-session >/dev/null || missing "dbus-run-session not found"
  command -v gnome-keyring-daemon >/dev/null || missing "gnome-keyring-daemon not found"
  command -v dbus-send >/dev/null || missing "dbus-send not found"
  home=$(mktemp -d)
  mkdir -p -m 700 "$home/run"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u GNOME_KEYRING_CONTROL \
    HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" TILVO_KEYRING_INNER=1 \
    dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$home"
  exit "$status"
fi

printf '%s' 'tilvo-test-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# Joins the daemon the unlock started and puts it on the bus.
gnome-keyring-daemon --start --components=secrets >/dev/null
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; then
    exec "$@"
  fi
  sleep 0.05
done
missing "the Secret Service did not come up"

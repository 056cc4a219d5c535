#!/usr/bin/env bash
# Runs a command inside a private end-to-end test world:
#   - network and mount namespaces of its own: loopback only, plus a veth pair whose one
#     address exists so that the resolver's AI_ADDRCONFIG sees a non-loopback address; no
#     route leaves the namespace, and every test host resolves to 127.0.0.1;
#   - /etc/hosts, /etc/resolv.conf and the system CA bundle replaced by bind mounts, the CA
#     being a fresh test CA made here (WebKit through glib-networking and libcurl both read the
#     bundle), with a server certificate for the test hosts, localhost and 127.0.0.1;
#   - a fresh HOME, XDG_RUNTIME_DIR and TMPDIR, a D-Bus session with an unlocked gnome-keyring
#     (Secret Service), an Xvfb display of its own and openbox as window manager.
#
#   tests/e2e/sandbox.sh COMMAND [ARG...]
#
# The command sees (besides DISPLAY, HOME, DBUS_SESSION_BUS_ADDRESS):
#   TILVO_E2E_DIR        the sandbox's scratch directory (removed afterwards)
#   TILVO_E2E_CA         the test CA certificate (PEM)
#   TILVO_E2E_CERT/KEY   the server certificate and key for the test hosts (PEM)
#   TILVO_E2E_HOSTS      the test host names, space separated
#   TILVO_E2E_KEYRING_PASSWORD  the keyring's test password
#
# Exit status: the command's; 77 when a needed tool is missing (a skip for ctest) unless
# CI=true, where a missing tool is a failure (exit 1).
set -euo pipefail

self=$(readlink -f "$0")
stage=outer
if [ "${1:-}" = "--inside-namespaces" ] || [ "${1:-}" = "--inside-session" ]; then
  stage=$1
  shift
fi

# The hosts the tests use: the configured service hosts, a few sub-domains of the maker's
# domain (a neighbour that must be refused, a sub-domain of the panel host) and a host whose
# name only ends with the maker's domain, not after a ".".
app_host=${TILVO_APP_HOST:-app.tilvo.example}
other_host=${TILVO_OTHER_HOST:-www.tilvo.example}
maker_domain=${TILVO_MAKER_DOMAIN:-tilvo.example}
test_hosts="$app_host $other_host $maker_domain sub.$app_host evil.$maker_domain api.$maker_domain"
test_hosts="$test_hosts evil$maker_domain"

die_missing() {
  echo "sandbox: missing: $*" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 77
}

case $stage in
outer)
  [ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
  missing=()
  for tool in unshare ip mount openssl Xvfb openbox dbus-run-session gnome-keyring-daemon \
              secret-tool xdotool xwininfo xprop wmctrl import curl; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] || die_missing "${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net --mount --propagation private --fork -- "$self" --inside-namespaces "$@"
  else
    exec unshare --user --map-root-user --net --mount --propagation private --fork -- \
      "$self" --inside-namespaces "$@"
  fi
  ;;

--inside-namespaces)
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tilvo-e2e.XXXXXX")
  trap 'rm -rf "$dir"' EXIT

  # Network: loopback up; a veth pair carries the one non-loopback address (a link-local one,
  # on a link that leads nowhere: nothing is ever sent to it).
  ip link set lo up
  ip link add tilvo0 type veth peer name tilvo1
  ip addr add 169.254.77.1/32 dev tilvo0
  ip link set tilvo0 up
  ip link set tilvo1 up

  # Name resolution: the test hosts on 127.0.0.1; any other name fails at once (the only
  # name server is a closed loopback port).
  {
    echo "127.0.0.1 localhost"
    echo "::1 localhost ip6-localhost ip6-loopback"
    for h in $test_hosts; do echo "127.0.0.1 $h"; done
  } >"$dir/hosts"
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$dir/resolv.conf"
  mount --bind "$dir/hosts" /etc/hosts
  mount --bind "$dir/resolv.conf" /etc/resolv.conf

  # A test CA made now, and a server certificate for every test host signed by it.
  mkdir "$dir/tls"
  (
    cd "$dir/tls"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tilvo test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout ca.key -out ca.pem 2>/dev/null
    san=""
    for h in $test_hosts; do san="${san:+$san,}DNS:$h"; done
    san="$san,DNS:localhost,IP:127.0.0.1"
    openssl req -newkey rsa:2048 -nodes -subj "/CN=$app_host" -keyout server.key \
      -out server.csr 2>/dev/null
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
      "$san" >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
      -extfile server.ext -out server.pem 2>/dev/null
    rm -f ca.key server.csr
  )
  cp "$dir/tls/ca.pem" "$dir/tls/bundle.crt"
  mount --bind "$dir/tls/bundle.crt" /etc/ssl/certs/ca-certificates.crt

  # X displays of their own: the server's socket folder is private to this mount namespace (its
  # abstract socket is private to the network namespace already), and the server takes no lock
  # file in the shared /tmp, so parallel sandboxes can all use the same display number.
  [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
  mount -t tmpfs -o mode=1777,size=1m tmpfs /tmp/.X11-unix

  # Fresh per-user places, so parallel sandboxes share no sign-in directory, keyring, cache or
  # temporary folder.
  mkdir -p "$dir/home" "$dir/runtime" "$dir/tmp"
  chmod 700 "$dir/runtime"
  export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" TMPDIR="$dir/tmp"
  export XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share"
  export XDG_CACHE_HOME="$dir/home/.cache"
  export TILVO_E2E_DIR="$dir" TILVO_E2E_CA="$dir/tls/ca.pem"
  export TILVO_E2E_CERT="$dir/tls/server.pem" TILVO_E2E_KEY="$dir/tls/server.key"
  export TILVO_E2E_HOSTS="$test_hosts"
  export SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt
  unset DISPLAY WAYLAND_DISPLAY GDK_BACKEND DBUS_SESSION_BUS_ADDRESS
  # Nothing leaves through a proxy either: every client talks to the test hosts directly.
  unset http_proxy https_proxy ftp_proxy all_proxy no_proxy \
    HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY NO_PROXY
  set +e
  dbus-run-session -- "$self" --inside-session "$@"
  status=$?
  set -e
  exit $status
  ;;

--inside-session)
  pids=()
  cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  }
  trap cleanup EXIT

  # A display of its own (see the private socket folder above); Xvfb writes its number out
  # once it accepts clients.
  displayfile="$TILVO_E2E_DIR/display"
  Xvfb -displayfd 4 -nolock -screen 0 1920x1080x24 -nolisten tcp 4>"$displayfile" \
    >"$TILVO_E2E_DIR/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do
    [ -s "$displayfile" ] && break
    sleep 0.05
  done
  [ -s "$displayfile" ] || { echo "sandbox: Xvfb did not start" >&2; cat "$TILVO_E2E_DIR/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(tr -d '\n' <"$displayfile")"

  openbox --sm-disable >"$TILVO_E2E_DIR/openbox.log" 2>&1 &
  pids+=($!)
  # openbox is ready once it has claimed the root window's supporting-WM property.
  for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    { echo "sandbox: openbox did not start on $DISPLAY" >&2; cat "$TILVO_E2E_DIR/openbox.log" >&2
      echo "sandbox: Xvfb log:" >&2; cat "$TILVO_E2E_DIR/xvfb.log" >&2; exit 1; }

  # The Secret Service: a fresh login keyring, created and unlocked with the test password.
  export TILVO_E2E_KEYRING_PASSWORD="tilvo-e2e-test-password"
  keyring_env=$(printf '%s' "$TILVO_E2E_KEYRING_PASSWORD" |
    gnome-keyring-daemon --unlock --components=secrets --daemonize 2>"$TILVO_E2E_DIR/keyring.log")
  while IFS= read -r line; do
    case $line in
      *=*) export "${line?}" ;;
    esac
  done <<<"$keyring_env"
  keyring_pid=$(printf '%s\n' "$keyring_env" | sed -n 's/^GNOME_KEYRING_PID=//p')
  [ -n "$keyring_pid" ] && pids+=("$keyring_pid")

  set +e
  "$@"
  status=$?
  set -e
  exit $status
  ;;
esac

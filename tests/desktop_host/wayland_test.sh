#!/usr/bin/env bash
# Runs a test program inside a headless Wayland compositor of its own, with Qt on its Wayland
# platform. Exits 77 (skipped) when the compositor or Qt's Wayland platform is not installed:
# scripts/install-deps installs both.
set -u
test_bin="$1"
shift

if ! command -v weston >/dev/null 2>&1; then
  echo "wayland_test: skipped, weston is not installed"
  exit 77
fi
plugins="$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || true)"
if [ -z "$plugins" ] || ! ls "$plugins"/platforms/libqwayland-generic.so >/dev/null 2>&1; then
  echo "wayland_test: skipped, Qt's Wayland platform (qt6-wayland) is not installed"
  exit 77
fi

runtime="$(mktemp -d)"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
weston --backend=headless-backend.so --socket=wl-test --idle-time=0 >"$runtime/weston.log" 2>&1 &
weston_pid=$!
cleanup() {
  kill "$weston_pid" 2>/dev/null
  wait "$weston_pid" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT

# The compositor is ready once its socket is there.
for _ in $(seq 100); do
  [ -S "$runtime/wl-test" ] && break
  if ! kill -0 "$weston_pid" 2>/dev/null; then
    echo "wayland_test: weston did not start:"
    cat "$runtime/weston.log"
    exit 1
  fi
  sleep 0.1
done
if [ ! -S "$runtime/wl-test" ]; then
  echo "wayland_test: weston made no socket"
  exit 1
fi

QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wl-test "$test_bin" "$@"

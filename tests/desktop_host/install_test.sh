#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user's system gets: the
# programs, the shipped data found beside them, a valid launcher with its icon and its
# software-centre metadata, and a unit that starts the installed line service.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$prefix" "$work"
}
trap cleanup EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
for p in quorline quordesk quorvel-settings quorvel-chan quorvel-contacts quorvel-modemsim; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p not installed"
done
[ -f "$prefix/share/quorvel/Trans/eng.txt" ] || fail "language files not installed"
[ -f "$prefix/share/quorvel/Beep.wav" ] || fail "Beep.wav not installed"
desktop-file-validate "$prefix/share/applications/quordesk.desktop" || fail "launcher invalid"
grep -q '^Exec=quordesk$' "$prefix/share/applications/quordesk.desktop" || fail "launcher Exec"
grep -q '^Icon=quordesk$' "$prefix/share/applications/quordesk.desktop" || fail "launcher Icon"
[ -f "$prefix/share/icons/hicolor/scalable/apps/quordesk.svg" ] || fail "icon not installed"
[ -f "$prefix/share/metainfo/org.quorvel.quordesk.metainfo.xml" ] || fail "metadata not installed"
unit="$prefix/lib/systemd/user/quorline.service"
[ -f "$unit" ] || fail "unit not installed"
grep -q "^ExecStart=$prefix/bin/quorline\$" "$unit" || fail "unit does not start the installed program"
grep -q '^Type=notify$' "$unit" || fail "unit type"

# The installed service fills a new data home from <prefix>/share/quorvel, not from elsewhere.
unset QUORVEL_DATA_DIR
export QUORVEL_HOME="$work/home" QUORVEL_RUNTIME_DIR="$work/run"
mkdir -p "$QUORVEL_RUNTIME_DIR" && chmod 700 "$QUORVEL_RUNTIME_DIR"
"$prefix/bin/quorline" -gc >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
  [ -f "$QUORVEL_HOME/Trans/eng.txt" ] && break
  sleep 0.1
done
[ -f "$QUORVEL_HOME/Trans/eng.txt" ] || fail "installed service did not find its data"
echo "install tree OK"

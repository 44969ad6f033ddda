#!/usr/bin/env bash
# Packs the built programs with scripts/package and checks the .deb a user installs: its fields
# (the Depends line covers the Qt, sound and speech libraries and what the programs load at run
# time), that it carries everything an installation needs at the Debian paths, and that the
# unpacked tree runs from a scratch folder with its own data. Lintian, when present, must find
# no error. Without the built programs there is nothing to pack: the test is skipped.
set -euo pipefail
build_dir=$1
source_dir=$2
programs=(quorline quordesk quorvel-settings quorvel-chan quorvel-contacts quorvel-modemsim)
for p in "${programs[@]}"; do
  if [ ! -x "$build_dir/bin/$p" ]; then
    echo "SKIP: $build_dir/bin/$p is not built; build the programs and the manual first"
    exit 77
  fi
done
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (dpkg-dev)"; exit 77; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
deb=$(BUILD_DIR=$build_dir PACKAGE_DIR=$out/pkg "$source_dir/scripts/package" --no-build)
[ -f "$deb" ] || { echo "FAIL: scripts/package made no package ($deb)"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "quorvel_${version}_${arch}.deb" ] || fail "package file is $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
# Field: expected value (a pattern the whole value must match).
declare -A want=(
  [Package]='quorvel'
  [Version]="$version"
  [Architecture]="$arch"
  [Maintainer]='.+ <[^@ ]+@[^@ ]+>'
  [Installed-Size]='[0-9]+'
  [Section]='comm'
  [Description]='.+'
)
for f in "${!want[@]}"; do
  value=$(field "$f")
  grep -qxE -- "${want[$f]}" <<<"$value" || fail "$f is '$value'"
done
[ "$(field Description | wc -l)" -gt 3 ] || fail "Description has no long text"

# Each library the programs link or load, as its Debian package is named.
depends=$(field Depends | tr ',' '\n' | sed -E 's/^ +//; s/[ (].*//')
for package in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6dbus6 \
               libasound2 libsndfile1 libsamplerate0 libespeak-ng1 \
               libsystemd0 qt6-qpa-plugins libqt6svg6 espeak-ng-data; do
  grep -qx "$package" <<<"$depends" || fail "Depends lacks $package: $(field Depends)"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
has() { grep -qE "^$1 \\./$2\$" <<<"$contents" || fail "package has no $2 ($1)"; }
for p in "${programs[@]}"; do
  has '-rwxr-xr-x' "usr/bin/$p"
  has '-rw-r--r--' "usr/share/man/man1/$p.1.gz"
done
has '-rw-r--r--' usr/share/quorvel/Trans/eng.txt
has '-rw-r--r--' usr/share/quorvel/Beep.wav
has '-rw-r--r--' usr/share/applications/quordesk.desktop
has '-rw-r--r--' usr/share/icons/hicolor/scalable/apps/quordesk.svg
has '-rw-r--r--' usr/share/metainfo/org.quorvel.quordesk.metainfo.xml
has '-rw-r--r--' usr/share/doc/quorvel/html/index.html
has '-rw-r--r--' usr/share/doc/quorvel/copyright
has '-rw-r--r--' usr/share/doc/quorvel/changelog.gz
has '-rw-r--r--' usr/lib/systemd/user/quorline.service
grep -vE '^[^ ]+ \./(usr/.*)?$' <<<"$contents" | grep . && fail "package has files outside /usr"
dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep . && fail "package files not owned by root"

root=$out/root
dpkg-deb -x "$deb" "$root"
grep -qx 'ExecStart=/usr/bin/quorline' "$root/usr/lib/systemd/user/quorline.service" \
  || fail "user unit does not start /usr/bin/quorline"
for p in "${programs[@]}"; do
  file "$root/usr/bin/$p" | grep -q 'not stripped' && fail "$p is not stripped"
done

# The unpacked tree alone: its programs answer, and the line service fills a new data home
# from the package's own share/quorvel.
bin=$root/usr/bin
export QT_QPA_PLATFORM=offscreen QUORVEL_HOME=$out/home QUORVEL_RUNTIME_DIR=$out/run
unset QUORVEL_DATA_DIR
mkdir -p "$QUORVEL_RUNTIME_DIR" && chmod 700 "$QUORVEL_RUNTIME_DIR"
for p in "${programs[@]}"; do
  ldd "$bin/$p" | grep 'not found' && fail "$p needs a library this system lacks"
done
# Program: a word its usage text must hold.
declare -A usage_word=([quorvel-settings]=get [quorvel-contacts]=import [quorvel-modemsim]=--link
                       [quorvel-chan]=probe)
for p in "${!usage_word[@]}"; do
  usage=$("$bin/$p" --help 2>&1 || true)
  grep -qF -- "${usage_word[$p]}" <<<"$usage" || fail "$p --help: $usage"
done
"$bin/quorvel-contacts" add --name 'Ann Lee' --number 5551234 >/dev/null 2>&1 \
  || fail "quorvel-contacts add"
listed=$("$bin/quorvel-contacts" list 2>&1 || true)
grep -q 5551234 <<<"$listed" || fail "quorvel-contacts list: $listed"
"$bin/quorline" -gc >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
  [ -f "$QUORVEL_HOME/Trans/eng.txt" ] && break
  sleep 0.1
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
cmp -s "$QUORVEL_HOME/Trans/eng.txt" "$root/usr/share/quorvel/Trans/eng.txt" \
  || fail "the unpacked line service did not fill the data home from its own data"

# The desktop program starts from the unpacked tree and, told to close a running copy where
# there is none, ends by itself.
timeout 60 "$bin/quordesk" -uia >"$out/quordesk.log" 2>&1 \
  || fail "unpacked quordesk -uia failed: $(cat "$out/quordesk.log")"

if command -v lintian >/dev/null; then
  report=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
  [ -z "$report" ] || echo "lintian: $report"
  grep -q '^E: ' <<<"$report" && fail "lintian finds errors"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s)"
  exit 1
fi
echo "package $(basename "$deb") OK ($(du -k "$deb" | cut -f1) KiB)"

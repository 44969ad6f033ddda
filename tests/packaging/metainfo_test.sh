#!/usr/bin/env bash
# Checks the software-centre metadata as an installation lays it out beside the launcher and the
# icon: the validator accepts the tree without a single warning, the metadata starts the
# launcher we ship, names its icon and the programs, lists the current version as its newest
# release, and each screenshot is one that scripts/screenshots renders, at the release's folder.
set -euo pipefail
metainfo=$1
source_dir=$2
version=$3
screenshot_url=$4
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ -s "$metainfo" ] || { echo "FAIL: no metadata $metainfo"; exit 1; }
share=$tree/usr/share
mkdir -p "$share/metainfo" "$share/applications" "$share/icons/hicolor/scalable/apps"
cp "$metainfo" "$share/metainfo/"
cp "$source_dir/packaging/quordesk.desktop" "$share/applications/"
cp "$source_dir/packaging/quordesk.svg" "$share/icons/hicolor/scalable/apps/"

# Offline on purpose: the screenshots exist on the web only once a release is published.
report=$(appstreamcli validate-tree --no-net --pedantic "$tree" 2>&1) \
  || fail "appstreamcli rejects the tree: $report"
grep -qE '^[EWIP]: ' <<<"$report" && fail "appstreamcli has remarks: $report"

# One field of the metadata, every occurrence: `field launchable` -> quordesk.desktop.
field() { { grep -oE "<$1( [^>]*)?>[^<]*</$1>" "$metainfo" || true; } | sed -E 's/<[^>]*>//g'; }

[ "$(field id)" = org.quorvel.quordesk ] || fail "component id is '$(field id)'"
launchable=$(field launchable)
[ -f "$source_dir/packaging/$launchable" ] || fail "launchable $launchable is not a shipped launcher"
icon=$(sed -n 's/^Icon=//p' "$source_dir/packaging/quordesk.desktop")
[ "$(field icon)" = "$icon" ] || fail "metadata icon '$(field icon)' is not the launcher's '$icon'"
for program in quorline quordesk quorvel-settings quorvel-chan quorvel-contacts quorvel-modemsim; do
  field binary | grep -qx "$program" || fail "metadata does not provide $program"
done

newest=$(grep -m1 -oE '<release [^>]*version="[^"]+"' "$metainfo" | sed -E 's/.*version="([^"]+)"/\1/')
[ "$newest" = "$version" ] || fail "newest release is '$newest', the project is $version"

shots=$(field image)
[ -n "$shots" ] || fail "no screenshots"
for url in $shots; do
  name=${url##*/}
  [ "$url" = "$screenshot_url/$version/$name" ] || fail "screenshot $url is not under $screenshot_url/$version/"
  grep -rqF "\"/$name\"" "$source_dir/tests" || grep -rqF "\"$name\"" "$source_dir/tests"/*/*Screenshots.cpp \
    || fail "no screenshot program draws $name"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s)"
  exit 1
fi
echo "software-centre metadata OK"

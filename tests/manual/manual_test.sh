#!/usr/bin/env bash
# Checks the built manual and manual pages against the programs: each page has its sections and
# names every option and command the program's own usage text (or, for the two programs without
# one, its command-line parser) knows; each page renders without a roff warning; the HTML
# manual has the anchors the desktop opens it at; `cmake --install` puts both in place.
set -euo pipefail
build_dir=$1
source_dir=$2
bin=$build_dir/bin
man1=$build_dir/share/man/man1
html=$build_dir/share/doc/quorvel/html/index.html
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The usage text a program prints for --help (or for a bad command line), either stream.
usage_of() {
  local program=$1
  "$bin/$program" --help 2>&1 || true
}

# The options a usage text names ("--file", "-h"), and the commands it shows after the
# program's name or at the start of an indented line ("send", "get").
words_of_usage() {
  local program=$1 text=$2
  grep -oE '(^|[][ |(=])--?[a-z][a-z0-9-]*' <<<"$text" | sed -E 's/^[][ |(=]//' || true
  grep -oE "$program [a-z]+" <<<"$text" | awk '{print $2}' || true
  grep -oE '^  [a-z]+ [A-Z[]' <<<"$text" | awk '{print $1}' || true
}

# The literal options a parser compares its command line with: QLatin1String("-gc").
words_of_parser() {
  grep -ohE 'QLatin1String\("-[a-z]+"\)' "$@" | sed -E 's/QLatin1String\("(.*)"\)/\1/'
}

# Roff to plain text: escaped hyphens and font changes removed.
plain_page() {
  sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/\\\(aq/'"'"'/g' "$1"
}

declare -A page_words
for program in quorvel-settings quorvel-chan quorvel-contacts quorvel-modemsim; do
  if [ ! -x "$bin/$program" ]; then
    fail "$bin/$program is not built"
    continue
  fi
  text=$(usage_of "$program")
  [ -n "$text" ] || fail "$program printed no usage"
  page_words[$program]=$(words_of_usage "$program" "$text" | sort -u)
done
page_words[quordesk]=$(words_of_parser "$source_dir/desktop/host/DeskStartup.cpp" | sort -u)
page_words[quorline]=$(words_of_parser "$source_dir/service/host/RunMode.cpp" | sort -u)

for program in quorline quordesk quorvel-settings quorvel-chan quorvel-contacts quorvel-modemsim; do
  page=$man1/$program.1
  if [ ! -s "$page" ]; then
    fail "no manual page $page"
    continue
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS; do
    grep -q "^\.SH $section\$" "$page" || fail "$program(1) has no $section section"
  done
  grep -q "^$program \\\\- " "$page" || fail "$program(1): NAME does not name $program"
  [ -n "${page_words[$program]:-}" ] || fail "found no options of $program to check"
  text=$(plain_page "$page")
  # An option counts as documented in the OPTIONS section only; a mention in the synopsis
  # says nothing of what it does. Commands may be described in a section of their own.
  options=$(sed -n '/^\.SH OPTIONS$/,/^\.SH /p' <<<"$text")
  for word in ${page_words[$program]:-}; do
    where=$text
    [[ $word == -* ]] && where=$options
    # Whole words only: "--file" must not pass for "--file-name", "list" for "listen".
    grep -qE -- "(^|[^a-z0-9-])$word([^a-z0-9-]|\$)" <<<"$where" \
      || fail "$program(1) does not document $word"
  done
  # Rendered as a reader gets it, roff's warnings (an unknown request, a bad escape) are
  # errors here. Minimal systems have no man; groff alone then does the same check.
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $program.1"
  elif command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff $program.1"
  else
    warnings=
  fi
  [ -z "$warnings" ] || fail "$program(1) renders with warnings: $warnings"
done

# The anchors the desktop opens the manual at, one per window.
if [ ! -s "$html" ]; then
  fail "no manual $html"
else
  for anchor in dialog-main dialog-call-details dialog-search dialog-contacts dialog-contact \
                dialog-events events-answering events-incoming events-advanced dialog-popup \
                dialog-call-controller dialog-greeting-creator dialog-properties \
                properties-general properties-devices properties-line-state properties-log \
                properties-speech properties-network dialog-caller-id dialog-service-manager \
                dialog-dialer dialog-journal-viewer dialog-translation-editor \
                answering-machine remote-access ncid-feed block-lists troubleshooting; do
    grep -q "id=\"$anchor\"" "$html" || fail "the manual has no anchor #$anchor"
  done
  # Each program's section is the page's own text: an option documented on a page is in
  # the manual too.
  for program in quorline quordesk quorvel-settings quorvel-chan quorvel-contacts quorvel-modemsim; do
    grep -q "id=\"command-$program\"" "$html" || fail "the manual has no section for $program"
  done
fi

cmake --install "$build_dir" --component doc --prefix "$prefix" >/dev/null
[ -s "$prefix/share/doc/quorvel/html/index.html" ] || fail "manual not installed at share/doc/quorvel/html"
for program in quorline quordesk quorvel-settings quorvel-chan quorvel-contacts quorvel-modemsim; do
  [ -s "$prefix/share/man/man1/$program.1" ] || fail "$program.1 not installed at share/man/man1"
done
if command -v man >/dev/null; then
  # man finds an installed page by name through the prefix's man folder.
  MANPATH="$prefix/share/man" MANWIDTH=80 man quorvel-contacts 2>/dev/null | grep -q 'import' \
    || fail "man quorvel-contacts does not find the installed page"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s)"
  exit 1
fi
echo "manual and manual pages OK"

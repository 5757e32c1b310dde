#!/usr/bin/env bash
# Checks the packages that cpack made, without installing anything:
# - linux (the default; build/release, `cpack --preset linux`): the .deb's
#   control fields and files, unpacked with dpkg-deb -x into a temporary
#   folder (its manual page and changelog the build's, compressed), and the
#   .tar.gz's files; lintian's verdict on the .deb when lintian is installed;
# - windows (build/windows, `cpack --preset windows`): the ZIP's order, its
#   program and its example files.
# Then the unpacked program of each package runs an unpacked example from an
# empty folder (the Windows one under the build's Wine), and its console and
# its report must be the expected ones (e2e/golden/, the clock normalised as
# the end-to-end tests do).
#
#   tools/check_packages.sh [linux|windows] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
platform=${1:-linux}
build=$(cd "${2:-build/$([ "$platform" = windows ] && echo windows || echo release)}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
problems=0
problem() {
  echo "check_packages: $*" >&2
  problems=$((problems + 1))
}

# same_lines <what> <expected> <actual>: the two texts are the same.
same_lines() {
  if [ "$2" != "$3" ]; then
    problem "$1: not as expected:"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") >&2 || true
  fi
}

# The texts made from the tree's pages, in each package beside the examples.
TEXTS="GUIDA.txt GUIDA_TECNICA.txt"

# expected_entries <top> <program's folder> <texts' folder> <folders...> [--
# <more files...>]: the entries a package must hold, one "mode owner path" a
# line as `tar -tv --numeric-owner` shows them; <folders...> are the folders
# that the package lists too, <more files...> its other plain files.
expected_entries() {
  local top=$1 bin=$2 doc=$3 entry example text
  shift 3
  local files=false
  for entry in "$@"; do
    if [ "$entry" = -- ]; then files=true; continue; fi
    if $files; then echo "-rw-r--r-- 0/0 $top$entry"; else echo "drwxr-xr-x 0/0 $top$entry/"; fi
  done
  echo "-rwxr-xr-x 0/0 $top$bin/calbonestrivadumpel"
  for text in $TEXTS; do echo "-rw-r--r-- 0/0 $top$doc/$text"; done
  echo "drwxr-xr-x 0/0 $top$doc/examples/"
  for example in examples/*.dat; do echo "-rw-r--r-- 0/0 $top$doc/$example"; done
}

# in_name_order <what> <paths, one a line>: a package lists its entries in the
# order of their names, whatever order the packager's file system gave them in.
in_name_order() {
  same_lines "$1: the order of the entries" "$(LC_ALL=C sort <<<"$2")" "$2"
}

# The "mode owner path" of each entry of a tar stream on standard input.
listed_entries() {
  tar -tv --numeric-owner | awk '{ print $1, $2, $6 }' | sort
}

# check_unpacked <program> <doc folder> <examples folder as the guide names
# it>: the unpacked guide is the build's, the examples are the tree's, and the
# program is static and stripped; then it runs an example.
check_unpacked() {
  local program=$1 doc=$2
  check_guide "$doc" "$3"
  same_examples "$doc/examples"
  if readelf -l "$program" | grep -q INTERP; then problem "$program is not linked statically"; fi
  if readelf -S "$program" | grep -q -e '\.symtab' -e '\.debug_'; then problem "$program is not stripped"; fi
  run_example "$doc/examples" "$program"
}

# check_guide <texts' folder> <examples folder>: the package's texts are the
# ones the build made from the tree's pages (build/<preset>/package/), plain
# 7-bit text with LF line ends, lines of at most 80 columns and no Markdown,
# and the guide says where this package holds the examples.
check_guide() {
  local text guide
  for text in $TEXTS; do
    guide=$1/$text
    cmp -s "$build/package/$text" "$guide" || problem "$guide differs from the build's $build/package/$text"
    if [ ! -s "$guide" ] || [ -n "$(tail -c 1 "$guide")" ]; then problem "$guide is empty or its last line has no line end"; fi
    local bad  # <grep pattern>:<what the lines it finds hold>
    for bad in "[^ -~]:a character other than printable 7-bit ASCII (a CR, a tab, UTF-8)" \
               ".\{81\}:more than 80 columns" \
               '`\|\*\*\|^ *#\|<!--\|](:Markdown'; do
      if LC_ALL=C grep -n -e "${bad%%:*}" "$guide" >"$work/guide.bad"; then
        problem "$guide: ${bad#*:}: $(head -n 3 "$work/guide.bad")"
      fi
    done
  done
  grep -q -F "$2" "$1/GUIDA.txt" || problem "$1/GUIDA.txt does not say that the examples are in $2"
}

# same_examples <folder>: the folder holds the tree's example data files.
same_examples() {
  for example in examples/*.dat; do
    cmp -s "$example" "$1/${example#examples/}" || problem "$1/${example#examples/} differs from $example"
  done
}

# run_example <examples folder> <program and its runner...>: the program runs
# the example capriata_3_nodi.dat of that folder from an empty folder to the
# expected console and report. The name typed is short (a name has at most 50
# bytes): a link beside the empty folder leads to the unpacked examples.
run_example() {
  local examples=$1 run status=0 transcript report
  shift
  run=$(mktemp -d "$work/run.XXXXXX")
  ln -s "$(cd "$examples" && pwd)" "$run.examples"
  local typed=../$(basename "$run").examples/capriata_3_nodi.dat
  (cd "$run" && printf '%s\n\n' "$typed" | timeout 300 "$@" >"$run.out" 2>"$run.err") || status=$?
  [ "$status" -eq 0 ] || problem "$*: exit status $status"
  [ ! -s "$run.err" ] || problem "$* wrote to the standard error: $(cat "$run.err")"
  same_lines "$*: the files left in the folder" "Relazione.csv" "$(ls -A "$run")"
  transcript=$(sed 's/^\( >>> Tempo di esecuzione  : \)-\?[0-9]*\.[0-9][0-9]\( secondi\.\r\)$/\1<SECONDI>\2/' "$run.out" | od -c)
  same_lines "$*: the console" "$(sed "s|capriata\.dat|$typed|" e2e/golden/capriata3_all.out | od -c)" "$transcript"
  report=$(sed '$ s/^ Elaborazione effettuata il:;;  [A-Za-z'\'']* [0-9]*\/[0-9]*\/[0-9]*  [0-9]*:[0-9]*:[0-9]*\.$/ Elaborazione effettuata il:;;  <GIORNO> <DATA>  <ORA>./' \
    "$run/Relazione.csv" 2>/dev/null | od -c)
  same_lines "$*: the report" "$(od -c <e2e/golden/capriata3_all.csv)" "$report"
}

check_linux() {
  local version arch deb tgz
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  arch=$(dpkg --print-architecture)
  deb=$build/calbonestrivadumpel_${version}_${arch}.deb
  tgz=$build/calbonestrivadumpel-linux.tar.gz
  echo "== $deb"
  dpkg-deb --info "$deb"
  for field in Package:calbonestrivadumpel "Version:$version" "Architecture:$arch" Section:science Priority:optional; do
    same_lines "control field ${field%%:*}" "${field#*:}" "$(dpkg-deb --field "$deb" "${field%%:*}")"
  done
  for field in Maintainer Description Installed-Size; do
    [ -n "$(dpkg-deb --field "$deb" "$field")" ] || problem "control field $field missing"
  done
  # The Maintainer is the author of the changelog's latest entry; the program
  # has no web site, so there is no Homepage.
  same_lines "control field Maintainer" "$(sed -n 's/^ -- \(.* <[^>]*>\)  .*/\1/p' packaging/debian/changelog | head -n 1)" \
    "$(dpkg-deb --field "$deb" Maintainer)"
  same_lines "control field Homepage" "" "$(dpkg-deb --field "$deb" Homepage)"
  # The long description's lines start with one space: more would show them as they are, unwrapped.
  if dpkg-deb --field "$deb" Description | tail -n +2 | grep -q -v '^ [^ ]'; then
    problem "control field Description: a line of the long description does not start with one space"
  fi
  # A static program needs no other package.
  for field in Depends Pre-Depends Recommends; do
    same_lines "control field $field" "" "$(dpkg-deb --field "$deb" "$field")"
  done
  dpkg-deb --contents "$deb"
  same_lines "the .deb's entries" \
    "$(expected_entries . /usr/bin /usr/share/doc/calbonestrivadumpel /usr /usr/bin /usr/share /usr/share/doc \
       /usr/share/doc/calbonestrivadumpel /usr/share/man /usr/share/man/man1 /usr/share/lintian \
       /usr/share/lintian/overrides -- /usr/share/doc/calbonestrivadumpel/changelog.gz \
       /usr/share/man/man1/calbonestrivadumpel.1.gz /usr/share/lintian/overrides/calbonestrivadumpel | sort)" \
    "$(dpkg-deb --fsys-tarfile "$deb" | listed_entries)"
  in_name_order "the .deb" "$(dpkg-deb --fsys-tarfile "$deb" | tar -t)"
  dpkg-deb --extract "$deb" "$work/deb"
  dpkg-deb --control "$deb" "$work/control"
  (cd "$work/deb" && md5sum --check --quiet "$work/control/md5sums") || problem "the .deb's md5sums do not match its files"
  # The manual page and the changelog are the build's (compressed by gzip -9n,
  # so the same bytes from every build); the override is the tree's.
  cmp -s "$build/package/calbonestrivadumpel.1.gz" "$work/deb/usr/share/man/man1/calbonestrivadumpel.1.gz" ||
    problem "the .deb's manual page differs from the build's $build/package/calbonestrivadumpel.1.gz"
  cmp -s "$build/package/changelog.gz" "$work/deb/usr/share/doc/calbonestrivadumpel/changelog.gz" ||
    problem "the .deb's changelog differs from the build's $build/package/changelog.gz"
  cmp -s packaging/debian/lintian-overrides "$work/deb/usr/share/lintian/overrides/calbonestrivadumpel" ||
    problem "the .deb's lintian override differs from packaging/debian/lintian-overrides"
  check_lintian "$deb"
  check_unpacked "$work/deb/usr/bin/calbonestrivadumpel" "$work/deb/usr/share/doc/calbonestrivadumpel" \
    /usr/share/doc/calbonestrivadumpel/examples/

  echo "== $tgz"
  tar -tvzf "$tgz" --numeric-owner
  same_lines "the .tar.gz's entries" "$(expected_entries calbonestrivadumpel-linux "" "" | sort)" \
    "$(gzip -dc "$tgz" | listed_entries)"
  in_name_order "the .tar.gz" "$(gzip -dc "$tgz" | tar -t)"
  mkdir "$work/tgz"
  tar -xzf "$tgz" -C "$work/tgz"
  check_unpacked "$work/tgz/calbonestrivadumpel-linux/calbonestrivadumpel" "$work/tgz/calbonestrivadumpel-linux" \
    calbonestrivadumpel-linux/examples/
}

# check_lintian <deb>: lintian --pedantic finds nothing but the missing
# copyright file (the tree has no licence to put in it). Skipped, and said so,
# where lintian is not installed: it is no part of the build.
check_lintian() {
  if ! command -v lintian >/dev/null; then
    echo "check_packages: lintian is not installed: the .deb's lintian check is skipped"
    return
  fi
  local tags
  tags=$(lintian --pedantic --display-info --tag-display-limit 0 "$1" 2>&1 | grep -v -e '^running with root privileges' \
         -e '^E: calbonestrivadumpel: no-copyright-file$' || true)
  [ -z "$tags" ] || problem "lintian: $tags"
}

# The ZIP's contents are the Windows package's own business; what is checked
# here is that its program runs its examples.
check_windows() {
  local zip=$build/calbonestrivadumpel-windows.zip folder=$work/zip/calbonestrivadumpel-windows
  echo "== $zip"
  in_name_order "the ZIP" "$(cmake -E tar tf "$zip")"
  mkdir "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$zip")
  [ -f "$folder/calbonestrivadumpel.exe" ] || problem "$zip holds no calbonestrivadumpel-windows/calbonestrivadumpel.exe"
  same_examples "$folder"
  run_example "$folder" "$build/wine-run" "$folder/calbonestrivadumpel.exe"
}

case $platform in
  linux) check_linux ;;
  windows) check_windows ;;
  *) echo "usage: tools/check_packages.sh [linux|windows] [build folder]" >&2; exit 2 ;;
esac

if [ "$problems" -gt 0 ]; then
  echo "check_packages: $problems problem(s)" >&2
  exit 1
fi
echo "check_packages: the $platform packages are as expected"

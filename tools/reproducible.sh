#!/usr/bin/env bash
# Builds the packages of one commit twice and compares them byte for byte: the
# .deb and the .tar.gz of `cpack --preset linux` and the ZIP of `cpack --preset
# windows`. The two checkouts lie in folders of different names and lengths and
# are built with different umasks and time zones; only the program is built,
# not the tests. Run tools/bootstrap.sh windows first.
#
#   tools/reproducible.sh [commit]     (default: HEAD; uncommitted changes are not built)
#
# Packages that differ are kept in build/reproducible/ (first/ and second/) for
# a closer look (diffoscope, if installed, shows where).
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
repository=$(git rev-parse --path-format=absolute --git-common-dir)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# build_packages <folder> <umask> <time zone>: the packages of $commit, checked
# out in <folder>, and copied to <folder>.packages/.
build_packages() {
  local folder=$1 log=$1.log
  git clone --quiet --shared --no-checkout "$repository" "$folder"
  git -C "$folder" checkout --quiet --detach "$commit"
  mkdir "$folder.packages"
  # Chained by &&: errexit does not hold inside a subshell whose status an if tests.
  if ! (
    cd "$folder" &&
      umask "$2" &&
      export TZ=$3 &&
      cmake --preset release &&
      cmake --build --preset release --target calbonestrivadumpel &&
      cpack --preset linux &&
      cmake --preset windows &&
      cmake --build --preset windows --target calbonestrivadumpel &&
      cpack --preset windows &&
      cp build/release/*.deb build/release/*.tar.gz build/windows/*.zip "$folder.packages/"
  ) >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "reproducible: the build in $folder failed" >&2
    exit 1
  fi
}

start=$SECONDS
echo "reproducible: building $commit twice"
build_packages "$work/first" 022 UTC
build_packages "$work/second-checkout-of-the-commit" 002 America/Los_Angeles
first=$work/first.packages
second=$work/second-checkout-of-the-commit.packages

status=0
for package in "$first"/*; do
  name=$(basename "$package")
  if cmp -s "$package" "$second/$name"; then
    echo "reproducible: same bytes: $name ($(sha256sum <"$package" | cut -c1-16))"
  else
    echo "reproducible: DIFFERENT: $name (kept in build/reproducible/)" >&2
    mkdir -p build/reproducible/first build/reproducible/second
    cp "$package" build/reproducible/first/
    [ -e "$second/$name" ] && cp "$second/$name" build/reproducible/second/
    status=1
  fi
done
for expected in deb tar.gz zip; do
  if ! compgen -G "$first/*.$expected" >/dev/null; then
    echo "reproducible: no .$expected was made" >&2
    status=1
  fi
done
echo "reproducible: $((SECONDS - start)) s"
exit $status

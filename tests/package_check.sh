#!/bin/sh
# Installs the .deb that scripts/package made on this machine, as a user would, checks what it
# installed, and removes it again:
#   - the installed quarl assembles the examples as the build's quarl does (image, listing, map,
#     standard output and error, exit status), and as tests/examples holds them;
#   - quarl-lsp --version and the .vsix's manifest give the package's version; `man -w quarl` finds
#     the manual page;
#   - a C program builds against the library with pkg-config, shared and with --static, and with
#     CMake's find_package(quarl) linking quarl::quarl and quarl::quarl_static, and each runs;
#   - after apt-get remove no file of the package is left, nor libquarl in ld.so's cache, and after
#     apt-get purge dpkg knows no quarl.
# It needs root and dpkg (CI runs it as root after the test suite, .ci/run); elsewhere it skips,
# and it stops where quarl is installed already, since it would remove that.
#
#   package_check.sh DEB BUILD SOURCE
set -eu
deb=$(realpath "$1")
build=$(realpath "$2")
source=$(realpath "$3")
if [ "$(id -u)" != 0 ] || ! command -v dpkg >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "package check: needs root, dpkg and apt-get"
  [ "${CI:-}" = true ] || [ "${QUARL_REQUIRE_EMULATORS:-0}" = 1 ] && exit 1
  exit 77
fi
if dpkg -s quarl >/dev/null 2>&1; then
  echo "package check: a package quarl is installed already; remove it first"
  exit 1
fi
work=$(mktemp -d)
cleanup() {
  if dpkg -s quarl >/dev/null 2>&1; then apt-get remove -y -qq quarl >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

# Images often leave the manual pages and documents out (dpkg's path-exclude); the package's own
# are taken in, so that the check sees what the package holds.
apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--path-include=/usr/share/man/man1/quarl.1 \
        -o Dpkg::Options::=--path-include='/usr/share/doc/quarl/*' "$deb" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; echo "FAIL apt-get install $deb"; exit 1; }
version=$(dpkg-query -W -f='${Version}' quarl)
echo "installed quarl $version"

[ "$(command -v quarl)" = /usr/bin/quarl ] || fail "quarl on the PATH is $(command -v quarl), not /usr/bin/quarl"
[ "$(quarl-lsp --version)" = "quarl-lsp $version" ] || fail "quarl-lsp --version prints '$(quarl-lsp --version)'"
man -w quarl >/dev/null 2>&1 || fail "man -w quarl finds no manual page"
vsix_version=$(python3 -c "import json, sys, zipfile; print(json.loads(zipfile.ZipFile(sys.argv[1]).read('extension/package.json'))['version'])" \
               /usr/share/quarl/editors/quarl.vsix 2>/dev/null) || vsix_version=none
case $vsix_version in "$version" | "$version".*) ;; *) fail "quarl.vsix is version $vsix_version, not $version" ;; esac
for f in /usr/share/quarl/editors/quarl.vsix /usr/share/quarl/editors/vim/syntax/quarl.vim \
         /usr/share/quarl/editors/vscode/syntaxes/quarl.tmLanguage.json /usr/share/doc/quarl/copyright; do
  [ -s "$f" ] || fail "$f is missing"
done

# The examples, both ways of running, by the installed quarl and the build's.
for example in "$source"/examples/*.asm; do
  name=$(basename "$example" .asm)
  for who in installed built; do
    mkdir -p "$work/$who" && cp "$example" "$work/$who/"
    program=/usr/bin/quarl
    [ $who = built ] && program=$build/quarl
    (cd "$work/$who" && { "$program" "$name" >"$name.1.out" 2>"$name.1.err"; echo $? >"$name.1.status"
                          "$program" -l "$name.lst" -m "$name.map" -o "$name.bin" "$name.asm" \
                                     >"$name.2.out" 2>"$name.2.err"; echo $? >"$name.2.status"; })
  done
  for kind in com lst map bin 1.out 1.err 1.status 2.out 2.err 2.status; do
    cmp -s "$work/installed/$name.$kind" "$work/built/$name.$kind" || fail "$name.$kind differs from the build's"
  done
done
python3 "$source/tests/examples_check.py" /usr/bin/quarl "$source/examples" "$source/tests/examples" \
  || fail "the installed quarl assembles the examples otherwise than tests/examples holds"

# The library from C: one program, built four ways.
cp "$source/tests/lib/use_library.c" "$work/use.c"
# (LINKS names whether the program loads libquarl.so.1 or holds the library itself.)
runs() {
  what=$1 program=$2 links=$3
  [ -x "$program" ] || { fail "$what: nothing was built"; return; }
  [ "$("$program")" = assembled ] || fail "$what: the program does not assemble"
  if ldd "$program" 2>/dev/null | grep -Eq 'libquarl\.so\.1 => /(usr/)?lib/'; then loads=yes; else loads=no; fi
  [ $loads = "$links" ] || fail "$what: loads libquarl.so.1: $loads"
}
# shellcheck disable=SC2046
cc "$work/use.c" $(pkg-config --cflags --libs quarl) -o "$work/use-pc" || fail "cc with pkg-config --libs quarl"
runs "pkg-config" "$work/use-pc" yes
# shellcheck disable=SC2046
cc -static "$work/use.c" $(pkg-config --cflags --libs --static quarl) -o "$work/use-pc-static" \
  || fail "cc -static with pkg-config --libs --static quarl"
runs "pkg-config --static" "$work/use-pc-static" no
for target in quarl quarl_static; do
  project="$work/cmake-$target"
  mkdir -p "$project"
  cp "$work/use.c" "$project/"
  cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(use LANGUAGES C)
find_package(quarl $version REQUIRED)
add_executable(use use.c)
target_link_libraries(use PRIVATE quarl::$target)
CMAKE
  if cmake -S "$project" -B "$project/build" >"$project/log" 2>&1 && cmake --build "$project/build" >>"$project/log" 2>&1; then
    links=yes
    [ $target = quarl_static ] && links=no
    runs "find_package, quarl::$target" "$project/build/use" $links
  else
    cat "$project/log"
    fail "find_package(quarl) with quarl::$target"
  fi
done

# Removed, it leaves nothing of itself.
files=$(dpkg-query -L quarl)
apt-get remove -y -qq quarl >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get remove quarl"; }
left=0
for f in $files; do
  if [ -e "$f" ] && ! [ -d "$f" ]; then echo "left: $f"; left=$((left + 1)); fi
done
for d in /usr/share/quarl /usr/share/doc/quarl /usr/lib/x86_64-linux-gnu/cmake/quarl; do
  [ -e "$d" ] && { echo "left: $d"; left=$((left + 1)); }
done
[ $left = 0 ] || fail "$left files of the package are left after apt-get remove"
ldconfig -p | grep -q libquarl && fail "ld.so's cache still names libquarl"
# (remove keeps dpkg's record of a package with maintainer scripts until it is purged)
apt-get purge -y -qq quarl >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get purge quarl"; }
dpkg -s quarl >/dev/null 2>&1 && fail "quarl is still known to dpkg after apt-get purge"
examples=$(find "$source/examples" -name "*.asm" | wc -l)
if [ $failed = 0 ]; then
  echo "package check passed: installed, $examples examples in both forms as built, man page, 4 library builds, removed and purged"
else
  echo "package check: $failed failures"
fi
[ $failed = 0 ]

#!/bin/sh
# Installs the build into a temporary prefix and checks that the program and its manual page land.
set -e
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/quarl" ] || { echo "bin/quarl missing"; exit 1; }
[ -f "$prefix/share/man/man1/quarl.1" ] || { echo "share/man/man1/quarl.1 missing"; exit 1; }
"$prefix/bin/quarl" | head -1 | grep -q "Vantrel v1.0"
echo "installed bin/quarl and share/man/man1/quarl.1"

#!/bin/bash
# Links BUILD/quarl-reference: the objects of BUILD's quarl with fuzz/no_rehearsal.cpp in place of
# the rehearsal, for the differential check of check_outcomes.py --reference. The archive member
# of the rehearsal is then never pulled in, since the stand-in defines everything it would.
#
#   fuzz/build_reference.sh BUILD
set -euo pipefail
build=$(cd "${1:?usage: fuzz/build_reference.sh BUILD}" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
ninja -C "$build" quarl >/dev/null
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
sanitize=()
if grep -q '^QUARL_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
fi
"$cxx" -std=c++20 -O1 -g -Wall -Wextra "${sanitize[@]}" -I "$repo/src" -I "$build" \
    -c "$repo/fuzz/no_rehearsal.cpp" -o "$build/no_rehearsal.o"
"$cxx" "${sanitize[@]}" "$build/CMakeFiles/quarl.dir/src/driver/main.cpp.o" "$build/no_rehearsal.o" \
    "$build/libquarl_core.a" -o "$build/quarl-reference"

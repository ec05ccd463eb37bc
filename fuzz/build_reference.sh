#!/bin/bash
# Builds BUILD/quarl-reference, the twin of BUILD/quarl that never plays a recorded preparatory
# pass (fuzz/reference_main.cpp), for the differential check of check_outcomes.py --reference.
#
#   fuzz/build_reference.sh BUILD
set -euo pipefail
build=$(cd "${1:?usage: fuzz/build_reference.sh BUILD}" && pwd)
ninja -C "$build" quarl-cli quarl-reference >/dev/null

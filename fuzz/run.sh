#!/bin/bash
# Coverage-guided fuzzing of the quarl binary with AFL++ under ASan and UBSan.
#
#   fuzz/run.sh SECONDS
#
# Environment:
#   FUZZ_JOBS   number of afl-fuzz instances (one main, the rest secondaries; default 1); every
#               second instance fuzzes the options form (listing, map, -o, -p, -X gnu, and the parallel first reading
#               in 64-byte chunks on two threads)
#   FUZZ_WORK   folder for seeds, AFL state and findings (default: a new temporary folder,
#               removed afterwards unless something was found); an existing FUZZ_WORK with
#               AFL state is resumed
#   FUZZ_BUILD  folder of the instrumented build (default: build-afl in the repository)
#   FUZZ_CHECK  0 skips the replay of the corpus through fuzz/check_outcomes.py (default 1)
#
# Exit status: 0 when AFL found no crash and no hang and every corpus input ends as documented
# (status, messages, report, leaks) and alike in the reference build that never plays a recorded
# pass (fuzz/build_reference.sh); 1 otherwise, after listing the inputs.
set -euo pipefail
# The body is one compound command, so bash has read all of it before it starts: editing the
# script while a long run is going does not disturb that run.
{

seconds=${1:?usage: fuzz/run.sh SECONDS}
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=${FUZZ_JOBS:-1}
build=${FUZZ_BUILD:-$repo/build-afl}
work=${FUZZ_WORK:-$(mktemp -d /tmp/quarl-fuzz.XXXXXX)}
mkdir -p "$work"

for tool in afl-fuzz afl-cc afl-c++ afl-cmin; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool not found (apt-get install afl++)" >&2; exit 1; }
done

# Instrumented build; ninja rebuilds only what changed.
if [ ! -f "$build/build.ninja" ]; then
    CC=afl-cc CXX=afl-c++ cmake -S "$repo" -B "$build" -G Ninja \
        -DQUARL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" quarl-cli quarl-small-chunks >/dev/null
target=$build/quarl
# The reference build for the differential replay; without it the replay checks outcomes only.
reference=()
if "$repo/fuzz/build_reference.sh" "$build" >"$work/reference.log" 2>&1; then
    reference=(--reference "$build/quarl-reference")
else
    echo "run.sh: no reference build (see $work/reference.log); the replay skips the comparison" >&2
fi

python3 "$repo/fuzz/make_dict.py" --check "$repo" ||
    echo "run.sh: fuzz/quarl.dict is out of date with the keyword table; run fuzz/make_dict.py" >&2

# Sanitizers must abort, not exit: exit status 1 is one of quarl's own results. Leaks are not
# checked while fuzzing (the process ends through exit() on every error path).
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:symbolize=0
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export AFL_NO_AFFINITY=1 AFL_QUIET=1
# The work folder is private (mktemp -d), so the /tmp caution of afl-cmin does not apply.
export AFL_ALLOW_TMP=1

if [ -d "$work/out/main/queue" ]; then
    seeds=-                                   # resume the previous session
else
    rm -rf "$work/seeds-all" "$work/seeds"
    python3 "$repo/fuzz/seeds.py" "$repo" "$work/seeds-all"
    mkdir -p "$work/cmin"
    if timeout 300 afl-cmin -i "$work/seeds-all" -o "$work/seeds" -m none -t 2000 \
            -f "$work/cmin/t.asm" -- "$target" "$work/cmin/t.asm" >"$work/cmin.log" 2>&1; then
        echo "run.sh: $(ls "$work/seeds" | wc -l) seeds after afl-cmin"
    else
        echo "run.sh: afl-cmin failed (see $work/cmin.log); using all seeds"
        rm -rf "$work/seeds"; cp -r "$work/seeds-all" "$work/seeds"
    fi
    seeds=$work/seeds
fi

# quarl derives its output name from its argument, so every instance gets its own folder:
# it reads <folder>/t.asm and writes <folder>/t.com. Every second instance runs the options
# form instead, with a listing, a map, a named image, a pass limit and the editors' diagnostics,
# through the build whose parallel first reading cuts the text into 64-byte chunks (-j 2), so
# that chunk boundaries fall everywhere in what the fuzzer writes.
pids=()
for ((i = 0; i < jobs; i++)); do
    if [ "$i" -eq 0 ]; then role=(-M main); name=main; else role=(-S "s$i"); name=s$i; fi
    dir=$work/run/$name
    mkdir -p "$dir"
    options=()
    program=$target
    if [ $((i % 2)) -eq 1 ]; then
        options=(-q -X gnu -p 20 -j 2 -l "$dir/t.lst" -m "$dir/t.map" -o "$dir/t.img")
        program=$build/quarl-small-chunks
    fi
    afl-fuzz "${role[@]}" -i "$seeds" -o "$work/out" -x "$repo/fuzz/quarl.dict" \
        -m none -t 2000 -V "$seconds" -f "$dir/t.asm" \
        -- "$program" "${options[@]}" "$dir/t.asm" >"$work/afl-$name.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=$?; done

crashes=$(find "$work/out" -path '*/crashes/id:*' 2>/dev/null | sort)
hangs=$(find "$work/out" -path '*/hangs/id:*' 2>/dev/null | sort)
execs=$(cat "$work"/out/*/fuzzer_stats 2>/dev/null | awk '$1 == "execs_done" { s += $3 } END { print s + 0 }')
echo "run.sh: $jobs instance(s), ${seconds}s, $execs executions, work folder $work"
if [ "$status" -ne 0 ]; then
    echo "run.sh: afl-fuzz failed (status $status); see $work/afl-*.log" >&2
    tail -20 "$work"/afl-*.log >&2
    exit 1
fi
failed=0
if [ -n "$crashes" ]; then
    echo "run.sh: AFL found crashes:" >&2
    echo "$crashes" >&2
    failed=1
fi
if [ -n "$hangs" ]; then
    # AFL's limit is short; a hang counts only if a longer run confirms it (check_outcomes.py).
    echo "run.sh: AFL timeouts, confirmed with a longer limit:"
    # shellcheck disable=SC2086
    python3 "$repo/fuzz/check_outcomes.py" --hangs "$target" $hangs || failed=1
fi
[ "$failed" = 0 ] || exit 1
echo "run.sh: no crashes, no hangs"
if [ "${FUZZ_CHECK:-1}" != 0 ]; then
    # AFL sees only signals; the replay also checks exit statuses, messages and the report, and
    # compares every run with the reference build. The main instance imports what the others
    # find, so its queue stands for all of them.
    if ! python3 "$repo/fuzz/check_outcomes.py" "${reference[@]}" "$target" "$work/out/main/queue" \
            >"$work/check.log"; then
        echo "run.sh: inputs that did not end as documented:" >&2
        cat "$work/check.log" >&2
        exit 1
    fi
    tail -1 "$work/check.log"
fi
[ -n "${FUZZ_WORK:-}" ] || rm -rf "$work"
exit 0
}

#!/bin/sh
# Runs fuzz targets side by side, each for the given seconds, starting from
# its checked-in seed corpus (tests/fuzz/corpus/<target>); what a run learns
# goes to <build>/corpus/<target>, faulty inputs to <build>/findings/<target>
# (those of earlier runs move to findings/<target>/earlier). Prints each
# target's executions and findings; fails when this run found any.
#
#   tools/run_fuzz.sh <fuzz build folder> <seconds> <target>...
set -u
# Absolute paths: the whole-program targets move into scratch folders.
build=$(cd "$1" && pwd) seconds=$2 seeds=$(pwd)/tests/fuzz/corpus
shift 2
status=0
for target in "$@"; do
    mkdir -p "$build/corpus/$target" "$build/findings/$target/earlier" "$seeds/$target"
    find "$build/findings/$target" -maxdepth 1 -type f -exec mv {} "$build/findings/$target/earlier/" \;
    "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$target/" \
        "$build/corpus/$target" "$seeds/$target" >"$build/findings/$target.log" 2>&1 &
done
wait
for target in "$@"; do
    log="$build/findings/$target.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    found=$(find "$build/findings/$target" -maxdepth 1 -type f | wc -l)
    printf '%-16s %12s executions, %s findings\n' "$target" "${runs:-?}" "$found"
    if [ "$found" -ne 0 ] || [ -z "$runs" ]; then
        status=1
        grep -m 3 -E 'ERROR|fault|differs|key decoder' "$log" | sed 's/^/    /'
        find "$build/findings/$target" -maxdepth 1 -type f | sed 's/^/    input: /'
    fi
done
exit $status

#!/bin/sh
# Prints the closing line of `make test`: each step with its result, taken
# from the logs the steps left (ctest's summary, the fuzz targets' lines),
# and exits 1 when any step failed.
#
#   tools/test_summary.sh PLAIN_LOG FUZZ_LOG ASAN_LOG STEP=STATUS...
#
# STEP is format-check, test-plain, fuzz-check or test-asan; STATUS its
# exit status.
plain_log=$1 fuzz_log=$2 asan_log=$3
shift 3

# "plain 187/187" from ctest's "100% tests passed, 0 tests failed out of 187".
tests() {
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$2" 2>/dev/null | tail -n 1)
    if [ -z "$line" ]; then
        echo "$1 FAILED (no tests ran)"
        return
    fi
    failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/')
    total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
    if [ "$failed" -eq 0 ]; then
        echo "$1 $total/$total tests"
    else
        echo "$1 FAILED ($failed of $total tests)"
    fi
}

# "fuzz 6 targets, 0 findings" from run_fuzz.sh's line per target.
fuzz() {
    targets=$(grep -c ' executions, ' "$1" 2>/dev/null)
    findings=$(sed -nE 's/.* executions, ([0-9]+) findings$/\1/p' "$1" 2>/dev/null |
        awk '{ n += $1 } END { print n + 0 }')
    if [ "${targets:-0}" -eq 0 ]; then
        echo "fuzz FAILED (not run)"
    elif [ "$2" -ne 0 ]; then
        echo "fuzz FAILED ($targets targets, $findings findings)"
    else
        echo "fuzz $targets targets, $findings findings"
    fi
}

status=0 parts=
for result in "$@"; do
    step=${result%=*} code=${result##*=}
    [ "$code" -eq 0 ] || status=1
    case $step in
    format-check) [ "$code" -eq 0 ] && part="format ok" || part="format FAILED" ;;
    test-plain) part=$(tests plain "$plain_log") ;;
    fuzz-check) part=$(fuzz "$fuzz_log" "$code") ;;
    test-asan) part=$(tests sanitizers "$asan_log") ;;
    *) part="$step $code" ;;
    esac
    # A step that failed before ctest could sum it up still counts as failed.
    [ "$code" -eq 0 ] || case $part in *FAILED*) ;; *) part="$part FAILED" ;; esac
    parts="${parts:+$parts; }$part"
done
[ "$status" -eq 0 ] && verdict=passed || verdict=FAILED
echo "make test $verdict: $parts"
exit "$status"

# What the long suites (tools/test_fresh.sh, tools/test_arm.sh) print: each
# step with the suite's name and the time since it started, a failure on
# standard error, and the closing line. Sourced, in sh and in bash, after
# SUITE (the suite's name) and STARTED (`date +%s`) are set.

elapsed() {
    seconds=$(($(date +%s) - STARTED))
    printf '%d min %02d s' $((seconds / 60)) $((seconds % 60))
}
say() { echo "$SUITE [$(elapsed)]: $*"; }
fail() {
    echo "$SUITE: $*" >&2
    exit 1
}
# The closing line for the suite's exit status $1.
report_end() {
    if [ "$1" = 0 ]; then echo "$SUITE: passed in $(elapsed)"; else echo "$SUITE: FAILED after $(elapsed)"; fi
}
# The work folder $1 kept where FRESH_KEEP=1 asks for it, else removed.
leave_work() {
    if [ "${FRESH_KEEP:-}" = 1 ]; then echo "$SUITE: kept $1"; else rm -rf --one-file-system "$1"; fi
}

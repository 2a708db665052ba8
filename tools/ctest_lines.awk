# Shortens ctest's progress for an 80-column terminal: ctest pads every test
# name with dots to the longest one. Each result becomes one line, count and
# verdict first, the name cut in the middle to the room left; a test that did
# not pass keeps its whole name. "Start" lines are dropped; everything else (the output of
# failed tests, the summary) passes through unchanged, so ctest's summary
# stays the last line.
#
#   ctest ... | awk -f tools/ctest_lines.awk

BEGIN { width = 80 }

/^ *Start +[0-9]+: / { next }

/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
    line = $0
    sub(/^ +/, "", line)
    count = line; sub(/ .*/, "", count)
    rest = line; sub(/^[^:]*: /, "", rest)
    name = rest; sub(/ .*/, "", name)
    # The verdict follows the dot padding; between the name and the padding a
    # parameterised test has its "# GetParam() = ..." note, left out here.
    result = ""
    if (match(rest, / \.+ *(\*\*\*|Passed|Skipped|Not Run)/)) {
        result = substr(rest, RSTART)
        sub(/^ \.+ */, "", result)
    }
    seconds = ""
    if (match(result, /[0-9.]+ sec$/)) {
        seconds = substr(result, RSTART, RLENGTH - 4) "s"
        result = substr(result, 1, RSTART - 1)
        sub(/ +$/, "", result)
    }
    passed = result == "Passed"
    sub(/^\*+/, "", result)
    head = sprintf("%9s %-6s %7s  ", count, result, seconds)
    room = width - 1 - length(head)
    # Cut from the middle: the end tells the cases of one table apart.
    if (passed && length(name) > room) {
        keep = room - 3
        front = int(keep / 2)
        name = substr(name, 1, front) "..." substr(name, length(name) - (keep - front) + 1)
    }
    print head name
    fflush()
    next
}

{ print; fflush() }

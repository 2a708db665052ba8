#!/bin/sh
# The suite's shell on the serial line: each line it sends is a command whose
# output is framed by markers, so the suite knows where it ends.
echo "@@ready"
while read -r line; do
    sh -c "$line" 2>&1
    echo "@@done $?"
done

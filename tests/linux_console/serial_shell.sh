#!/bin/sh
# The suite's shell on the serial line: each line it sends is a number and a
# command, whose output is framed by markers that carry the number, so the
# suite takes each reply for the command it sent and nothing left over from
# an earlier one.
while read -r number line; do
    echo "@@begin $number"
    sh -c "$line" 2>&1
    echo "@@done $number $?"
done

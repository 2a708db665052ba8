#!/bin/sh
# verify_units.sh CMAKE SYSTEMD_ANALYZE SOURCE_DIR PROGRAM_DIR
# Makes the door servers' units as an install does, for the programs in
# PROGRAM_DIR, into a scratch prefix, and has systemd-analyze verify each
# program's socket and an instance of its service, drop-ins included.
# Silent when all is well; anything printed fails the test.
set -e
cmake=$1 analyze=$2 source=$3 programs=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$cmake" -DCMAKE_INSTALL_PREFIX="$scratch" -DAPPGEN_UNIT_TEMPLATES="$source/systemd" \
    -DAPPGEN_UNIT_BUILD="$scratch/made" -DAPPGEN_BINDIR=bin -DAPPGEN_PROGRAM_DIR="$programs" \
    -P "$source/cmake/install_units.cmake" >/dev/null
for program in crewapp zindle; do
    [ -f "$scratch/lib/systemd/system/$program-rlogin.socket.d/settings.conf" ] || echo "no drop-in for $program"
    SYSTEMD_UNIT_PATH="$scratch/lib/systemd/system:" "$analyze" verify --man=no \
        "$program-rlogin.socket" "$program-rlogin@check.service" 2>&1
done

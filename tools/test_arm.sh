#!/usr/bin/env bash
# `make test-arm`: both programs on ARM processors, under QEMU's user
# emulation (qemu-user-static through binfmt_misc, which is mounted and
# enabled here where it is not).
#
# A fresh minimal Debian system of each ARM architecture is made
# (mmdebstrap --arch, its programs run by the same emulation) while
# BUILD_COMMAND builds what is tested (the processor is mostly free during
# the builds, and the systems need nothing of them). Then the plain test
# suite cross-built for arm64 runs, with ctest. Then each ARM package is
# checked (its name, architecture and dependencies, lintian as for the
# native one) and installed by the README's own command, with no terminal,
# in its system. There a whole crewapp session, in a terminal of code page
# 437 (no UTF-8 locale), and a whole zindle session, in a UTF-8 one
# (LANG=C.UTF-8), each with an accented letter typed, run in a
# pseudo-terminal; the application files they write must be the bytes that
# this machine's own programs write in the same sessions, which run beside
# them.
#
# Needs root. FRESH_DIR (default /var/tmp) holds the work folder;
# FRESH_KEEP=1 keeps it; FRESH_CACHE names a folder for the downloaded
# packages that outlives the run (one folder in it per architecture).
#
#   tools/test_arm.sh ARM64_BUILD NATIVE_BIN ARM64_DEB ARMHF_DEB [-- BUILD_COMMAND...]
set -euo pipefail

usage="usage: tools/test_arm.sh ARM64_BUILD NATIVE_BIN ARM64_DEB ARMHF_DEB [-- BUILD_COMMAND...]"
[ $# -ge 4 ] && { [ $# = 4 ] || [ "$5" = -- ]; } || { echo "$usage" >&2; exit 2; }
arm_build=$(realpath -m "$1") native_bin=$(realpath -m "$2")
declare -A debs=([arm64]=$(realpath -m "$3") [armhf]=$(realpath -m "$4"))
shift 4
[ $# = 0 ] || shift
project=$(cd "$(dirname "$0")/.." && pwd)
tools=$project/tools
[ "$(id -u)" = 0 ] || { echo "test-arm: needs root (binfmt_misc, chroot, mounts)" >&2; exit 1; }
for tool in mmdebstrap lintian python3 update-binfmts qemu-aarch64-static qemu-arm-static; do
    command -v "$tool" >/dev/null || { echo "test-arm: needs $tool (make test-arm installs it)" >&2; exit 1; }
done
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
work=$(mktemp -d "${FRESH_DIR:-/var/tmp}/appgen-arm.XXXXXX")
cache=${FRESH_CACHE:-$work/packages}
SUITE=test-arm STARTED=$(date +%s)
. "$tools/suite_report.sh"

# The runs in the background (the systems being made, the sessions), each
# a process group of its own, ended with everything they started before
# their folders go.
background=()
finish() {
    status=$?
    for pid in "${background[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || :
    done
    wait
    leave_work "$work"
    report_end "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

# --- The emulation -------------------------------------------------------

# The kernel runs ARM programs through qemu-user-static once binfmt_misc is
# mounted and the emulators are enabled in it (qemu-user-static's entries in
# binfmt-support's database). Their "fix binary" flag keeps the emulator
# at hand inside a chroot.
binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/status" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
for emulator in qemu-aarch64 qemu-arm; do
    [ -e "$binfmt/$emulator" ] || update-binfmts --enable "$emulator"
    grep -qx enabled "$binfmt/$emulator" || fail "binfmt_misc: $emulator is disabled"
    grep -q '^flags:.*F' "$binfmt/$emulator" || fail "binfmt_misc: $emulator is not fixed, so not seen in a chroot"
done

# --- The plain suite on arm64 ---------------------------------------------

# Left out under emulation, for QEMU's own reasons, not the processor's:
# QEMU prints its own "uncaught target signal" line on the terminal when a
# signal ends the program with a core dump, and cannot deliver SIGRTMAX, so
# the program's end and its terminal are not the ones the test expects
# after those ways out.
excluded='^TerminalPty\.RestoresTheTerminalOnEveryWayOut$'
# An emulator registered to be handed the program as an open file (flag O,
# as systemd's binfmt.d entries do) takes the lowest free descriptor for it:
# a closed standard input is the program's file, no longer free for
# /dev/null.
if grep -q '^flags:.*O' "$binfmt/qemu-aarch64"; then
    excluded="$excluded|^TerminalPty\\.ClosedStandardDescriptorsAreTakenByDevNull\$"
fi
# Under emulation a test spends most of its time waiting (the programs'
# pauses, their answers through the pseudo-terminals slowed down), not on
# the processor: two at a time for each processor. More at once leave the
# tests that time the programs on the wall clock (the speaker's start
# without a sound device, within 200 ms) short of processor.
jobs=$((2 * $(nproc)))

# --- The sessions --------------------------------------------------------

# crewapp: the artist questionnaire answered (an "é" in the name), the
# abbreviation, exit, and the closing screen ended by a key.
crewapp_steps=(until:modder:120 key:enter quiet:1.5)
for answer in Vexa "Renée Marlow" 555-0142 "six years" 8 "" yes vexa@example.org upload "first app" vx; do
    [ -z "$answer" ] || crewapp_steps+=("type:$answer")
    crewapp_steps+=(key:enter quiet:0.3)
done
crewapp_steps+=(quiet:1.5 key:up quiet:0.3 key:enter until:apply@kestrovan.example:30 sleep:1 key:space exit:0)
# zindle: after the start fades, the form's fields filled (an "ö" in the
# name), Esc, the abbreviation, and the upload screen the program ends on.
zindle_steps=(until:"to abort":120 quiet:1)
for field in Quill "Jörn Vale" 555-014-2871 31 "The Fog Bank" "Port Alder, OR"; do
    zindle_steps+=("type:$field" quiet:0.3)
    # A full field moves on by itself; the others by Enter.
    case "$field" in 555-014-2871 | 31) ;; *) zindle_steps+=(key:enter quiet:0.3) ;; esac
done
zindle_steps+=(key:esc until:abbreviation:30 type:Qv key:enter until:tazen:60 exit:0)
# What each session writes.
session_files="Qv-velm.app vx-art.app"

# run_sessions LOGS RUNNER...: both sessions; RUNNER runs the shell
# command it is given last in a folder "session" of its user's home.
run_sessions() {
    local logs=$1
    shift
    python3 "$tools/fresh_pty.py" --log "$logs/crewapp-terminal.log" "${crewapp_steps[@]}" -- \
        "$@" "cd session && crewapp" >/dev/null || fail "$logs: the crewapp session"
    python3 "$tools/fresh_pty.py" --log "$logs/zindle-terminal.log" --utf8 "${zindle_steps[@]}" -- \
        "$@" "cd session && LANG=C.UTF-8 zindle" >/dev/null || fail "$logs: the zindle session"
}

# native_sessions: both sessions on this machine's own programs, in the
# environment that the systems' runs have (tools/test_fresh.sh --inside),
# in the terminal fresh_pty.py gives.
native=$work/native
native_sessions() {
    mkdir -p "$native/session"
    run_sessions "$native" env -i HOME="$native" USER=root LOGNAME=root PATH="$native_bin:/usr/bin:/bin" \
        SHELL=/bin/sh TERM=xterm-256color sh -ec 'cd && eval "$0"'
    echo "[$(elapsed)] native: both sessions on $native_bin"
}

# --- The packages in fresh systems ---------------------------------------

# check_package ARCH DEB: the package's fields, the README's line of its
# dependencies, lintian as for the native package.
check_package() {
    local arch=$1 deb=$2 field
    for field in Package:crewapp "Architecture:$arch"; do
        [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "$deb: ${field%%:*} is not ${field#*:}"
    done
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    printf '%s\n' "$readme" | grep -qxF "    $depends" ||
        fail "the README does not list the dependencies of the $arch package: $depends"
    lintian --display-info --fail-on none "$deb" >"$work/lintian-$arch.txt" 2>&1 || fail "lintian could not run"
    grep '^[A-Z]: ' "$work/lintian-$arch.txt" | sed "s/^/lintian $arch: /" || :
    ! grep -E '^[EW]: |hardening-|binary-has-unneeded-section|extra-license-file' "$work/lintian-$arch.txt" \
        >/dev/null || fail "lintian finds faults in $deb"
}

# in_system ARCH ROOT COMMAND: COMMAND as root in the system, with no
# terminal and standard input from /dev/null.
in_system() {
    setsid -w "$tools/test_fresh.sh" --inside "$2" "$cache/$1" root "$3" </dev/null
}

# make_system ARCH: the fresh minimal system of ARCH, in $work/ARCH.
make_system() {
    local arch=$1 root=$work/$1
    mkdir -p "$cache/$arch"
    mmdebstrap --quiet --variant=minbase --arch="$arch" --skip=essential/unlink \
        --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
        --setup-hook="sync-in $cache/$arch /var/cache/apt/archives/" \
        --customize-hook="sync-out /var/cache/apt/archives $cache/$arch" \
        "$codename" "$root" "$work/sources.list"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    [ "$(chroot "$root" dpkg --print-architecture)" = "$arch" ] || fail "the $arch system is not $arch"
    echo "[$(elapsed)] $arch: the minimal system made"
}

# use_system ARCH: the package installed by the README's command in the
# system of ARCH, and both sessions there.
use_system() {
    local arch=$1 deb=${debs[$1]} root=$work/$1 logs=$work/$1-logs
    local install
    install=$(printf '%s\n' "$readme" | sed -n "s/^    \(apt-get update && .*apt-get install .*\.\/crewapp_.*_$arch\.deb\)$/\1/p" |
        head -n 1)
    [ -n "$install" ] || fail "the README has no command that installs the $arch package"
    case "$install" in
    *" ./$(basename "$deb")") ;;
    *) fail "the README installs another file than make deb ARCH=$arch built ($(basename "$deb")): $install" ;;
    esac
    mkdir -p "$logs"
    cp "$deb" "$root/root/"
    in_system "$arch" "$root" "$install" >"$logs/install.log" 2>&1 || { cat "$logs/install.log" >&2; fail "$install"; }
    echo "[$(elapsed)] $arch: $install"
    in_system "$arch" "$root" "crewapp --version && zindle --version" >"$logs/version.txt" 2>&1 ||
        { cat "$logs/version.txt" >&2; fail "$arch: --version"; }
    grep -qF "crewapp $(dpkg-deb -f "$deb" Version)" "$logs/version.txt" || fail "$arch: crewapp --version"
    echo "[$(elapsed)] $arch: $(tr '\n' ' ' <"$logs/version.txt")"
    mkdir -p "$root/root/session"
    run_sessions "$logs" "$tools/test_fresh.sh" --inside "$root" "$cache/$arch" root
    echo "[$(elapsed)] $arch: both sessions"
}

# same_files FOLDER WHAT: FOLDER holds the files of the native sessions, the
# same bytes, and nothing else.
same_files() {
    local listed file
    listed=$(cd "$1" && LC_ALL=C ls | tr '\n' ' ')
    [ "$listed" = "$session_files " ] || fail "$2: the sessions wrote $listed, not $session_files"
    for file in $session_files; do
        cmp "$native/session/$file" "$1/$file" || fail "$2: $file differs from the one written on $(dpkg --print-architecture)"
    done
}

# in_background NAME FUNCTION ARG...: FUNCTION run beside, in a process
# group of its own, its output in $work/NAME.log; finished NAME... waits for
# them, shows their output, and stops at the first that failed.
declare -A pid_of
in_background() {
    local name=$1
    shift
    set -m
    "$@" >"$work/$name.log" 2>&1 </dev/null &
    pid_of[$name]=$!
    set +m
    background+=("${pid_of[$name]}")
}
finished() {
    local name
    for name in "$@"; do
        if wait "${pid_of[$name]}"; then
            sed "s/^/  /" "$work/$name.log"
        else
            cat "$work/$name.log" >&2
            fail "$name failed"
        fi
    done
}

readme=$(cat "$project/README.md")
"$tools/debian_sources.sh" "$codename" >"$work/sources.list"
say "fresh minimal $codename systems for arm64 and armhf, made beside the builds"
for arch in arm64 armhf; do
    in_background "$arch-system" make_system "$arch"
done
if [ $# -gt 0 ]; then
    say "the builds: $*"
    "$@" || fail "the builds failed"
fi

say "the plain suite for arm64 under emulation, $jobs at a time, without: $excluded"
(cd "$arm_build" && ctest -j "$jobs" --output-on-failure -E "$excluded") | awk -f "$tools/ctest_lines.awk"

for arch in arm64 armhf; do
    check_package "$arch" "${debs[$arch]}"
done
finished arm64-system armhf-system
say "the packages in their systems, both sessions there and on this machine's own programs, side by side"
in_background native native_sessions
for arch in arm64 armhf; do
    in_background "$arch" use_system "$arch"
done
finished native arm64 armhf
same_files "$native/session" "$(dpkg --print-architecture)"
for arch in arm64 armhf; do
    same_files "$work/$arch/root/session" "$arch"
    say "$arch: $session_files byte for byte as on $(dpkg --print-architecture)"
done

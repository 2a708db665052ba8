#!/bin/sh
# `make test-fresh`: the project as a newcomer meets it, in fresh minimal
# Debian systems (mmdebstrap --variant=minbase, the host's Debian mirror as
# configured in its apt sources).
#
# System one: the packages the README's first command installs (git, make)
# added, the committed HEAD of this checkout is cloned and the README's
# commands are run, as root and then as an ordinary user without sudo:
# `make crewapp` in a pseudo-terminal, ended with Ctrl+C at the first screen,
# then `make test`. Before that the user is told which packages to install
# (nothing is installed yet). Then `make deb`, checked by lintian on the
# host: no error, no warning, no hardening tag, no unneeded section, no
# licence file beside the copyright file. Then an install, a staged install,
# the package and the uninstalls side by side; the uninstalls leave no folder
# that the installs made.
# System two: the package installed by the README's own command, without a
# terminal (standard input from /dev/null), its dependencies as the README
# names them, `crewapp --version`, `man -P cat crewapp`, one whole crewapp
# session in a pseudo-terminal, and the package removed.
#
# Both systems share one folder of downloaded packages, so nothing is
# fetched twice (FRESH_CACHE names a folder for them that outlives the run).
# Needs root. FRESH_DIR (default /var/tmp) holds the work
# folder; FRESH_KEEP=1 keeps it; FRESH_USER_TEST=off leaves out the ordinary
# user's `make test`.
#
#   tools/test_fresh.sh
#   tools/test_fresh.sh --inside ROOT CACHE USER COMMAND   (used by itself)
set -eu

# Runs COMMAND with sh in the system at ROOT as USER, from USER's home, with
# /proc, /dev and /sys mounted and the shared package folder as apt's: all
# in namespaces of their own, so the mounts and every process started there
# go when the command ends.
if [ "${1:-}" = --inside ]; then
    shift
    exec unshare --mount --pid --fork --kill-child --propagation private sh -ec '
        root=$1 cache=$2 user=$3 command=$4
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount --rbind /sys "$root/sys"
        mount --bind "$cache" "$root/var/cache/apt/archives"
        ids=$(chroot "$root" id -u "$user"):$(chroot "$root" id -g "$user")
        home=$(chroot "$root" sh -c "getent passwd $user | cut -d: -f6")
        path=/usr/local/bin:/usr/bin:/bin
        [ "$user" != root ] || path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
        # The suites share the X displays of the machine (the chroot has its
        # own /tmp, not its own abstract sockets): a range given here holds there.
        set -- ${XVFB_DISPLAYS:+"XVFB_DISPLAYS=$XVFB_DISPLAYS"}
        exec chroot --userspec="$ids" "$root" env -i HOME="$home" USER="$user" LOGNAME="$user" \
            PATH="$path" SHELL=/bin/sh TERM="${TERM:-dumb}" "$@" sh -ec "cd && $command"
    ' sh "$@"
fi

project=$(cd "$(dirname "$0")/.." && pwd)
tools=$project/tools
[ "$(id -u)" = 0 ] || { echo "test-fresh: needs root (mmdebstrap, chroot, mounts)" >&2; exit 1; }
for tool in mmdebstrap lintian python3; do
    command -v "$tool" >/dev/null || { echo "test-fresh: needs $tool (make test-fresh installs it)" >&2; exit 1; }
done
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
work=$(mktemp -d "${FRESH_DIR:-/var/tmp}/appgen-fresh.XXXXXX")
cache=${FRESH_CACHE:-$work/packages}
one=$work/one
two=$work/two
user=newcomer
SUITE=test-fresh STARTED=$(date +%s)
. "$tools/suite_report.sh"

finish() {
    status=$?
    leave_work "$work"
    report_end "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

# inside SYSTEM USER COMMAND: runs COMMAND there, standard input from
# /dev/null and no controlling terminal.
inside() { setsid -w "$tools/test_fresh.sh" --inside "$1" "$cache" "$2" "$3" </dev/null; }

# in_terminal SYSTEM USER COMMAND STEP...: the same in a pseudo-terminal,
# driven by tools/fresh_pty.py's steps.
in_terminal() {
    system=$1 as=$2 command=$3
    shift 3
    python3 "$tools/fresh_pty.py" --log "$work/$as-terminal.log" "$@" -- \
        "$tools/test_fresh.sh" --inside "$system" "$cache" "$as" "$command"
}

# make_system FOLDER PACKAGES: a minimal system with PACKAGES added.
make_system() {
    mmdebstrap --quiet --variant=minbase --include="$2" --skip=essential/unlink \
        --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
        --setup-hook="sync-in $cache /var/cache/apt/archives/" \
        --customize-hook="sync-out /var/cache/apt/archives $cache" \
        "$codename" "$1" "$work/sources.list"
    cp -L /etc/resolv.conf "$1/etc/resolv.conf"
}

# expect FILE TEXT WHAT: FILE holds TEXT (a fixed string).
expect() { grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3: no \"$2\""; }; }
# refuse FILE TEXT WHAT: FILE does not hold TEXT.
refuse() { ! grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3: \"$2\""; }; }

# readme_line PATTERN: the README's command (a line of an indented code
# block, in the committed README) that matches the sed PATTERN; stops when
# there is none.
readme_line() {
    line=$(printf '%s\n' "$readme" | sed -n "s/^    \($1\)$/\1/p" | head -n 1)
    [ -n "$line" ] || fail "the README has no command like: $1"
    printf '%s\n' "$line"
}

# --- System one: the README's commands ---------------------------------

mkdir -p "$cache"
"$tools/debian_sources.sh" "$codename" >"$work/sources.list"
say "the Debian mirror: $(cut -d ' ' -f 2-3 "$work/sources.list" | tr '\n' ' ')"

commit=$(git -C "$project" rev-parse HEAD)
readme=$(git -C "$project" show "$commit:README.md")
# What a fresh system needs before the clone, as the README installs it.
newcomer=$(readme_line 'apt-get update && apt-get install git [a-z0-9 .+-]*')
git init -q --bare "$work/origin.git"
git -C "$project" push -q "$work/origin.git" "$commit:refs/heads/main"
git -C "$work/origin.git" symbolic-ref HEAD refs/heads/main

say "system one: minbase, and the README's $newcomer"
make_system "$one" "$(echo "${newcomer#*apt-get install }" | tr -s ' ' ',')"
cp -a "$work/origin.git" "$one/srv/crewapp.git"
chmod -R a+rX "$one/srv/crewapp.git"
# The clone stands in for one from the project's home: it belongs to
# root here, which git refuses to read for another user unless told.
inside "$one" root "git config --system --add safe.directory /srv/crewapp.git && useradd --create-home $user"
clone="git clone -q /srv/crewapp.git crewapp && cd crewapp"

say "the ordinary user, nothing installed yet: what to install"
inside "$one" "$user" "$clone && make crewapp" >"$work/user-crewapp.txt" 2>&1 &&
    fail "make crewapp as $user without the packages succeeded"
expect "$work/user-crewapp.txt" "apt-get update && apt-get install" "make crewapp's message"
expect "$work/user-crewapp.txt" "libsdl2-dev" "make crewapp's message"
refuse "$work/user-crewapp.txt" "libgtest-dev" "make crewapp's message names a test package"
inside "$one" "$user" "cd crewapp && make test" >"$work/user-test.txt" 2>&1 &&
    fail "make test as $user without the packages succeeded"
for package in clang-format libgtest-dev clang; do
    expect "$work/user-test.txt" "$package" "make test's message"
done
inside "$one" "$user" "rm -rf crewapp"

for as in root "$user"; do
    say "$as: $clone && make crewapp, in a terminal, Ctrl+C at the first screen"
    in_terminal "$one" "$as" "$clone && make crewapp" until:modder:5400 time:"$as: the first screen after" \
        sleep:0.5 key:ctrl-c exit:0
    if [ "$as" = "$user" ] && [ "${FRESH_USER_TEST:-on}" = off ]; then
        continue
    fi
    say "$as: make test"
    inside "$one" "$as" "cd crewapp && make test" >"$work/$as-test.log" 2>&1 ||
        { tail -n 60 "$work/$as-test.log" >&2; fail "make test as $as failed"; }
    tail -n 1 "$work/$as-test.log"
    tail -n 1 "$work/$as-test.log" | grep -q '^make test passed' || fail "make test as $as: no closing line"
done

say "root: make deb; make install, a staged install, the package and make uninstall side by side"
inside "$one" root "cd crewapp && make deb" >"$work/deb.log" 2>&1 || { cat "$work/deb.log" >&2; fail "make deb"; }
deb=$(cd "$one/root/crewapp" && ls crewapp_*.deb)
cp "$one/root/crewapp/$deb" "$work/"
say "lintian $deb"
lintian --display-info --fail-on none "$work/$deb" >"$work/lintian.txt" 2>&1 || fail "lintian could not run"
grep '^[A-Z]: ' "$work/lintian.txt" || :
! grep -E '^[EW]: |hardening-|binary-has-unneeded-section|extra-license-file' "$work/lintian.txt" >/dev/null ||
    fail "lintian finds faults in $deb"
# Every folder under /usr/local as before the install, and nothing of the
# staged one left.
inside "$one" root "find /usr/local -type d | sort >/tmp/folders-before && cd crewapp &&
    make install && make install DESTDIR=/tmp/stage &&
    apt-get install -y -qq ./$deb && make uninstall && test ! -e /usr/local/bin/crewapp &&
    test -e /tmp/stage/usr/local/bin/crewapp && dpkg -V crewapp && make uninstall DESTDIR=/tmp/stage &&
    test ! -e /tmp/stage && find /usr/local -type d | sort | diff /tmp/folders-before - &&
    dpkg -V crewapp && apt-get purge -y -qq crewapp" \
    >"$work/installs.log" 2>&1 || { cat "$work/installs.log" >&2; fail "the installs side by side"; }

# --- System two: the package ------------------------------------------

install_package=$(readme_line 'apt-get update && .*apt-get install .*\.\/crewapp_.*\.deb')
case "$install_package" in
*" ./$deb") ;;
*) fail "the README installs another file than make deb built ($deb): $install_package" ;;
esac
depends=$(dpkg-deb -f "$work/$deb" Depends)
printf '%s\n' "$readme" | grep -qxF "    $depends" || fail "the README does not list the package's dependencies: $depends"
say "system two: minbase with man-db; the README's $install_package, no terminal"
make_system "$two" man-db
cp "$work/$deb" "$two/root/"
inside "$two" root "$install_package" >"$work/package.log" 2>&1 ||
    { cat "$work/package.log" >&2; fail "$install_package"; }
# The window's font is built in: nothing of the console's is needed.
recommends=$(dpkg-deb -f "$work/$deb" Recommends)
[ -z "$recommends" ] || fail "the package recommends $recommends"
[ ! -d "$two/usr/share/consolefonts" ] || fail "installing the package brought the console fonts"
inside "$two" root "crewapp --version" >"$work/version.txt" 2>&1 || fail "crewapp --version"
expect "$work/version.txt" "$(echo "$deb" | cut -d _ -f 2)" "crewapp --version"
inside "$two" root "man -P cat crewapp" >"$work/man.txt" 2>&1 || { cat "$work/man.txt" >&2; fail "man crewapp"; }
expect "$work/man.txt" "EXIT STATUS" "man -P cat crewapp"
inside "$two" root "dpkg -L crewapp" >"$work/files.txt"
for file in /usr/share/doc/crewapp/copyright /usr/share/man/man1/crewapp.1.gz /usr/share/man/man1/zindle.1.gz; do
    expect "$work/files.txt" "$file" "the package's files"
done
# Every picture the installed README shows is in the package.
for picture in $(grep -o '](docs/[^)]*)' "$two/usr/share/doc/crewapp/README.md" | tr -d '()]'); do
    [ -f "$two/usr/share/doc/crewapp/$picture" ] || fail "the installed README shows $picture, not installed"
done
say "system two: one whole crewapp session in a terminal"
# The artist questionnaire answered, the abbreviation, exit, and the
# closing screen ended by a key.
set -- until:modder:60 key:enter quiet:1.5
for answer in Vexa "Renee Marlow" 555-0142 "six years" 8 "" yes vexa@example.org upload "first app" vx; do
    [ -z "$answer" ] || set -- "$@" "type:$answer"
    set -- "$@" key:enter quiet:0.3
done
# The closing screen: its address line is written in one colour, in order
# (the prompt's letters are not: its walking highlight splits the row by colour).
set -- "$@" quiet:1.5 key:up quiet:0.3 key:enter until:apply@kestrovan.example:20 sleep:1 key:space exit:0
in_terminal "$two" root "mkdir -p session && cd session && crewapp" "$@" >/dev/null
expect "$two/root/session/vx-art.app" "handle:Vexa" "the application file"
expect "$two/root/session/vx-art.app" "email addr:vexa@example.org" "the application file"
inside "$two" root "apt-get purge -y -qq crewapp" >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "purge"; }
for file in usr/bin/crewapp usr/bin/zindle usr/share/doc/crewapp usr/share/man/man1/crewapp.1.gz; do
    [ ! -e "$two/$file" ] || fail "/$file left after the package was removed"
done

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `cmake --install` of the build tree into a fresh prefix: both programs and
# the manual page land where they belong, the installed program answers
# --version, --help and an unknown option as it should, and with --simulate
# it finds the installed simulated radio beside itself, or on PATH when it
# is not beside it.
set -euo pipefail
program=$1
build=$(cd "$(dirname "$program")" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

if command -v tmux >/dev/null 2>&1; then
    . "$(dirname "$0")/lib.sh"
    work=$tty_dir/install
    mkdir "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    fail() { echo "FAILED: $*" >&2; exit 1; }
fi
prefix=$work/prefix

cmake=$(sed -n 's/^CMAKE_COMMAND:INTERNAL=//p' "$build/CMakeCache.txt")
[ -x "$cmake" ] || cmake=cmake
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/install.log")"

for file in bin/ts440ctl bin/ts440sim bin/ts440mem; do
    [ -f "$prefix/$file" ] && [ -x "$prefix/$file" ] || fail "$file is not installed as a program"
done
page=$prefix/share/man/man1/ts440ctl.1
[ -f "$page" ] || fail "the manual page is not installed: $(cd "$prefix" && find . -type f)"
# The first line that is not a comment (the licence's) is the title.
# (awk stops at it: no writer is cut off by a reader that left, as under pipefail.)
awk '!/^\.\\"/ { print; exit }' "$page" | grep -q '^\.TH TS440CTL 1 ' || fail "the manual page has no title line"
awk '!/^\.\\"/ { print; exit }' "$prefix/share/man/man1/ts440mem.1" | grep -q '^\.TH TS440MEM 1 ' ||
    fail "the ts440mem manual page is not installed"
if command -v man >/dev/null 2>&1; then
    rendered=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err") || fail "man -l failed: $(cat "$work/man.err")"
    grep -q '^NAME' <<< "$rendered" && grep -q 'ts440ctl' <<< "$rendered" || fail "man -l renders no page"
fi

installed=$prefix/bin/ts440ctl
version=$(sed -n 's/^project(ts440ctl VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no version in $source_dir/CMakeLists.txt"

# out FILE, err FILE, status: each option's three results.
run() {
    set +e
    "$installed" "$@" > "$work/out" 2> "$work/err" < /dev/null
    echo $? > "$work/status"
    set -e
}
run --version
[ "$(cat "$work/status")" = 0 ] || fail "--version exits $(cat "$work/status")"
[ "$(cat "$work/out")" = "ts440ctl $version" ] || fail "--version prints '$(cat "$work/out")'"
[ ! -s "$work/err" ] || fail "--version writes to stderr: $(cat "$work/err")"

run --help
[ "$(cat "$work/status")" = 0 ] || fail "--help exits $(cat "$work/status")"
head -n 1 "$work/out" | grep -q '^usage: ts440ctl ' || fail "--help prints no usage: $(cat "$work/out")"
grep -q -- '--simulate' "$work/out" || fail "--help does not name --simulate"
[ ! -s "$work/err" ] || fail "--help writes to stderr: $(cat "$work/err")"

run --no-such-option
[ "$(cat "$work/status")" = 2 ] || fail "an unknown option exits $(cat "$work/status")"
[ ! -s "$work/out" ] || fail "an unknown option writes to stdout: $(cat "$work/out")"
grep -qF 'unknown option: --no-such-option' "$work/err" || fail "stderr does not name the option: $(cat "$work/err")"
[ "$(sed -n '2,$p' "$work/err")" = "Try 'ts440ctl --help' for more information." ] ||
    fail "stderr is not the one line and the pointer to --help: $(cat "$work/err")"

if command -v tmux >/dev/null 2>&1; then
    tty_start_shell 80 25
    tty_run "$installed --simulate --lock-dir $tty_locks"
    tty_to_menu
    simulator=$(tty_pid_of ts440sim) || fail "no simulated radio is running"
    [ "$(readlink "/proc/$simulator/exe")" = "$prefix/bin/ts440sim" ] ||
        fail "the simulated radio is $(readlink "/proc/$simulator/exe"), not the installed one"
    tty_keys M-x
    tty_expect_end 0

    alone=$work/alone
    mkdir "$alone"
    cp "$installed" "$alone/ts440ctl"
    tty_run "PATH=$prefix/bin:\$PATH $alone/ts440ctl --simulate --lock-dir $tty_locks"
    tty_to_menu
    simulator=$(tty_pid_of ts440sim) || fail "no simulated radio is running from PATH"
    [ "$(readlink "/proc/$simulator/exe")" = "$prefix/bin/ts440sim" ] ||
        fail "the simulated radio is $(readlink "/proc/$simulator/exe"), not the one on PATH"
    tty_keys M-x
    tty_expect_end 0
else
    echo "tmux is not installed: the installed program was not started"
fi
echo "install: ok"

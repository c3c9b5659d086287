#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The control port's reach refused at the start, as the program itself does
# it: no terminal (stdin is not one), nothing started, exit status 2, and the
# first line on stderr says which value and why.
set -euo pipefail
program=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# refused "FIRST LINE OF STDERR" ARGUMENTS...
refused() {
    local expected=$1 status=0
    shift
    "$program" --simulate --lock-dir "$work" "$@" < /dev/null > "$work/out" 2> "$work/err" || status=$?
    [ "$status" = 2 ] || fail "ts440ctl $* exited $status, expected 2: $(cat "$work/err")"
    [ "$(head -n 1 "$work/err")" = "ts440ctl: $expected" ] ||
        fail "ts440ctl $* said '$(head -n 1 "$work/err")', expected 'ts440ctl: $expected'"
    [ ! -s "$work/out" ] || fail "ts440ctl $* wrote to stdout: $(cat "$work/out")"
}

refused "--rigctld=0.0.0.0:4611 listens beyond this machine: name who may connect with --allow NET[,NET...] (or --read-only), or keep the port on loopback and reach it through an ssh tunnel (ssh -L 4532:127.0.0.1:4532 station)" \
    --rigctld=0.0.0.0:4611
refused '--allow: "192.168.1.300": not an IPv4 or IPv6 address' --rigctld --allow 192.168.1.300
refused '--allow: "10.0.0.0/33": the prefix is out of range (0 to 32 for IPv4)' --rigctld --allow 10.0.0.0/33
refused '--read-only: the list is empty: give NET[,NET...], e.g. 192.168.1.0/24' --rigctld --read-only=
refused '--read-only: "10.0.0.1,": an empty entry in the list' --rigctld --read-only 10.0.0.1,
refused '--allow: "shack-pc": a host name; the program makes no name lookups, give an address' --rigctld --allow shack-pc
refused '192.168.1.7 is given to both --allow and --read-only: give it to one of them' \
    --rigctld=0.0.0.0:4611 --allow 192.168.1.7 --read-only 192.168.1.7
refused '--allow and --read-only go with --rigctld or --serve' --allow 192.168.1.0/24
# Nothing was started: no lock file, no simulated radio left behind.
[ -z "$(ls -A "$work" | grep -v -e '^out$' -e '^err$')" ] || fail "something was left in the lock folder: $(ls "$work")"
echo "reach options refused: ok"

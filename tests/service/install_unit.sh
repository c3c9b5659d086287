#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `cmake --install` into a fresh prefix: the systemd unit names the
# installed program and passes systemd-analyze verify (when systemd's tools
# are there), the udev rule example names a unit whose device is a by-id
# path, and the installed program serves with no terminal.
set -euo pipefail
program=$1
build=$(cd "$(dirname "$program")" && pwd)
work=$(mktemp -d)
service=
radios=()
instances=()
trap 'for pid in $service "${instances[@]}" "${radios[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
prefix=$work/prefix

cmake=$(sed -n 's/^CMAKE_COMMAND:INTERNAL=//p' "$build/CMakeCache.txt")
[ -x "$cmake" ] || cmake=cmake
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/install.log")"

unit="$prefix/lib/systemd/system/ts440ctl@.service"
[ -f "$unit" ] || fail "no unit installed: $(cd "$prefix" && find . -type f)"
grep -qxF "ExecStart=$prefix/bin/ts440ctl --serve --com1 /dev/%I --lock-dir /run/lock \$TS440CTL_OPTIONS" "$unit" ||
    fail "the unit does not start the installed program: $(grep ExecStart "$unit")"
for line in DynamicUser=yes SupplementaryGroups=dialout Restart=on-failure LogsDirectory=ts440ctl \
    StateDirectory=ts440ctl DevicePolicy=closed 'ExecReload=/bin/kill -HUP $MAINPID' \
    EnvironmentFile=-/etc/default/ts440ctl EnvironmentFile=-/etc/ts440ctl/%i.conf; do
    grep -qxF "$line" "$unit" || fail "the unit has no $line"
done
# Its examples name devices that stay with the adapter, never a bare number.
if grep -q 'ts440ctl@tty' "$unit"; then fail "the unit's examples use a ttyUSB number: $(grep 'ts440ctl@tty' "$unit")"; fi
if command -v systemd-analyze > /dev/null 2>&1; then
    systemd-analyze verify --man=no "$unit" > "$work/verify" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify")"
    [ ! -s "$work/verify" ] || fail "systemd-analyze verify says: $(cat "$work/verify")"
    # The exposure as systemd rates it, from the unit file alone (no running systemd).
    systemd-analyze security --offline=yes --no-pager "$unit" > "$work/security" 2>&1 ||
        fail "systemd-analyze security: $(cat "$work/security")"
    score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security")
    [ -n "$score" ] || fail "no exposure level in: $(tail -3 "$work/security")"
    awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' || fail "the unit's exposure is $score, above 2.0: $(grep '✗' "$work/security")"
    echo "systemd-analyze security: $score"
else
    echo "systemd-analyze is not installed: the unit was not verified"
fi

rule="$prefix/share/doc/ts440ctl/examples/99-ts440ctl.rules"
[ -f "$rule" ] || fail "no udev rule example installed"
wanted=$(grep -v '^#' "$rule" | sed -n 's/.*ENV{SYSTEMD_WANTS}+="\([^"]*\)".*/\1/p')
[ -n "$wanted" ] && grep -qF 'TAG+="systemd"' "$rule" || fail "the rule starts no unit: $(grep -v '^#' "$rule")"
# The rule gives the adapter a name of its own, and starts the unit for that name.
name=$(grep -v '^#' "$rule" | sed -n 's/.*SYMLINK+="\([^"]*\)".*/\1/p')
[ -n "$name" ] && [ "$wanted" = "ts440ctl@$name.service" ] ||
    fail "the rule's unit ($wanted) is not for the name it makes (/dev/$name)"
for page in ts440ctl ts440sim ts440mem; do
    [ -f "$prefix/share/man/man1/$page.1" ] || fail "the $page manual page is not installed"
done

# Two radios as the unit runs them, without systemd: each instance's command
# line as systemd makes it (the environment files read in the unit's order,
# %i and %I the instance, $TS440CTL_OPTIONS split at blanks), with /etc and
# /dev moved under the test's folder. The shared file names the first
# radio's control port, the second radio's own file its own: the recipe of
# the unit's comment and the manual.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
mkdir -p "$work/etc/default" "$work/etc/ts440ctl" "$work/dev" "$work/recipe-locks"
first_port=$(free_port)
second_port=$(free_port)
echo "TS440CTL_OPTIONS=\"--rigctld=127.0.0.1:$first_port\"" > "$work/etc/default/ts440ctl"
echo "TS440CTL_OPTIONS=\"--rigctld=127.0.0.1:$second_port\"" > "$work/etc/ts440ctl/ts440-2.conf"
simulator=$prefix/bin/ts440sim
for instance in ts440 ts440-2; do
    "$simulator" --no-pacing --path-file "$work/$instance.path" > /dev/null &
    radios+=($!)
    for _ in $(seq 100); do [ -s "$work/$instance.path" ] && break; sleep 0.05; done
    ln -s "$(head -n 1 "$work/$instance.path")" "$work/dev/$instance"
    command=$(
        TS440CTL_OPTIONS=
        while IFS= read -r file; do
            file=${file#-}
            file=${file//%i/$instance}
            file=${file/#\/etc\//$work/etc/}
            if [ -f "$file" ]; then set -a; . "$file"; set +a; fi
        done < <(sed -n 's/^EnvironmentFile=//p' "$unit")
        exec=$(sed -n 's/^ExecStart=//p' "$unit")
        exec=${exec//%I/$instance}
        exec=${exec//\/dev\//$work/dev/}
        exec=${exec//\/run\/lock/$work/recipe-locks}
        echo "${exec//\$TS440CTL_OPTIONS/$TS440CTL_OPTIONS}"
    )
    # shellcheck disable=SC2086 # split at blanks, as systemd does
    setsid $command < /dev/null > /dev/null 2> "$work/$instance.log" &
    instances+=($!)
done
for instance in ts440 ts440-2; do
    for _ in $(seq 100); do grep -q "identified:" "$work/$instance.log" && break; sleep 0.05; done
    grep -q "identified: a Kenwood TS-440S on COM1" "$work/$instance.log" ||
        fail "the recipe's $instance did not start: $(cat "$work/$instance.log")"
done
for port in "$first_port" "$second_port"; do
    answer=$(python3 -c 'import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5); s.sendall(b"f\n")
print(s.makefile().readline().strip())' "$port")
    [ "$answer" = 7050000 ] || fail "the recipe's control port $port answered \"$answer\""
done
kill -TERM "${instances[@]}" "${radios[@]}"
wait "${instances[@]}" "${radios[@]}" 2>/dev/null || true
instances=()
radios=()
echo "install_unit: the second-radio recipe serves both radios"

port=$(free_port)
mkdir "$work/locks"
setsid "$prefix/bin/ts440ctl" --serve --simulate --rigctld="127.0.0.1:$port" --lock-dir "$work/locks" \
    < /dev/null > "$work/out" 2> "$work/log" &
service=$!
for _ in $(seq 100); do grep -q "identified:" "$work/log" && break; sleep 0.05; done
grep -q "identified: a Kenwood TS-440S on COM1" "$work/log" || fail "the installed service did not identify: $(cat "$work/log")"
kill -TERM "$service"
got=0
wait "$service" || got=$?
service=
[ "$got" = 0 ] || fail "the installed service exited $got after SIGTERM: $(cat "$work/log")"
[ ! -s "$work/out" ] || fail "the service wrote to stdout: $(cat "$work/out")"
echo "install_unit: ok"

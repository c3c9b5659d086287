#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program under valgrind in a terminal: port question, menu, a few live
# display cycles, back and out. No memory error and no definite leak; the
# simulated radio runs outside valgrind (children are not followed).
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
command -v valgrind >/dev/null 2>&1 || { echo "valgrind is not installed: skipped"; exit 77; }
# A sanitizer build has its own checks and cannot run under valgrind. Its
# runtime's entry is named in the binary whether it is linked in (clang) or a
# shared library (g++).
! grep -qa -e __asan_init -e __tsan_init "$program" || { echo "sanitizer build: skipped"; exit 77; }

tty_start_shell 80 25
log="$tty_dir/valgrind.log"
under_valgrind="valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --log-file=$log"

expect_clean_log() {
    grep -q "Memcheck" "$log" || fail "valgrind wrote no log"
    grep -q "ERROR SUMMARY: 0 errors" "$log" || { cat "$log" >&2; fail "$1: valgrind found errors"; }
    grep -q "definitely lost: 0 bytes" "$log" || grep -q "All heap blocks were freed" "$log" ||
        { cat "$log" >&2; fail "$1: valgrind found a definite leak"; }
    grep -E "ERROR SUMMARY|definitely lost|in use at exit" "$log" | sed "s/^==[0-9]*== /$1: /"
}

# The ordinary way: the live display for a few cycles, a split toggled.
tty_run "$under_valgrind $program --simulate --lock-dir $tty_locks"
tty_to_menu 60
tty_keys M-d
tty_wait "07.050.00" 60
tty_wait "14.195.00" 10
tty_keys F3
tty_wait "│ Split │" 30
sleep 3  # a few more cycles
tty_keys M-x
tty_wait "ALT X to Exit to Dos" 30
tty_keys M-x
tty_expect_end 0 60
expect_clean_log "normal end"

# The way out through a break: the report, a key, status 130.
tty_run "$under_valgrind $program --simulate --lock-dir $tty_locks"
tty_wait "Which Com Port  1 or 2 ?" 60
tty_keys C-c
tty_wait "Hit any key to return to system" 30
sleep 2
tty_keys Space
tty_expect_end 130 60
expect_clean_log "break"
echo "valgrind in tmux: ok"

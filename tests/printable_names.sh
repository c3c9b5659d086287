#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every test name is plain text: a parameter without a printer shows its raw
# bytes (padding included), and such names differ from one build to another.
# Usage: printable_names.sh TEST_PROGRAM...
set -u
status=0
for program in "$@"; do
    raw=$("$program" --gtest_list_tests | grep -F "byte object")
    if [ -n "$raw" ]; then
        echo "$program: parameters printed as raw bytes:" >&2
        printf '%s\n' "$raw" | head -n 5 >&2
        status=1
    fi
done
exit $status

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A Hamlib NET rigctl client for the control-port tests, on loopback only.

  ask PORT LINE...     sends each line once the one before is answered and
                       prints one line per request: the answer's lines joined
                       by "|" ("(none)" when nothing came within 10 s).
  flood PORT N LINE    writes N copies of LINE at once, then reads answers
                       until all N are in or it is killed, printing a running
                       count to stdout ("answers K") as they come, and any
                       answer but "RPRT 0" ("odd answer TEXT").
"""
import socket
import sys
import time

ANSWER_LIMIT = 10.0
# The answers of one line per request, except these.
ANSWER_LINES = {"m": 2}


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=ANSWER_LIMIT)
        self.pending = b""

    def line(self, deadline):
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                more = self.sock.recv(4096)
            except socket.timeout:
                return None
            if not more:
                return None
            self.pending += more
        text, _, self.pending = self.pending.partition(b"\n")
        return text.decode(errors="replace")

    # An answer is its expected number of lines, or one RPRT line alone.
    def answer(self, request):
        deadline = time.monotonic() + ANSWER_LIMIT
        lines = []
        expected = ANSWER_LINES.get(request.split(" ")[0], 1)
        while len(lines) < expected:
            got = self.line(deadline)
            if got is None:
                break
            lines.append(got)
            if got.startswith("RPRT"):
                break
        return "|".join(lines) if lines else "(none)"


def ask(port, requests):
    client = Client(port)
    for request in requests:
        client.sock.sendall(request.encode() + b"\n")
        print(client.answer(request), flush=True)


def flood(port, count, request):
    client = Client(port)
    client.sock.sendall((request + "\n").encode() * count)
    answered = 0
    while answered < count:
        got = client.line(time.monotonic() + 3600)
        if got is None:
            break
        if got != "RPRT 0":
            print("odd answer", got, flush=True)
        answered += 1
        print("answers", answered, flush=True)


def main():
    what, port = sys.argv[1], int(sys.argv[2])
    if what == "ask":
        ask(port, sys.argv[3:])
    elif what == "flood":
        flood(port, int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit("unknown mode " + what)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The control port on a slow link, end to end.

- `--pace reply` against a radio 300 ms late, no --link-delay: every write is
  answered RPRT 0 and every read gives the radio's value, as the screens are
  served under the same pacing.
- A radio whose replies queue up behind each other (ts440sim --gap 800) under
  four busy clients: the service never calls the link lost while replies keep
  coming, and no answer names a value the radio did not hold.

usage: slow_link.py PROGRAM SIMULATOR
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rigs  # noqa: E402

program, simulator = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="ts440-slow-link-")
children = rigs.children
fail = rigs.fail
wait_for = rigs.wait_or_fail


def start(name, sim_options, options):
    path_file = os.path.join(work, name + ".path")
    dump = os.path.join(work, name + ".dump")
    radio = subprocess.Popen([simulator, "--path-file", path_file, "--dump", dump, *sim_options],
                             stdout=subprocess.DEVNULL)
    children.append(radio)
    wait_for(lambda: os.path.exists(path_file) and os.path.getsize(path_file) > 0, 10,
             "the simulated radio did not start")
    log = os.path.join(work, name + ".log")
    port = rigs.free_port()
    locks = os.path.join(work, name + ".locks")
    os.mkdir(locks)
    service = subprocess.Popen([program, "--serve", "--com1", open(path_file).read().split()[0],
                                "--rigctld=%d" % port, "--lock-dir", locks, *options], stderr=open(log, "w"))
    children.append(service)
    wait_for(lambda: "identified:" in open(log).read(), 10, "the service did not identify the radio", log)
    return radio, service, port, log, dump


def stop(radio, service):
    service.terminate()
    service.wait(10)
    radio.terminate()
    radio.wait(10)


class Client:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.lines = self.socket.makefile("r")

    def ask(self, line):
        self.socket.sendall((line + "\n").encode())
        answer = self.lines.readline().strip()
        if line == "m" and not answer.startswith("RPRT"):
            self.lines.readline()
        return answer


def main():
    radio, service, port, log, dump = start("late", ["--late", "300"], ["--pace", "reply"])
    client = Client(port)
    for i in range(8):
        hertz = 7000000 + i * 1000
        for line, want in (("F %d" % hertz, "RPRT 0"), ("f", str(hertz)), ("M CW 0", "RPRT 0"), ("M USB 0", "RPRT 0")):
            answer = client.ask(line)
            if answer != want:
                fail("%s to a radio 300 ms late under --pace reply: %r, not %r" % (line, answer, want), log)
    if "vfoA 00007007000" not in open(dump).read():
        fail("the radio does not hold the last frequency set: %r" % open(dump).read(), log)
    stop(radio, service)

    radio, service, port, log, dump = start("queued", ["--gap", "800"], ["--link-delay", "200"])
    stop_at = time.monotonic() + 8
    wrong = []

    def busy(n):
        c = Client(port)
        while time.monotonic() < stop_at:
            answer = c.ask("f" if n else "F 7074000")
            if answer not in ("RPRT 0", "RPRT -5", "7050000", "7074000"):
                wrong.append(answer)

    threads = [threading.Thread(target=busy, args=(n,)) for n in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    if "link lost" in open(log).read():
        fail("the link was called lost while the radio's replies kept coming", log)
    if wrong:
        fail("answers the radio never held: %r" % wrong[:5], log)
    stop(radio, service)
    return 0


if __name__ == "__main__":
    sys.exit(main())

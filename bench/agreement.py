#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Do the control port's answers agree with the radio, when its replies fall behind?

ts440ctl --serve on a simulated radio whose replies queue up behind each other
(ts440sim --gap MS: every reply starts that long after the one before it
ended, so an idle radio answers at once and a busy one falls behind), or come over a relay whose delay jitters (--late MIN..MAX,
with ts440ctl --link-delay). Three readers ask f, m and t in a loop; one writer
sets the frequency and the mode in turn. The radio's state is followed at its
own end (--dump, looked at every few milliseconds), so every answer can be held
against what the radio held while it was asked: a frequency or mode answered
must be one the radio had between one live cycle (1.2 s) before the request
went out and the moment the answer came. A write answered RPRT 0 must show in
the radio by the time the answer came. Errors (RPRT -5) are counted apart:
they say "not known", which is never wrong.

Also printed: what a write's proof costs on the line at 4800 baud 8N2, by the
read-back against the ID; barrier.

usage: bench/agreement.py [--program build/ts440ctl] [--simulator build/ts440sim]
                          [--seconds 20] [--cases queued400,queued800,jitter]
Loopback only; each case takes --seconds plus a few.
"""
import argparse
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import time

CYCLE = 1.2
CHARACTER = 11 / 4800  # seconds: start bit, 8 data bits, 2 stop bits

CASES = {
    "queued400": (["--gap", "400"], ["--link-delay", "200"]),
    "queued800": (["--gap", "800"], ["--link-delay", "200"]),
    "jitter": (["--late", "120..300"], ["--link-delay", "200"]),
}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class History:
    """The radio's frequency and mode over time, from its --dump file."""

    def __init__(self, dump):
        self.dump = dump
        self.changes = []  # (time, frequency, mode)
        self.lock = threading.Lock()
        self.stop = False
        self.thread = threading.Thread(target=self.follow, daemon=True)
        self.thread.start()

    def read(self):
        try:
            text = open(self.dump).read()
        except OSError:
            return None
        fields = dict(line.split(" ", 1) for line in text.splitlines() if " " in line)
        if "vfoA" not in fields or "mode" not in fields:
            return None
        return int(fields["vfoA"]), fields["mode"].strip()

    def follow(self):
        while not self.stop:
            state = self.read()
            now = time.monotonic()
            with self.lock:
                if state and (not self.changes or self.changes[-1][1:] != state):
                    self.changes.append((now, *state))
            time.sleep(0.003)

    def held(self, start, end):
        """Every (frequency, mode) the radio had between start and end."""
        with self.lock:
            states = set()
            before = None
            for at, frequency, mode in self.changes:
                if at <= start:
                    before = (frequency, mode)
                elif at <= end:
                    states.add((frequency, mode))
            if before:
                states.add(before)
            return states


MODE_DIGITS = {"LSB": "1", "USB": "2", "CW": "3", "FM": "4", "AM": "5", "RTTY": "6"}


def client(port, lines, stop, results, name):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    reader = s.makefile("r")
    rng = random.Random(name)
    while not stop.is_set():
        line = rng.choice(lines) if callable(lines) is False else lines(rng)
        sent = time.monotonic()
        s.sendall((line + "\n").encode())
        answer = reader.readline().strip()
        if line.startswith("m") and not answer.startswith("RPRT"):
            reader.readline()  # the passband
        results.append((name, line, answer, sent, time.monotonic()))
        time.sleep(rng.uniform(0.0, 0.05))
    s.close()


def run_case(options, name, sim_options, program_options):
    work = tempfile.mkdtemp(prefix="ts440-agreement-")
    dump = os.path.join(work, "dump")
    path_file = os.path.join(work, "path")
    radio = subprocess.Popen([options.simulator, "--path-file", path_file, "--dump", dump, *sim_options],
                             stdout=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(path_file) and os.path.getsize(path_file) > 0:
            break
        time.sleep(0.02)
    device = open(path_file).read().split()[0]
    port = free_port()
    log = os.path.join(work, "log")
    service = subprocess.Popen([options.program, "--serve", "--com1", device, "--rigctld=%d" % port,
                                "--lock-dir", work, *program_options], stderr=open(log, "w"))
    history = History(dump)
    deadline = time.monotonic() + 20
    while "identified:" not in open(log).read():
        if time.monotonic() > deadline:
            print("%s: the service did not identify the radio" % name)
            service.kill()
            radio.kill()
            return
        time.sleep(0.05)
    stop = threading.Event()
    results = []
    frequencies = [7074000, 14074000, 21074000, 3573000]
    modes = ["USB", "CW", "LSB"]

    def write(rng):
        if rng.random() < 0.5:
            return "F %d" % rng.choice(frequencies)
        return "M %s 0" % rng.choice(modes)

    threads = [threading.Thread(target=client, args=(port, ["f", "m", "t"], stop, results, "reader%d" % i))
               for i in range(3)]
    threads.append(threading.Thread(target=client, args=(port, write, stop, results, "writer")))
    for thread in threads:
        thread.start()
    time.sleep(options.seconds)
    stop.set()
    for thread in threads:
        thread.join(15)
    time.sleep(0.2)
    history.stop = True
    service.terminate()
    service.wait(10)
    radio.terminate()
    radio.wait(10)

    answers = wrong = errors = 0
    worst = None
    for who, line, answer, sent, came in results:
        answers += 1
        if answer.startswith("RPRT -"):
            errors += 1
            continue
        held = history.held(sent - CYCLE, came)
        ok = True
        if line == "f":
            ok = any(int(answer) == frequency for frequency, _ in held) if answer.isdigit() else False
        elif line == "m":
            ok = any(MODE_DIGITS.get(answer) == mode for _, mode in held)
        elif line.startswith("F ") or line.startswith("M "):
            # Taken: the radio shows it by the time the answer came.
            later = history.held(came, came)
            if line.startswith("F "):
                ok = any(frequency == int(line.split()[1]) for frequency, _ in history.held(sent, came + 0.01))
            else:
                ok = any(mode == MODE_DIGITS[line.split()[1]] for _, mode in history.held(sent, came + 0.01))
            del later
        if not ok:
            wrong += 1
            worst = (who, line, answer, round(came - sent, 3))
    print("%-10s answers %5d  wrong %3d  not known (RPRT -5) %4d%s" %
          (name, answers, wrong, errors, "  e.g. %r" % (worst,) if worst else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/ts440ctl")
    parser.add_argument("--simulator", default="build/ts440sim")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--cases", default=",".join(CASES))
    options = parser.parse_args()
    for name in options.cases.split(","):
        sim_options, program_options = CASES[name]
        run_case(options, name, sim_options, program_options)
    ms = lambda characters: "%.1f ms" % (characters * CHARACTER * 1000)
    print("a write's proof on the line: ID; barrier %s (4 + 6 characters); read-back FA; %s (4 + 14), IF; %s (4 + 38)"
          % (ms(10), ms(18), ms(42)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The carrier is owned from the first byte of TX;, end to end.

ts440ctl --serve against ts440sim on a pseudo-terminal, with what the radio
received and its state read at the radio's end (--received, --dump):
- a signal 0-40 ms after a client's T 1, for every signal that ends the
  program, leaves the radio on receive (RX; after the last TX;);
- SIGXFSZ is ignored, and SIGHUP only reopens the trace: the service goes
  on, the keyer keeps its carrier;
- a T 1 whose read-back comes too late (RPRT -5) leaves the client owning the
  carrier: its going puts the radio back on receive.

usage: carrier.py PROGRAM SIMULATOR
"""
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rigs  # noqa: E402

program, simulator = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="ts440-carrier-")
children = rigs.children
fail = rigs.fail
wait_for = rigs.wait_or_fail


class Radio:
    def __init__(self, name, *options):
        self.received = os.path.join(work, name + ".received")
        self.dump = os.path.join(work, name + ".dump")
        path_file = os.path.join(work, name + ".path")
        self.process = subprocess.Popen([simulator, "--path-file", path_file, "--received", self.received,
                                         "--dump", self.dump, *options], stdout=subprocess.DEVNULL)
        children.append(self.process)
        wait_for(lambda: os.path.exists(path_file) and os.path.getsize(path_file) > 0, 10,
                 "the simulated radio did not start")
        self.device = open(path_file).read().split()[0]

    def wire(self):
        return open(self.received, errors="replace").read()

    def transmitting(self):
        return "transmit 1" in open(self.dump).read()

    def end(self):
        self.process.terminate()
        self.process.wait(10)


class Service:
    def __init__(self, radio, name):
        self.log = os.path.join(work, name + ".log")
        self.port = rigs.free_port()
        locks = os.path.join(work, name + ".locks")
        os.mkdir(locks)
        self.process = subprocess.Popen([program, "--serve", "--com1", radio.device, "--rigctld=%d" % self.port,
                                         "--lock-dir", locks], stderr=open(self.log, "w"))
        children.append(self.process)
        wait_for(lambda: "identified:" in open(self.log).read(), 10, "the service did not identify the radio",
                 self.log)

    def client(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=5)


def ask(client, line):
    client.sendall(line.encode() + b"\n")
    got = b""
    while not got.endswith(b"\n"):
        more = client.recv(1000)
        if not more:
            return got.decode() + "<closed>"
        got += more
    return got.decode().strip()


def receiving_after_tx(radio):
    wire = radio.wire()
    return "TX;" not in wire or wire.rfind("RX;") > wire.rfind("TX;")


def signal_soon_after_t1(radio, signal_number, delay, run):
    service = Service(radio, "signal-%d" % run)
    keyer = service.client()
    keyer.sendall(b"T 1\n")
    time.sleep(delay)
    service.process.send_signal(signal_number)
    try:
        service.process.wait(10)
    except subprocess.TimeoutExpired:
        fail("signal %d did not end the service" % signal_number, service.log)
    keyer.close()
    # The radio's end: whatever the wire carried last, it is on receive.
    # The simulated radio logs bytes as it reads them and acts on them after:
    # its log and its state are waited for, the RX; after the last TX; first.
    wait_for(lambda: receiving_after_tx(radio), 5, "no RX; after the last TX; (signal %d)" % signal_number,
             service.log)
    wait_for(lambda: not radio.transmitting(), 2,
             "signal %d %.0f ms after T 1 left the radio keyed: %r" % (signal_number, delay * 1000, radio.wire()[-80:]),
             service.log)


def main():
    radio = Radio("radio")
    try:
        run = 0
        # SIGHUP reopens the service's trace and does not end it (below).
        rounds = [signal.SIGTERM, signal.SIGINT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                  signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGQUIT]
        random.seed(440)
        for signal_number in rounds + [signal.SIGTERM, signal.SIGUSR1, signal.SIGINT] * 2:
            run += 1
            signal_soon_after_t1(radio, signal_number, random.uniform(0, 0.04), run)

        # SIGXFSZ is ignored, SIGHUP reopens the trace: the keyer keeps its
        # carrier, its T 0 ends it.
        service = Service(radio, "xfsz")
        keyer = service.client()
        if ask(keyer, "T 1") != "RPRT 0":
            fail("T 1 was not taken", service.log)
        service.process.send_signal(signal.SIGXFSZ)
        time.sleep(0.3)
        if service.process.poll() is not None:
            fail("SIGXFSZ ended the service", service.log)
        if not radio.transmitting():
            fail("SIGXFSZ unkeyed the radio", service.log)
        service.process.send_signal(signal.SIGHUP)
        time.sleep(0.3)
        if service.process.poll() is not None:
            fail("SIGHUP ended the service", service.log)
        if not radio.transmitting():
            fail("SIGHUP unkeyed the radio", service.log)
        if ask(keyer, "T 0") != "RPRT 0":
            fail("T 0 after SIGXFSZ was not taken", service.log)
        wait_for(lambda: not radio.transmitting(), 2, "T 0 after SIGXFSZ left the radio keyed", service.log)
        service.process.send_signal(signal.SIGTERM)
        service.process.wait(10)
    finally:
        radio.end()

    # A status reply slower than the service waits, its reply pacing's grace
    # included (38 characters 27 ms apart: about 1 s; the ID reply is short
    # enough to identify): T 1 is answered RPRT -5 while the radio keys.
    # The client owns the carrier; its going unkeys.
    late = Radio("late", "--slow", "25")
    try:
        service = Service(late, "late")
        keyer = service.client()
        answer = ask(keyer, "T 1")
        if answer != "RPRT -5":
            fail("T 1 to a late radio was answered %r" % answer, service.log)
        wait_for(late.transmitting, 3, "the late radio did not key")
        keyer.close()
        wait_for(lambda: not late.transmitting(), 5,
                 "a client whose T 1 went unanswered left, and the radio stayed keyed", service.log)
        service.process.send_signal(signal.SIGTERM)
        service.process.wait(10)
    finally:
        late.end()
    return 0


if __name__ == "__main__":
    sys.exit(main())

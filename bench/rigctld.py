#!/usr/bin/env python3
"""Latency of the control port, and the live display's cycle beside it.

In one run on one simulated radio (ts440sim, 4800 baud, 20 ms turnaround):
  1. ts440ctl --rigctld runs the live display; the radio's port goes through a
     relay here that timestamps every IF; the program sends, so the cycle time
     is seen on the wire. The cycle is timed with no client, then with a client
     polling f, m and t once a second.
  2. The latency of f, m and t through ts440ctl (answered from the status the
     live display read).
  3. ts440ctl ends; Hamlib's own rigctld -m 2002 (its cache off) opens the same radio and the
     same reads are timed through it (an exchange with the radio per read).

usage: bench/rigctld.py [--program build/ts440ctl] [--simulator build/ts440sim]
                        [--seconds 20] [--samples 100]
"""
import argparse
import fcntl
import os
import pty
import select
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

from pauses import pause_ms


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Relay(threading.Thread):
    """Copies bytes between the program's pty and the radio's, noting when each IF; left the program."""

    def __init__(self, device):
        super().__init__(daemon=True)
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.radio = os.open(device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.radio)
        self.status_times = []
        self.running = True
        self.line = b""

    def run(self):
        while self.running:
            ready, _, _ = select.select([self.master, self.radio], [], [], 0.2)
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    continue
                if fd == self.master:
                    now = time.monotonic()
                    for byte in data:
                        self.line += bytes([byte])
                        if byte == 13:
                            if self.line.startswith(b"IF;"):
                                self.status_times.append(now)
                            self.line = b""
                    os.write(self.radio, data)
                else:
                    os.write(self.master, data)


class Screen:
    def __init__(self, argv):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["TERM"] = "xterm"
            os.execv(argv[0], argv)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.seen = b""

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    self.seen = (self.seen + os.read(self.fd, 65536))[-65536:]
                except OSError:
                    return

    def wait_for(self, text, limit=20):
        end = time.monotonic() + limit
        while text.encode() not in self.seen:
            if time.monotonic() > end:
                sys.exit(f"waited {limit}s for {text!r}")
            self.pump(0.05)

    def keys(self, data):
        os.write(self.fd, data)


class Client:
    def __init__(self, port, limit=20):
        end = time.monotonic() + limit
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
                break
            except OSError:
                if time.monotonic() > end:
                    raise
                time.sleep(0.1)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def ask(self, command, lines):
        """Seconds from sending the command to its last answer line."""
        start = time.perf_counter()
        self.sock.sendall(command.encode() + b"\n")
        while self.buffer.count(b"\n") < lines:
            self.buffer += self.sock.recv(4096)
        elapsed = time.perf_counter() - start
        for _ in range(lines):
            self.buffer = self.buffer.split(b"\n", 1)[1]
        return elapsed


READS = [("f", 1), ("m", 2), ("t", 1)]


def latencies(client, samples, gap):
    found = {name: [] for name, _ in READS}
    for _ in range(samples):
        for name, lines in READS:
            found[name].append(client.ask(name, lines) * 1000)
            time.sleep(gap)
    return found


def cycles(times, since):
    marks = [t for t in times if t >= since]
    return [(b - a) * 1000 for a, b in zip(marks, marks[1:])]


def describe(label, values):
    ordered = sorted(values)
    p90 = ordered[int(0.9 * (len(ordered) - 1))]
    print(f"  {label:34s} median {statistics.median(values):8.2f} ms   p90 {p90:8.2f} ms   n={len(values)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/ts440ctl")
    parser.add_argument("--simulator", default="build/ts440sim")
    parser.add_argument("--rigctld", default="rigctld")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--samples", type=int, default=100)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="ts440-bench-")
    path_file = os.path.join(work, "path")
    simulator = subprocess.Popen([os.path.abspath(args.simulator), "--path-file", path_file],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists(path_file) and os.path.getsize(path_file) > 0:
                break
            time.sleep(0.05)
        device = open(path_file).read().split()[0]
        relay = Relay(device)
        relay.start()

        port = free_port()
        os.chdir(work)
        screen = Screen([os.path.abspath(os.path.join(os.path.dirname(__file__), "..", args.program))
                         if not os.path.isabs(args.program) else args.program,
                         "--com1", relay.path, f"--rigctld=127.0.0.1:{port}"])
        screen.wait_for("Which Com Port")
        screen.keys(b"1\r")
        screen.wait_for("Any Key to Continue")
        screen.keys(b" ")
        screen.wait_for("ALT X to Exit")
        screen.keys(b"\x1bd")
        screen.wait_for("Receiving")

        cycle_pauses_ms = 4 * pause_ms("pollPause")
        print(f"live display: four exchanges with {cycle_pauses_ms} ms of pauses per cycle")
        start = time.monotonic()
        screen.pump(args.seconds)
        quiet = cycles(relay.status_times, start)
        describe("cycle, no client", quiet)

        client = Client(port)
        start = time.monotonic()
        polled = {name: [] for name, _ in READS}
        end = start + args.seconds
        while time.monotonic() < end:
            for name, lines in READS:
                polled[name].append(client.ask(name, lines) * 1000)
            screen.pump(1.0)
        busy = cycles(relay.status_times, start)
        describe("cycle, client polling f m t at 1 Hz", busy)
        over = (statistics.median(busy) - cycle_pauses_ms) / cycle_pauses_ms * 100
        print(f"  median cycle over its pauses: {over:+.2f} %")

        print(f"through ts440ctl --rigctld (live display running), {args.samples} of each:")
        ours = latencies(client, args.samples, 0.02)
        for name, _ in READS:
            describe(f"{name}", ours[name])
        client.sock.close()
        screen.keys(b"\x1bx")
        screen.wait_for("ALT X to Exit")
        screen.keys(b"\x1bx")
        os.waitpid(screen.pid, 0)
        relay.running = False

        hamlib_port = free_port()
        daemon = subprocess.Popen([args.rigctld, "-m", "2002", "-r", device, "-s", "4800", "-T", "127.0.0.1",
                                   "-t", str(hamlib_port), "-C", "cache_timeout=0"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            hamlib = Client(hamlib_port)
            hamlib.ask("f", 1)
            count = max(10, args.samples // 4)
            print(f"through Hamlib's rigctld -m 2002 on the same radio, {count} of each:")
            theirs = latencies(hamlib, count, 0.02)
            for name, _ in READS:
                describe(f"{name}", theirs[name])
            print("ratio of medians (ts440ctl / rigctld):")
            for name, _ in READS:
                print(f"  {name}: {statistics.median(ours[name]) / statistics.median(theirs[name]):.4f}")
        finally:
            daemon.terminate()
            daemon.wait()
    finally:
        simulator.terminate()
        simulator.wait()


if __name__ == "__main__":
    main()

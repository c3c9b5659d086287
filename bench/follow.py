#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A change at the radio's front panel, read at the control port: ts440ctl --serve beside Hamlib.

One run, two simulated radios (ts440sim --panel, 4800 baud, 20 ms turnaround) that get
the same panel changes at the same moment, each behind a relay here that counts the
bytes each way and notes every command the radio receives:
  A. Hamlib's rigctld -m 2002 (as installed, its cache as it comes) on the first;
  B. ts440ctl --serve (its defaults: pushes asked for with AI1, reply pacing) on the second.

On each control port a poller asks f m s t every 500 ms, as WSJT-X polls.
  1. Idle: nothing changes for --idle seconds; the line's bytes a second each way and
     the statuses (IF replies) a second; the poller's reads timed.
  2. Panel changes: --changes frequency changes (typed and turned) at random gaps
     (seeded); a probe on each port asks f every 10 ms from the change until it shows:
     that is the change's latency at the control port.
  3. Writes: F and M from a client, each timed to its answer.
  4. The knob turned without pause (a 10 Hz step every 2 ms) for --knob seconds, the
     poller running: how long after the last step each port reads it, and the line's
     bytes a second meanwhile.
Goals: latency median <= 150 ms and max <= 300 ms; idle at most one status a second;
reads < 1 ms; writes no slower than Hamlib's (median).

usage: bench/follow.py [--program build/ts440ctl] [--simulator build/ts440sim]
                       [--rigctld rigctld] [--idle 20] [--changes 20] [--knob 60]
                       [--seed 31] [--quick]
Defaults take about two and a half minutes; --quick (8 s idle, 8 changes, 10 s knob)
about 40 s. Loopback only.
"""
import argparse
import os
import random
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))


def absolute(path):
    return path if os.path.isabs(path) else os.path.join(HERE, "..", path)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


class Simulator:
    """One ts440sim with its front panel (a FIFO)."""

    def __init__(self, binary, work, name):
        path_file = os.path.join(work, name + ".path")
        self.panel_path = os.path.join(work, name + ".panel")
        self.dump = os.path.join(work, name + ".dump")
        self.process = subprocess.Popen([binary, "--path-file", path_file, "--panel", self.panel_path,
                                         "--dump", self.dump], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(path_file) and os.path.getsize(path_file) > 0 and os.path.exists(self.panel_path):
                break
            time.sleep(0.025)
        self.device = open(path_file).read().split()[0]
        self.panel = open(self.panel_path, "w")

    def act(self, line):
        self.panel.write(line + "\n")
        self.panel.flush()

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Relay(threading.Thread):
    """Copies bytes between a program's pty and the radio's, counting them each way."""

    def __init__(self, device):
        super().__init__(daemon=True)
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.radio = os.open(device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.radio)
        self.sent = []      # (time, bytes) to the radio
        self.received = []  # (time, bytes) from the radio
        self.running = True

    def run(self):
        while self.running:
            ready, _, _ = select.select([self.master, self.radio], [], [], 0.2)
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    time.sleep(0.01)
                    continue
                now = time.monotonic()
                if fd == self.master:
                    self.sent.append((now, data))
                    write_all(self.radio, data)
                else:
                    self.received.append((now, data))
                    write_all(self.master, data)

    def window(self, start, end):
        out = b"".join(d for t, d in list(self.sent) if start <= t < end)
        back = b"".join(d for t, d in list(self.received) if start <= t < end)
        return out, back


class Client:
    def __init__(self, port):
        for _ in range(100):
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
                break
            except OSError:
                time.sleep(0.1)
        else:
            sys.exit(f"nothing listens at 127.0.0.1:{port}")
        self.buffer = b""

    def ask(self, line, answers=1):
        self.sock.sendall(line.encode() + b"\n")
        lines = []
        while len(lines) < answers:
            while b"\n" not in self.buffer:
                more = self.sock.recv(4096)
                if not more:
                    sys.exit("the control port closed the connection after: " + line)
                self.buffer += more
            answer, self.buffer = self.buffer.split(b"\n", 1)
            lines.append(answer.decode(errors="replace"))
            if lines[-1].startswith("RPRT"):
                break
        return lines


class Poller(threading.Thread):
    """f m s t every 500 ms, each read timed (ms)."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.client = Client(port)
        self.reads = []
        self.running = True

    def run(self):
        while self.running:
            start = time.monotonic()
            for command, answers in (("f", 1), ("m", 2), ("s", 2), ("t", 1)):
                began = time.perf_counter()
                self.client.ask(command, answers)
                self.reads.append((time.perf_counter() - began) * 1000)
            time.sleep(max(0.0, 0.5 - (time.monotonic() - start)))


def statuses(back):
    return back.count(b"IF")


def latency(port, hertz, limit=3.0):
    """Seconds from now until the port reads `hertz`; None past `limit`."""
    probe = Client(port)
    start = time.monotonic()
    while time.monotonic() - start < limit:
        if probe.ask("f")[0] == str(hertz):
            return time.monotonic() - start
        time.sleep(0.01)
    return None


def figure(values, unit="ms", scale=1000, digits=0):
    if not values:
        return "-"
    return f"{statistics.median(values) * scale:.{digits}f} / {max(values) * scale:.{digits}f} {unit}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default="build/ts440ctl")
    parser.add_argument("--simulator", default="build/ts440sim")
    parser.add_argument("--rigctld", default="rigctld")
    parser.add_argument("--idle", type=float, default=20)
    parser.add_argument("--changes", type=int, default=20)
    parser.add_argument("--knob", type=float, default=60)
    parser.add_argument("--seed", type=int, default=31)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    if args.quick:
        args.idle, args.changes, args.knob = 8, 8, 10
    if not shutil.which(args.rigctld):
        sys.exit(f"{args.rigctld} not found (Debian: libhamlib-utils)")
    work = tempfile.mkdtemp(prefix="ts440-bench-follow-")
    os.mkdir(os.path.join(work, "locks"))
    started, radios = [], []
    try:
        hamlib_radio, our_radio = (Simulator(absolute(args.simulator), work, n) for n in ("hamlib", "ts440ctl"))
        radios += [hamlib_radio, our_radio]
        hamlib_relay, our_relay = Relay(hamlib_radio.device), Relay(our_radio.device)
        hamlib_relay.start()
        our_relay.start()
        hamlib_port, our_port = free_port(), free_port()
        started.append(subprocess.Popen([args.rigctld, "-m", "2002", "-r", hamlib_relay.path, "-s", "4800",
                                         "-T", "127.0.0.1", "-t", str(hamlib_port)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        started.append(subprocess.Popen([absolute(args.program), "--serve", "--com1", our_relay.path,
                                         f"--rigctld=127.0.0.1:{our_port}", "--lock-dir",
                                         os.path.join(work, "locks")],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(work, "service.log"), "w")))
        sides = {"hamlib": (hamlib_port, hamlib_relay), "ours": (our_port, our_relay)}
        time.sleep(2.0)
        pollers = {name: Poller(port) for name, (port, _) in sides.items()}
        for poller in pollers.values():
            poller.start()
        time.sleep(1.0)

        both = lambda line: [radio.act(line) for radio in radios]
        result = {name: {} for name in sides}

        # 1. idle
        start = time.monotonic()
        reads_from = {name: len(p.reads) for name, p in pollers.items()}
        time.sleep(args.idle)
        end = time.monotonic()
        for name, (port, relay) in sides.items():
            out, back = relay.window(start, end)
            span = end - start
            result[name]["idle"] = (len(out) / span, len(back) / span, statuses(back) / span)
            result[name]["reads"] = pollers[name].reads[reads_from[name]:]

        # 2. panel changes
        rng = random.Random(args.seed)
        hertz = 14074000
        for name in sides:
            result[name]["latency"] = []
            result[name]["missed"] = 0
        for step in range(args.changes):
            time.sleep(rng.uniform(1.0, 2.0))
            if step % 2 == 0:
                hertz = rng.randrange(7000000, 7300000, 10)
                both(f"vfo a {hertz}")
            else:
                turn = rng.choice([-100, -10, 10, 100, 1000])
                hertz += turn
                both(f"tune {turn:+d}")
            found = {}
            threads = [threading.Thread(target=lambda n=n, p=p: found.__setitem__(n, latency(p, hertz)))
                       for n, (p, _) in sides.items()]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            for name, seconds in found.items():
                if seconds is None:
                    result[name]["missed"] += 1
                else:
                    result[name]["latency"].append(seconds)

        # 3. writes
        for name, (port, _) in sides.items():
            writer = Client(port)
            timed = {"F": [], "M": []}
            for round in range(10):
                for label, line in (("F", f"F {14000000 + round * 1000}"), ("M", "M " + ("CW" if round % 2 else "USB") + " 0")):
                    began = time.perf_counter()
                    writer.ask(line)
                    timed[label].append((time.perf_counter() - began) * 1000)
                    time.sleep(0.3)
            result[name]["writes"] = timed

        # 4. the knob
        both("vfo a 7000000")
        time.sleep(1.5)
        start = time.monotonic()
        turned = 0
        while time.monotonic() - start < args.knob:
            both("tune +10")
            turned += 1
            time.sleep(0.002)
        end = time.monotonic()
        final = 7000000 + 10 * turned
        found = {}
        threads = [threading.Thread(target=lambda n=n, p=p: found.__setitem__(n, latency(p, final, 5.0)))
                   for n, (p, _) in sides.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for name, (port, relay) in sides.items():
            out, back = relay.window(start, end)
            result[name]["knob"] = (found[name], len(out) / (end - start), len(back) / (end - start))
        for poller in pollers.values():
            poller.running = False
    finally:
        for process in started:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        for radio in radios:
            radio.stop()

    ours, theirs = result["ours"], result["hamlib"]
    print(f"front panel followed, {args.changes} changes, a 500 ms poller (f m s t) on each port:")
    print("| median / max | Hamlib rigctld -m 2002 | ts440ctl --serve | goal |")
    print("|---|---|---|---|")
    print(f"| panel change read at the control port | {figure(theirs['latency'])} | {figure(ours['latency'])} "
          "| 150 / 300 ms |")
    print(f"| reads (poller) | {figure(theirs['reads'], scale=1, digits=1)} | {figure(ours['reads'], scale=1, digits=1)} "
          "| < 1 ms |")
    for label in ("F", "M"):
        print(f"| write {label} | {figure(theirs['writes'][label], scale=1)} | {figure(ours['writes'][label], scale=1)} "
              "| no slower than Hamlib |")
    for name, side in (("Hamlib", theirs), ("ts440ctl", ours)):
        out, back, status = side["idle"]
        print(f"idle {args.idle:.0f} s, {name}: to the radio {out:.0f} B/s, from it {back:.0f} B/s, "
              f"{status:.2f} statuses/s; changes never read: {side['missed']}")
    for name, side in (("Hamlib", theirs), ("ts440ctl", ours)):
        caught, out, back = side["knob"]
        shown = "never (5 s)" if caught is None else f"{caught * 1000:.0f} ms"
        print(f"knob {args.knob:.0f} s, {turned} steps, {name}: last step read {shown} after it; "
              f"line meanwhile {out:.0f} B/s out, {back:.0f} B/s back")
    goals = [
        ("panel change median <= 150 ms", bool(ours["latency"]) and statistics.median(ours["latency"]) <= 0.150),
        ("panel change max <= 300 ms", bool(ours["latency"]) and not ours["missed"] and max(ours["latency"]) <= 0.300),
        ("idle: at most one status a second", ours["idle"][2] <= 1.0),
        ("reads < 1 ms at most", bool(ours["reads"]) and max(ours["reads"]) < 1),
        ("knob: the last step read within 300 ms", ours["knob"][0] is not None and ours["knob"][0] <= 0.300),
    ]
    for label in ("F", "M"):
        goals.append((f"write {label} median no slower than Hamlib's",
                      statistics.median(ours["writes"][label]) <= statistics.median(theirs["writes"][label])))
    for text, passed in goals:
        print(f"  {'pass' if passed else 'MISS'}  {text}")


if __name__ == "__main__":
    main()

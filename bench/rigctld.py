#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The control port side by side with Hamlib's rigctld, and the live display's cycle beside it.

One run, two simulated radios (ts440sim, 4800 baud, 20 ms turnaround), each behind a
relay here that notes every command the radio receives and when:
  A. Hamlib's rigctld -m 2002 (as installed, its cache as it comes) on the first;
  B. ts440ctl --rigctld with the live display on screen (driven in a pty) on the second.

The same client loop runs against each: the reads f m t v s, then the writes F, M,
V, S and T 1 / T 0, each write followed at once by the read that shows it (does it
give the new value, and how fast), and asked once more after the next gap (does the
write still show). Every command waits a random gap first (seeded),
so it meets the radio at any point of the live display's cycle.

A floor comes first: the same client against a loopback daemon that answers every line at
once, so a read's maximum can be told from this machine's own scheduling delays.

Then on B alone, the live display's cycle (from one IF; to the next on the wire)
with no client, with a client polling and writing once a second, and under a flood
from 4 clients; a chained Hamlib rigctld -m 2 in front of ts440ctl, timing
rigctl -m 2 f through it and watching whether the radio's VFO selection changes
(FN commands at the relay, the "function" line of ts440sim --dump); last, how long
Alt X takes to leave the live display under the flood.

usage: bench/rigctld.py [--program build/ts440ctl] [--simulator build/ts440sim]
                        [--rigctld rigctld] [--rigctl rigctl] [--seconds 15]
                        [--rounds 12] [--flood-clients 4] [--chain-calls 10]
                        [--floor-reads 1000] [--max-gap 0.3] [--seed 440]
                        [--trace FILE] [--quick]
Defaults take about two and a half minutes; --quick (5 s phases, 4 rounds, 5 chained calls,
200 floor reads) about 45 s. Every client runs in a forked process of its own, so the
relays' threads here cannot delay what it times. Loopback only.
"""
import argparse
import fcntl
import multiprocessing
import os
import pty
import queue
import random
import select
import shutil
import signal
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

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def absolute(path):
    return path if os.path.isabs(path) else os.path.join(HERE, "..", path)


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


class Simulator:
    """One ts440sim on a fresh pty, its state kept in a dump file."""

    def __init__(self, binary, work, name):
        self.path_file = os.path.join(work, name + ".path")
        self.dump = os.path.join(work, name + ".dump")
        self.process = subprocess.Popen([binary, "--path-file", self.path_file, "--dump", self.dump],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(self.path_file) and os.path.getsize(self.path_file) > 0:
                break
            time.sleep(0.025)
        self.device = open(self.path_file).read().split()[0]

    def state(self, key):
        try:
            for line in open(self.dump):
                if line.startswith(key + " "):
                    return line.split()[1]
        except OSError:
            pass
        return None

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Relay(threading.Thread):
    """Copies bytes between a program's pty and the radio's, noting each command the radio receives."""

    def __init__(self, device):
        super().__init__(daemon=True)
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.radio = os.open(device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.radio)
        self.commands = []  # (monotonic time its ';' passed, text)
        self.running = True
        self.line = b""

    def run(self):
        while self.running:
            ready, _, _ = select.select([self.master, self.radio], [], [], 0.2)
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    time.sleep(0.01)
                    continue
                if fd == self.master:
                    now = time.monotonic()
                    for byte in data:
                        if byte in (10, 13):
                            continue
                        self.line += bytes([byte])
                        if byte == ord(";"):
                            self.commands.append((now, self.line.decode("ascii", "replace")))
                            self.line = b""
                    write_all(self.radio, data)
                else:
                    write_all(self.master, data)

    def since(self, start, end=None):
        return [(t, c) for t, c in list(self.commands) if t >= start and (end is None or t <= end)]

    def status_times(self, start, end=None):
        return [t for t, c in self.since(start, end) if c == "IF;"]


class Screen:
    """ts440ctl on a pty of 80x25, its output read all the time."""

    def __init__(self, argv):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["TERM"] = "xterm"
            os.execv(argv[0], argv)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.seen = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.pump, daemon=True)
        self.reader.start()

    def pump(self):
        while True:
            ready, _, _ = select.select([self.fd], [], [], 0.5)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return
                if not data:
                    return
                with self.lock:
                    self.seen = (self.seen + data)[-65536:]

    def forget(self):
        with self.lock:
            self.seen = b""

    def wait_for(self, text, limit=20):
        end = time.monotonic() + limit
        while True:
            with self.lock:
                if text.encode() in self.seen:
                    return
            if time.monotonic() > end:
                sys.exit(f"waited {limit}s for {text!r} on ts440ctl's screen")
            time.sleep(0.005)

    def keys(self, data):
        os.write(self.fd, data)

    def end(self, limit=10):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return True
            time.sleep(0.05)
        os.kill(self.pid, signal.SIGTERM)
        os.waitpid(self.pid, 0)
        return False


# How many lines each read answers with; a write answers "RPRT n", and so does a failed read.
LINES = {"f": 1, "m": 2, "t": 1, "v": 1, "s": 2}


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

    def line(self):
        while b"\n" not in self.buffer:
            data = self.sock.recv(4096)
            if not data:
                raise ConnectionError("the daemon closed the connection")
            self.buffer += data
        text, self.buffer = self.buffer.split(b"\n", 1)
        return text.decode("ascii", "replace")

    def answer(self, command):
        first = self.line()
        lines = [first]
        if not first.startswith("RPRT"):
            for _ in range(LINES.get(command.split()[0], 1) - 1):
                lines.append(self.line())
        return lines

    def ask(self, command):
        """Milliseconds from sending the command to its last answer line, and the lines."""
        start = time.perf_counter()
        self.sock.sendall(command.encode() + b"\n")
        lines = self.answer(command)
        return (time.perf_counter() - start) * 1000, lines

    def close(self):
        self.sock.close()


READS = ["f", "m", "t", "v", "s"]


def writes(round_number):
    """The writes of one round, each with the read that shows it and the answer it should give."""
    hertz = 7051230 if round_number % 2 == 0 else 7052340
    mode = "LSB" if round_number % 2 == 0 else "USB"
    return [
        ("F", f"F {hertz}", "f", str(hertz)),
        ("M", f"M {mode} 0", "m", mode),
        ("V", "V VFOB", "v", "VFOB"),
        ("V", "V VFOA", "v", "VFOA"),
        ("S", "S 1 VFOB", "s", "1"),
        ("S", "S 0 VFOA", "s", "0"),
        ("T", "T 1", "t", "1"),
        ("T", "T 0", "t", "0"),
    ]


def client_loop(client, rounds, rng, max_gap):
    found = {"reads": [], "reads_by": {name: [] for name in READS}, "writes": {}, "after": [], "after_by": {},
             "new_value": 0, "old_value": [], "failed": [], "slow_reads": [],
             "later_new": 0, "later_old": [], "write_times": []}
    pending = None  # the read that showed the last write, asked again after the next gap
    for round_number in range(rounds):
        for name in READS:
            time.sleep(rng.uniform(0, max_gap))
            elapsed, lines = client.ask(name)
            if lines[0].startswith("RPRT"):
                found["failed"].append((name, lines[0]))
            found["reads"].append(elapsed)
            found["reads_by"][name].append(elapsed)
            if elapsed >= 1:
                found["slow_reads"].append((time.monotonic() - elapsed / 1000, name, elapsed))
        for label, write, check, expected in writes(round_number):
            time.sleep(rng.uniform(0, max_gap))
            if pending:
                _, lines = client.ask(pending[1])
                if lines[0] == pending[2]:
                    found["later_new"] += 1
                else:
                    found["later_old"].append((pending[0], pending[1], lines))
                pending = None
            sent_at = time.monotonic()
            elapsed, lines = client.ask(write)
            found["write_times"].append((sent_at, label, elapsed))
            found["writes"].setdefault(label, []).append(elapsed)
            if label == "T":
                found["writes"].setdefault(write, []).append(elapsed)
            if lines != ["RPRT 0"]:
                found["failed"].append((write, lines[0]))
                continue
            elapsed, lines = client.ask(check)
            if elapsed >= 1:
                found["slow_reads"].append((time.monotonic() - elapsed / 1000, check + " after " + write, elapsed))
            found["after"].append(elapsed)
            found["after_by"].setdefault(label, []).append(elapsed)
            if lines[0] == expected:
                found["new_value"] += 1
            else:
                found["old_value"].append((write, check, lines))
            pending = (write, check, expected)
    return found


def median_max(values):
    if not values:
        return "—"
    return f"{statistics.median(values):.1f} / {max(values):.1f} ms"


def with_slow(values):
    """Median / max, and how many took 1 ms or more."""
    return f"{median_max(values)} ({sum(v >= 1 for v in values)} of {len(values)} ≥ 1 ms)"


def cycles(times):
    return [(b - a) * 1000 for a, b in zip(times, times[1:])]


def cycle_text(values, pauses):
    if not values:
        return "no cycle seen"
    median, most = statistics.median(values), max(values)
    return (f"{median:.1f} ms ({(median - pauses) / pauses * 100:+.2f} %), "
            f"at most {most:.1f} ms ({(most - pauses) / pauses * 100:+.2f} %), n={len(values)}")


def within(values, pauses, share):
    return bool(values) and (statistics.median(values) - pauses) / pauses <= share


def polling_client(port, seconds, stop_at=None):
    """A client that once a second reads f m t v s and writes F, then reads f back."""
    client = Client(port)
    answers = {"new_value": 0, "asked": 0, "failed": []}
    end = time.monotonic() + seconds
    second = 0
    while time.monotonic() < end:
        started = time.monotonic()
        for name in READS:
            _, lines = client.ask(name)
            if lines[0].startswith("RPRT"):
                answers["failed"].append((name, lines[0]))
        hertz = 7061230 if second % 2 == 0 else 7062340
        _, lines = client.ask(f"F {hertz}")
        answers["asked"] += 1
        if lines == ["RPRT 0"]:
            _, lines = client.ask("f")
            answers["new_value"] += lines[0] == str(hertz)
        else:
            answers["failed"].append(("F", lines[0]))
        second += 1
        time.sleep(max(0.0, started + 1.0 - time.monotonic()))
    client.close()
    return answers


class Flooder(threading.Thread):
    """A client that sends batches of writes and reads, each batch pipelined, as fast as answered."""

    BATCH = ["F 7070000", "f", "M USB 0", "m", "F 7071230", "f", "t", "v"]

    def __init__(self, port):
        super().__init__(daemon=True)
        self.client = Client(port)
        self.running = True
        self.answered = 0
        self.writes = 0
        self.refused = []
        self.error = None

    def run(self):
        try:
            while self.running:
                self.client.sock.sendall("".join(line + "\n" for line in self.BATCH).encode())
                for command in self.BATCH:
                    lines = self.client.answer(command)
                    self.answered += 1
                    if command[0].isupper():
                        self.writes += 1
                        if lines != ["RPRT 0"]:
                            self.refused.append((command, lines[0]))
                    elif lines[0].startswith("RPRT"):
                        self.refused.append((command, lines[0]))
        except (OSError, ConnectionError) as error:
            self.error = error
        finally:
            self.client.close()


def echo_daemon(port, ready):
    """The floor of this machine and client: a daemon that answers every line at once."""
    with socket.socket() as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(1)
        ready.set()
        connection, _ = listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        buffer = b""
        while True:
            data = connection.recv(4096)
            if not data:
                return
            buffer += data
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                name = line.decode().split()[0] if line.strip() else ""
                connection.sendall(b"0\n" * LINES.get(name, 1))


def baseline(count, seed):
    port = free_port()
    context = multiprocessing.get_context("fork")
    ready = context.Event()
    daemon = context.Process(target=echo_daemon, args=(port, ready), daemon=True)
    daemon.start()
    ready.wait(10)
    client = Client(port)
    rng = random.Random(seed)
    found = []
    for n in range(count):
        time.sleep(rng.uniform(0, 0.02))
        found.append(client.ask(READS[n % len(READS)])[0])
    client.close()
    daemon.join(5)
    return found


def is_poll(command):
    """The live display's own queries: IF; FA; FB; and the memory query of its cycle."""
    return command in ("IF;", "FA;", "FB;") or command.startswith("MR")


def placement(relay, start, end, pause):
    """Where the clients' commands went on the wire: in a pause's idle rest, or between two exchanges."""
    commands = relay.since(start, end)
    inside = between = 0
    run = longest = 0
    run_start = longest_span = None
    last_poll = None
    for at, command in commands:
        if is_poll(command):
            if run > longest:
                longest, longest_span = run, (at - run_start) * 1000
            run = 0
            last_poll = at
            continue
        if command == "ID;" or last_poll is None:
            continue
        if at < last_poll + pause / 1000:
            inside += 1
        else:
            between += 1
            if run == 0:
                run_start = last_poll + pause / 1000
            run += 1
    return {"inside": inside, "between": between, "longest": longest, "longest_span": longest_span}


def write_waits(relay, write_times, skip_polls):
    """For each write: ms from the request to its first command on the wire, and the rest of its time."""
    commands = list(relay.commands)
    waits, rests = {}, {}
    for sent_at, label, elapsed in write_times:
        for at, command in commands:
            if at < sent_at or command == "ID;" or (skip_polls and is_poll(command)):
                continue
            wait = (at - sent_at) * 1000
            if wait <= elapsed:
                waits.setdefault(label, []).append(wait)
                rests.setdefault(label, []).append(elapsed - wait)
            break
    return waits, rests


def in_child(function, *arguments):
    """Runs function(*arguments) in a forked process: the relays' threads here cannot delay its timing."""
    context = multiprocessing.get_context("fork")
    results = context.Queue()

    def run():
        results.put(function(*arguments))

    child = context.Process(target=run)
    child.start()
    return child, results


def result_of(child, results, limit=600):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            value = results.get(timeout=0.5)
            child.join()
            return value
        except queue.Empty:
            if not child.is_alive():
                sys.exit(f"a measuring process ended without its figures (exit {child.exitcode})")
    child.kill()
    sys.exit(f"a measuring process gave no figures in {limit} s")


def measured_loop(port, rounds, seed, max_gap):
    client = Client(port)
    client.ask("f")
    start = time.monotonic()
    found = client_loop(client, rounds, random.Random(seed), max_gap)
    found["span"] = (start, time.monotonic())
    client.close()
    return found


def flood(port, clients, stop):
    """Several flooding clients until `stop` is set; what each got."""
    flooders = [Flooder(port) for _ in range(clients)]
    for flooder in flooders:
        flooder.start()
    stop.wait()
    for flooder in flooders:
        flooder.running = False
    for flooder in flooders:
        flooder.join(timeout=30)
    return [{"answered": f.answered, "writes": f.writes, "refused": f.refused,
             "error": str(f.error) if f.error else None} for f in flooders]


def wait_listening(port, process, limit=10):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/ts440ctl")
    parser.add_argument("--simulator", default="build/ts440sim")
    parser.add_argument("--rigctld", default="rigctld")
    parser.add_argument("--rigctl", default="rigctl")
    parser.add_argument("--seconds", type=float, default=15, help="length of each cycle phase")
    parser.add_argument("--rounds", type=int, default=12, help="rounds of the client loop on each daemon")
    parser.add_argument("--flood-clients", type=int, default=4)
    parser.add_argument("--chain-calls", type=int, default=10)
    parser.add_argument("--max-gap", type=float, default=0.3, help="longest random gap before a command, s")
    parser.add_argument("--floor-reads", type=int, default=1000,
                        help="reads timed against a daemon that answers at once: this machine's floor")
    parser.add_argument("--seed", type=int, default=440)
    parser.add_argument("--trace", help="ts440ctl --trace FILE")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    if args.quick:
        args.seconds, args.rounds, args.chain_calls, args.floor_reads = 5, 4, 5, 200
    # Threads hand the interpreter over sooner, so a reply is timed when it comes.
    sys.setswitchinterval(0.0005)
    for tool in (args.rigctld, args.rigctl):
        if not shutil.which(tool):
            sys.exit(f"{tool} not found: install Hamlib's tools (apt-get install libhamlib-utils)")
    hamlib_version = subprocess.run([args.rigctld, "--version"], capture_output=True, text=True).stdout.split("\n")[0]

    work = tempfile.mkdtemp(prefix="ts440-bench-")
    simulator = absolute(args.simulator)
    program = absolute(args.program)
    trace = os.path.abspath(args.trace) if args.trace else None
    started = []  # processes to end
    radios = []
    screen = None
    result = {}
    try:
        # A: Hamlib's rigctld on its own radio.
        hamlib_radio = Simulator(simulator, work, "hamlib")
        radios.append(hamlib_radio)
        hamlib_relay = Relay(hamlib_radio.device)
        hamlib_relay.start()
        hamlib_port = free_port()
        hamlib = subprocess.Popen([args.rigctld, "-m", "2002", "-r", hamlib_relay.path, "-s", "4800",
                                   "-T", "127.0.0.1", "-t", str(hamlib_port)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(hamlib)

        # B: ts440ctl with the live display on its own radio.
        our_radio = Simulator(simulator, work, "ts440ctl")
        radios.append(our_radio)
        relay = Relay(our_radio.device)
        relay.start()
        port = free_port()
        os.chdir(work)
        argv = [program, "--com1", relay.path, f"--rigctld=127.0.0.1:{port}"]
        if trace:
            argv += ["--trace", trace]
        screen = Screen(argv)
        screen.wait_for("Which Com Port")
        screen.keys(b"1\r")
        screen.wait_for("Any Key to Continue")
        screen.keys(b" ")
        screen.wait_for("ALT X to Exit")
        screen.keys(b"\x1bd")
        screen.wait_for("Receiving")

        pauses = 4 * pause_ms("pollPause")
        print(f"{hamlib_version}; live display: four exchanges, {pauses} ms of pauses a cycle")

        # The same client loop on both.
        print(f"client loop, {args.rounds} rounds, gaps up to {args.max_gap * 1000:.0f} ms (seed {args.seed}):")
        result["baseline"] = result_of(*in_child(baseline, args.floor_reads, args.seed))
        theirs = result_of(*in_child(measured_loop, hamlib_port, args.rounds, args.seed, args.max_gap))
        print(f"  Hamlib rigctld: {theirs['span'][1] - theirs['span'][0]:.1f} s")
        ours = result_of(*in_child(measured_loop, port, args.rounds, args.seed, args.max_gap))
        print(f"  ts440ctl: {ours['span'][1] - ours['span'][0]:.1f} s")
        result["loop_cycles"] = cycles(relay.status_times(*ours["span"]))
        result["loop_place"] = placement(relay, *ours["span"], pause_ms("pollPause"))
        result["our_waits"] = write_waits(relay, ours["write_times"], True)
        result["their_waits"] = write_waits(hamlib_relay, theirs["write_times"], False)
        first_f = next(at for at, label, _ in theirs["write_times"] if label == "F")
        result["hamlib_f"] = [c for _, c in hamlib_relay.since(first_f, first_f + 0.2)]
        # Where the line was when a read took 1 ms or more: the commands the radio got around it.
        result["slow_context"] = [
            (name, elapsed, [(round((t - at) * 1000), c) for t, c in relay.since(at - 0.35, at + 0.05)])
            for at, name, elapsed in ours["slow_reads"]]

        # The live display's cycle.
        start = time.monotonic()
        time.sleep(args.seconds)
        result["quiet"] = cycles(relay.status_times(start))
        start = time.monotonic()
        result["polling"] = result_of(*in_child(polling_client, port, args.seconds))
        result["polled"] = cycles(relay.status_times(start))
        result["polled_place"] = placement(relay, start, time.monotonic(), pause_ms("pollPause"))

        # A chained Hamlib in front of ts440ctl.
        chain_port = free_port()
        function_before = our_radio.state("function")
        chain_start = time.monotonic()
        chain = subprocess.Popen([args.rigctld, "-m", "2", "-r", f"127.0.0.1:{port}", "-T", "127.0.0.1",
                                  "-t", str(chain_port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(chain)
        functions_seen = set()
        watching = True

        def watch():
            while watching:
                value = our_radio.state("function")
                if value is not None:
                    functions_seen.add(value)
                time.sleep(0.01)

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        chained = []
        chain_answers = []
        if wait_listening(chain_port, chain):
            for _ in range(args.chain_calls):
                begin = time.perf_counter()
                done = subprocess.run([args.rigctl, "-m", "2", "-r", f"127.0.0.1:{chain_port}", "f"],
                                      capture_output=True, text=True, timeout=30)
                chained.append((time.perf_counter() - begin) * 1000)
                chain_answers.append(done.stdout.strip())
                time.sleep(0.2)
        time.sleep(0.3)
        watching = False
        watcher.join()
        chain_end = time.monotonic()
        chain.terminate()
        chain.wait()
        result["chained"] = chained
        result["chain_answers"] = chain_answers
        result["chain_fn"] = [c for _, c in relay.since(chain_start, chain_end) if c.startswith("FN")]
        result["chain_commands"] = sorted({c[:2] for _, c in relay.since(chain_start, chain_end)})
        result["functions"] = (function_before, sorted(functions_seen), our_radio.state("function"))

        # A flood from several clients, then Alt X under it.
        stop = multiprocessing.get_context("fork").Event()
        start = time.monotonic()
        flooding = in_child(flood, port, args.flood_clients, stop)
        time.sleep(args.seconds)
        result["flooded"] = cycles(relay.status_times(start))
        result["flood_place"] = placement(relay, start, time.monotonic(), pause_ms("pollPause"))
        screen.forget()
        pressed = time.monotonic()
        screen.keys(b"\x1bx")
        screen.wait_for("ALT X to Exit", limit=60)
        result["alt_x"] = (time.monotonic() - pressed) * 1000
        stop.set()
        result["flood"] = result_of(*flooding)
        screen.keys(b"\x1bx")
        result["ended"] = screen.end()
        screen = None
        hamlib_fn = [c for _, c in hamlib_relay.commands if c.startswith("FN")]
    finally:
        if screen:
            os.kill(screen.pid, signal.SIGTERM)
            os.waitpid(screen.pid, 0)
        for process in started:
            if process.poll() is None:
                process.terminate()
                process.wait()
        for radio in radios:
            radio.stop()

    report(args, pauses, hamlib_version, theirs, ours, result, hamlib_fn)


def report(args, pauses, hamlib_version, theirs, ours, result, hamlib_fn):
    def after_text(found):
        asked = found["new_value"] + len(found["old_value"])
        share = found["new_value"] / asked * 100 if asked else 0
        return f"{share:.0f} % new value ({found['new_value']}/{asked}), {with_slow(found['after'])}"

    def later_text(found):
        asked = found["later_new"] + len(found["later_old"])
        share = found["later_new"] / asked * 100 if asked else 0
        return f"{share:.0f} % new value ({found['later_new']}/{asked})"

    print()
    print("| median / max | Hamlib rigctld -m 2002 | ts440ctl --rigctld | goal |")
    print("|---|---|---|---|")
    print(f"| reads f m t v s | {median_max(theirs['reads'])} | {with_slow(ours['reads'])} | < 1 ms at most |")
    for label in ("F", "M", "V", "S"):
        print(f"| `{label}` | {median_max(theirs['writes'].get(label, []))} | "
              f"{median_max(ours['writes'].get(label, []))} | median no slower than Hamlib's |")
    print(f"| `T 1` / `T 0` | {median_max(theirs['writes'].get('T', []))} | "
          f"{median_max(ours['writes'].get('T', []))} | median < 100 ms |")
    print(f"| read right after an acknowledged write | {after_text(theirs)} | {after_text(ours)} | "
          f"100 % new value, < 1 ms |")
    print(f"| the same read again after the next gap (up to {args.max_gap * 1000:.0f} ms) | {later_text(theirs)} | "
          f"{later_text(ours)} | (the write still shown) |")
    print(f"| floor: the same client and a loopback daemon that answers at once | "
          f"{with_slow(result['baseline'])} | | |")
    print()

    print("ts440ctl's live display, one cycle (four pauses of "
          f"{pause_ms('pollPause')} ms = {pauses} ms), median and the longest:")
    print(f"  no client:                         {cycle_text(result['quiet'], pauses)}")
    print(f"  a client polling, writing at 1 Hz: {cycle_text(result['polled'], pauses)}")
    print(f"  during the client loop above:      {cycle_text(result['loop_cycles'], pauses)}")
    print(f"  {args.flood_clients} clients flooding:               {cycle_text(result['flooded'], pauses)}")
    polling = result["polling"]
    print(f"  the 1 Hz client: {polling['new_value']}/{polling['asked']} F read back at once; "
          f"failed answers {polling['failed'] or 'none'}")
    flood = result["flood"]
    print(f"  flood: {sum(f['answered'] for f in flood)} answers ({sum(f['writes'] for f in flood)} writes) "
          f"in {args.seconds:.0f} s, not RPRT 0: {sum(len(f['refused']) for f in flood)}, "
          f"errors: {[f['error'] for f in flood if f['error']] or 'none'}")
    print(f"  Alt X under the flood: the menu after {result['alt_x']:.0f} ms; program ended: {result['ended']}")

    def place_text(place):
        text = (f"{place['inside']} in a pause's idle rest, {place['between']} between two exchanges "
                f"(these lengthen the cycle)")
        if place["longest"]:
            text += f"; longest run between two exchanges: {place['longest']} commands, {place['longest_span']:.0f} ms"
        return text

    print("where ts440ctl's client commands went on the wire (ID; not counted):")
    print(f"  client loop: {place_text(result['loop_place'])}")
    print(f"  1 Hz client: {place_text(result['polled_place'])}")
    print(f"  flood:       {place_text(result['flood_place'])}")
    print("a write's time split: from the request to its command on the wire / from there to the answer:")
    for name, (waits, rests) in (("Hamlib", result["their_waits"]), ("ts440ctl", result["our_waits"])):
        print(f"  {name}: " + ", ".join(f"{label} {statistics.median(waits[label]):.1f} / "
                                        f"{statistics.median(rests[label]):.1f} ms" for label in waits))
    print(f"  Hamlib's commands for one F: {' '.join(result['hamlib_f'])}")

    chained = result["chained"]
    before, seen, after = result["functions"]
    print(f"chained rigctld -m 2 in front of ts440ctl, rigctl -m 2 f x{len(chained)}: "
          f"{median_max(chained)} (goal < 100 ms); answers {sorted(set(result['chain_answers']))}")
    print(f"  VFO commands the radio received meanwhile: {result['chain_fn'] or 'none'}; "
          f"selection (dump 'function') before {before}, seen {seen}, after {after}; "
          f"commands seen: {' '.join(result['chain_commands'])}")

    for name, found in (("Hamlib", theirs), ("ts440ctl", ours)):
        print(f"{name}: reads by name " + ", ".join(f"{n} {median_max(v)}" for n, v in found["reads_by"].items()))
        print(f"  writes: " + ", ".join(f"{n} {median_max(v)}" for n, v in found["writes"].items() if n not in "FMVST"))
        print(f"  read after write by kind: " + ", ".join(f"{n} {median_max(v)}" for n, v in found["after_by"].items()))
        if found["failed"] or found["old_value"]:
            print(f"  failed: {found['failed']}; old value right after a write: {found['old_value']}")
        if found["later_old"]:
            print(f"  old value a gap after a write: {found['later_old']}")
    print(f"Hamlib's own radio: VFO commands {len(hamlib_fn)}")
    for name, elapsed, around in result["slow_context"]:
        print(f"  ts440ctl read {name} took {elapsed:.1f} ms; the radio got (ms from the read's start): {around}")

    print()
    goals = [
        ("reads < 1 ms at most", bool(ours["reads"]) and max(ours["reads"]) < 1),
    ]
    for label in ("F", "M", "V", "S"):
        mine, hamlib = ours["writes"].get(label, []), theirs["writes"].get(label, [])
        goals.append((f"{label} median no slower than Hamlib's",
                      bool(mine) and bool(hamlib) and statistics.median(mine) <= statistics.median(hamlib)))
    ptt = ours["writes"].get("T", [])
    goals.append(("T 1 / T 0 median < 100 ms", bool(ptt) and statistics.median(ptt) < 100))
    asked = ours["new_value"] + len(ours["old_value"])
    goals.append(("read after an acknowledged write: 100 % new value in < 1 ms",
                  asked > 0 and not ours["old_value"] and max(ours["after"]) < 1))
    later = ours["later_new"] + len(ours["later_old"])
    goals.append(("(check) the same read after the next gap still shows the write",
                  later > 0 and not ours["later_old"]))
    goals.append(("cycle within 2 % with a client at 1 Hz (median)", within(result["polled"], pauses, 0.02)))
    goals.append((f"cycle within 5 % under {args.flood_clients} flooding clients (median)",
                  within(result["flooded"], pauses, 0.05)))
    goals.append(("chained rigctl f < 100 ms (median)", bool(chained) and statistics.median(chained) < 100))
    goals.append(("chained Hamlib leaves the VFO alone", not result["chain_fn"] and len(seen) <= 1))
    for text, passed in goals:
        print(f"  {'pass' if passed else 'MISS'}  {text}")


if __name__ == "__main__":
    main()

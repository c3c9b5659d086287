#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Soak of ts440ctl --serve: clients polling through outages of the radio.

One ts440sim (4800-baud pacing, 20 ms turnaround) behind a symlink, as an
adapter is behind /dev/serial/by-id; ts440ctl --serve on it. CLIENTS clients
poll "f" every POLL seconds for the whole run; OUTAGES times, spread evenly,
the frequency is set to another value, then the simulator is killed, its
link removed, and a fresh one (at its default frequency) started after a
short or a long outage, in turn. Reported:
  - answers: right (the frequency the radio had), error replies, wrong
    (any other value, or the old radio's value to a request sent after the
    new radio was there and answered before the value was set again: a
    stale one);
  - the time from each return to the first right answer;
  - the service's resident memory over the run (after a warm-up tenth);
  - its CPU under the clients, and idle (no client) for IDLE seconds after.
With --trace-disk KIB the service traces onto a tmpfs of that size
(mounted for the run, as root), which is kept full: filler files take
what the trace leaves, and one is removed now and then so that the trace
writes again, and fills it again. With --hup-every S the trace is rotated
(renamed) and the service sent SIGHUP every S seconds. Reported besides:
the trace's losses as logged, the SIGHUPs and the reopenings they gave.
Goals: zero wrong answers, RSS flat within 1 MB, idle CPU under 0.5 %,
every SIGHUP a reopening and the service still serving.
Exit status 1 when a goal is missed.

usage: bench/soak.py [--program build/ts440ctl] [--simulator build/ts440sim]
                     [--seconds 600] [--outages 20] [--clients 4] [--idle 30]
                     [--trace-disk 256] [--hup-every 60]
"""
import argparse
import atexit
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

OLD = "14200000"
SHORT, LONG = 0.5, 5.0

parser = argparse.ArgumentParser()
parser.add_argument("--program", default="build/ts440ctl")
parser.add_argument("--simulator", default="build/ts440sim")
parser.add_argument("--seconds", type=float, default=600)
parser.add_argument("--outages", type=int, default=20)
parser.add_argument("--clients", type=int, default=4)
parser.add_argument("--poll", type=float, default=0.1)
parser.add_argument("--idle", type=float, default=30)
parser.add_argument("--trace-disk", type=int, default=0, help="KiB of tmpfs for the trace, kept full (0: no trace)")
parser.add_argument("--hup-every", type=float, default=0, help="seconds between rotations with SIGHUP (0: none)")
options = parser.parse_args()

work = tempfile.mkdtemp(prefix="ts440-soak-")
link = os.path.join(work, "radio")
os.mkdir(os.path.join(work, "locks"))
ticks = os.sysconf("SC_CLK_TCK")
page_kib = os.sysconf("SC_PAGE_SIZE") // 1024


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_radio():
    path_file = os.path.join(work, "path")
    if os.path.exists(path_file):
        os.unlink(path_file)
    radio = subprocess.Popen([options.simulator, "--path-file", path_file], stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not (os.path.exists(path_file) and open(path_file).read().strip()):
        if time.monotonic() > deadline or radio.poll() is not None:
            radio.kill()
            sys.exit("the simulated radio did not start")
        time.sleep(0.01)
    temporary = link + ".new"
    os.symlink(open(path_file).read().split("\n")[0], temporary)
    os.rename(temporary, link)
    return radio, time.monotonic()


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def rss_kib(pid):
    return int(open("/proc/%d/statm" % pid).read().split()[1]) * page_kib


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buffer = b""

    def ask(self, line):
        self.sock.sendall(line.encode() + b"\n")
        while b"\n" not in self.buffer:
            more = self.sock.recv(4096)
            if not more:
                raise ConnectionError("closed after " + line)
            self.buffer += more
        answer, self.buffer = self.buffer.split(b"\n", 1)
        return answer.decode(errors="replace")


disk = os.path.join(work, "disk")
mounted = False
trace_args = []
if options.trace_disk > 0:
    os.mkdir(disk)
    libc = ctypes.CDLL(None, use_errno=True)
    mounted = libc.mount(b"tmpfs", disk.encode(), b"tmpfs", 0, b"size=%dk" % options.trace_disk) == 0
    if not mounted:
        print("no tmpfs could be mounted (not root?): the trace goes on a disk that does not fill")
    trace_args = ["--trace", os.path.join(disk, "trace")]


unmounted = []


def unmount():
    if mounted and not unmounted:
        subprocess.run(["umount", "-l", disk], check=False)
        unmounted.append(True)


# Run last (atexit runs in reverse): the work folder goes, after the unmount,
# however the run ends.
atexit.register(shutil.rmtree, work, True)
atexit.register(unmount)


def keep_disk_full():
    """Fills the trace's disk; every few seconds frees a filler's room."""
    number = 0
    while not stop.is_set():
        try:
            with open(os.path.join(disk, "filler.%d" % number), "wb", buffering=0) as filler:
                while not stop.is_set():
                    filler.write(b"f" * 4096)
        except OSError:
            pass
        number += 1
        # The trace's own last page too, so that it finds no room either.
        try:
            with open(os.path.join(disk, "trace"), "ab", buffering=0) as slack:
                while True:
                    slack.write(b"#" * 256)
        except OSError:
            pass
        stop.wait(5)
        fillers = sorted(f for f in os.listdir(disk) if f.startswith("filler."))
        if fillers:
            os.unlink(os.path.join(disk, fillers[0]))
        stop.wait(1)


hups = []


def rotate_with_sighup():
    while not stop.wait(options.hup_every):
        trace = os.path.join(disk, "trace")
        try:
            os.replace(trace, trace + ".1")
        except OSError:
            pass
        service.send_signal(signal.SIGHUP)
        hups.append(time.monotonic())


radio, _ = start_radio()
port = free_port()
log = open(os.path.join(work, "log"), "w")
service = subprocess.Popen(
    [options.program, "--serve", "--com1", link, "--rigctld=127.0.0.1:%d" % port,
     "--lock-dir", os.path.join(work, "locks")] + trace_args,
    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
while "identified:" not in open(os.path.join(work, "log")).read():
    if service.poll() is not None:
        sys.exit("the service ended: " + open(os.path.join(work, "log")).read())
    time.sleep(0.05)

control = Client(port)
default = control.ask("f")
answers = []  # (sent, received, answer) from every client
lock = threading.Lock()
stop = threading.Event()
broken = []


def poll():
    try:
        client = Client(port)
        while not stop.is_set():
            sent = time.monotonic()
            answer = client.ask("f")
            with lock:
                answers.append((sent, time.monotonic(), answer))
            time.sleep(options.poll)
    except OSError as failure:
        broken.append(str(failure))


pollers = [threading.Thread(target=poll, daemon=True) for _ in range(options.clients)]
if mounted:
    pollers.append(threading.Thread(target=keep_disk_full, daemon=True))
if options.hup_every > 0 and trace_args:
    pollers.append(threading.Thread(target=rotate_with_sighup, daemon=True))
for poller in pollers:
    poller.start()

rss = []
started = time.monotonic()
cpu_start = cpu_seconds(service.pid)
windows = []  # (setting, set, gone, back)
returns = []
spacing = options.seconds / (options.outages + 1)
for number in range(options.outages):
    due = started + spacing * (number + 1)
    while time.monotonic() < due:
        rss.append((time.monotonic() - started, rss_kib(service.pid)))
        time.sleep(min(1.0, max(0.0, due - time.monotonic())))
    setting = time.monotonic()
    control.ask("F " + OLD)
    control.ask("f")
    set_at = time.monotonic()
    time.sleep(0.3)
    radio.kill()
    radio.wait()
    os.unlink(link)
    gone = time.monotonic()
    time.sleep(SHORT if number % 2 == 0 else LONG)
    radio, back = start_radio()
    windows.append((setting, set_at, gone, back))
while time.monotonic() < started + options.seconds:
    rss.append((time.monotonic() - started, rss_kib(service.pid)))
    time.sleep(1.0)
busy_cpu = cpu_seconds(service.pid) - cpu_start
busy_span = time.monotonic() - started
stop.set()
for poller in pollers:
    poller.join(10)
control.sock.close()

time.sleep(2)
idle_start, idle_clock = cpu_seconds(service.pid), time.monotonic()
time.sleep(options.idle)
idle_cpu = (cpu_seconds(service.pid) - idle_start) / (time.monotonic() - idle_clock)
rss.append((time.monotonic() - started, rss_kib(service.pid)))

alive_at_end = service.poll() is None
service.send_signal(signal.SIGTERM)
status = service.wait(10)
radio.kill()
radio.wait()
unmount()
logged = open(os.path.join(work, "log"), errors="replace").read().splitlines()
reopenings = sum("SIGHUP: the trace reopened" in line for line in logged)
losses = sum("lines not written from now on" in line for line in logged)
recoveries = sum("written again" in line for line in logged)

right = errors = 0
wrong = []
for sent, got, answer in answers:
    if answer.startswith("RPRT -"):
        errors += 1
        continue
    ok = answer in (OLD, default)
    for i, (setting, set_at, gone, back) in enumerate(windows):
        next_setting = windows[i + 1][0] if i + 1 < len(windows) else float("inf")
        # Answered before the next setting began: the new radio never had it.
        if answer == OLD and back <= sent and got < next_setting:
            ok = False
        if answer == default and set_at <= sent and got < back:
            ok = False
    if ok:
        right += 1
    else:
        wrong.append((sent - started, answer))
for setting, set_at, gone, back in windows:
    first = min((got for sent, got, answer in answers if got > back and answer == default), default=None)
    returns.append(None if first is None else first - back)

warm = [kib for at, kib in rss if at >= options.seconds / 10]
spread_kib = max(warm) - min(warm) if warm else 0
short_returns = [r for i, r in enumerate(returns) if i % 2 == 0 and r is not None]
long_returns = [r for i, r in enumerate(returns) if i % 2 == 1 and r is not None]
print("soak: %d clients polling f every %.2f s for %.0f s through %d outages (%.1f s and %.1f s in turn)"
      % (options.clients, options.poll, options.seconds, options.outages, SHORT, LONG))
print("answers: %d, right %d, error replies %d, wrong %d" % (len(answers), right, errors, len(wrong)))
for at, answer in wrong[:10]:
    print("  wrong at %.1f s: %r" % (at, answer))
if short_returns:
    print("first right answer after a short outage's return: max %.2f s" % max(short_returns))
if long_returns:
    print("first right answer after a long outage's return: max %.2f s" % max(long_returns))
print("RSS after the warm-up: %d to %d KiB (spread %d KiB); at the end %d KiB"
      % (min(warm), max(warm), spread_kib, rss[-1][1]))
print("CPU with the clients: %.2f %%; idle (no client) over %.0f s: %.3f %%"
      % (100 * busy_cpu / busy_span, options.idle, 100 * idle_cpu))
print("exit status after SIGTERM: %d" % status)
if trace_args:
    print("trace: %s; %d times it began losing lines (disk full), %d times written again; "
          "%d SIGHUPs, %d reopenings logged" % ("on a %d KiB tmpfs kept full" % options.trace_disk if mounted
                                                 else "on a disk that does not fill",
                                                 losses, recoveries, len(hups), reopenings))

missed = []
if wrong:
    missed.append("wrong answers")
if broken:
    missed.append("clients cut off: " + "; ".join(broken))
if None in returns:
    missed.append("an outage with no right answer after it")
if short_returns and max(short_returns) >= 2.0:
    missed.append("a short outage's first right answer 2 s or more after the return")
if spread_kib > 1024:
    missed.append("RSS not flat within 1 MB")
if idle_cpu >= 0.005:
    missed.append("idle CPU 0.5 % or more")
if status != 0:
    missed.append("exit status %d" % status)
if not alive_at_end:
    missed.append("the service ended before SIGTERM")
if reopenings != len(hups):
    missed.append("%d SIGHUPs but %d reopenings" % (len(hups), reopenings))
if mounted and losses == 0:
    missed.append("the trace's disk never filled")
shutil.rmtree(work, ignore_errors=True)
if missed:
    print("MISSED: " + "; ".join(missed))
    sys.exit(1)
print("all goals met")

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""ts440ctl --serve beside what it shares a machine with, end to end.

- Its device's name reused: the radio (ts440sim behind a symlink, as an
  adapter is behind /dev/serial/by-id) goes, and the name comes to lead to
  another device: a pty that answers nothing, one that sends NMEA sentences
  as a GPS does. Such a device gets "ID;" and nothing else, ever (no RX;),
  and each kind of failure is logged once, however often it is retried.
  The radio back under the name is served again.
- Its trace on a file system that fills (a 64 kB tmpfs mounted for the
  test, when it can be): the clients are answered on, the loss is logged;
  SIGHUP (log rotation) reopens the trace in a new file and does not end
  the service.
- The log line of a failed try says what --check would: a late radio (with
  the --link-delay to use), noise before the reply, an echoing interface.

usage: neighbours.py PROGRAM SIMULATOR
"""
import ctypes
import os
import pty
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

program, simulator = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="ts440-neighbours-")
radio_link = os.path.join(work, "radio")
log_path = os.path.join(work, "log")
small = os.path.join(work, "small")
os.mkdir(os.path.join(work, "locks"))
os.mkdir(small)
children = []
mounted = False


def cleanup():
    for child in children:
        if child.poll() is None:
            child.kill()
            child.wait()
    if mounted:
        subprocess.run(["umount", "-l", small], check=False)
    shutil.rmtree(work, ignore_errors=True)


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    try:
        print("--- log:\n" + open(log_path, errors="replace").read(), file=sys.stderr)
    except OSError:
        pass
    cleanup()
    sys.exit(1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def point_name_at(device):
    temporary = radio_link + ".new"
    os.symlink(device, temporary)
    os.rename(temporary, radio_link)


def start_radio():
    path_file = os.path.join(work, "path")
    if os.path.exists(path_file):
        os.unlink(path_file)
    radio = subprocess.Popen([simulator, "--no-pacing", "--path-file", path_file], stdout=subprocess.DEVNULL)
    children.append(radio)
    for _ in range(200):
        if os.path.exists(path_file) and open(path_file).read().strip():
            break
        time.sleep(0.01)
    point_name_at(open(path_file).read().split("\n")[0])
    return radio


def log_text():
    return open(log_path, errors="replace").read()


def wait_log(text, limit, after=0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if text in log_text()[after:]:
            return
        time.sleep(0.05)
    fail("waited %ss for the log line: %s" % (limit, text))


def ask(port, line):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as client:
        client.sendall(line.encode() + b"\n")
        answer = b""
        while b"\n" not in answer:
            more = client.recv(4096)
            if not more:
                break
            answer += more
        return answer.split(b"\n")[0].decode(errors="replace")


class Stranger:
    """Another device on a pty: what it is sent is kept; `talk` (bytes), when
    given, is what it sends every 100 ms, as a GPS sends its sentences."""

    def __init__(self, talk=None, echo=b""):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.master)
        self.path = os.ttyname(self.slave)
        self.received = b""
        self.talk = talk
        self.echo = echo  # sent after what came back, when it echoes
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        os.set_blocking(self.master, False)
        while not self.stop.is_set():
            try:
                got = os.read(self.master, 4096)
                self.received += got
                if self.echo and got:
                    os.write(self.master, got + self.echo)
            except (BlockingIOError, OSError):
                pass
            if self.talk:
                try:
                    os.write(self.master, self.talk)
                except OSError:
                    pass
            time.sleep(0.1)

    def close(self):
        self.stop.set()
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)


def try_mount():
    libc = ctypes.CDLL(None, use_errno=True)
    return libc.mount(b"tmpfs", small.encode(), b"tmpfs", 0, b"size=64k") == 0


radio = start_radio()
mounted = try_mount()
trace_path = os.path.join(small if mounted else work, "trace")
port = free_port()
log = open(log_path, "w")
service = subprocess.Popen(
    [program, "--serve", "--com1", radio_link, "--rigctld=127.0.0.1:%d" % port,
     "--lock-dir", os.path.join(work, "locks"), "--trace", trace_path],
    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
children.append(service)
wait_log("identified: a Kenwood TS-440S on COM1", 10)
if ask(port, "f") != "7050000":
    fail("the radio is not served")

# The name reused, right as the radio goes: by a silent device, then by a
# GPS. Each gets only "ID;", through two tries; then the radio is back.
for name, talk, said in [("silent", None, "no answer"),
                         ("gps", b"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", "NMEA")]:
    stranger = Stranger(talk)
    seen = len(log_text())
    # A client keys the radio before it goes: the RX; that is owed goes to
    # the radio when it is back, never to the device that took its name.
    keyer = socket.create_connection(("127.0.0.1", port), timeout=5)
    keyer.sendall(b"T 1\n")
    if keyer.makefile().readline().strip() != "RPRT 0":
        fail("%s: T 1 was not taken" % name)
    radio.kill()
    radio.wait()
    killed = time.monotonic()
    point_name_at(stranger.path)
    wait_log("link lost:", 10, seen)
    # Logged as it happens, not once the failure's report is over.
    if time.monotonic() - killed > 0.7:
        fail("%s: the loss was logged %.2f s after the radio went" % (name, time.monotonic() - killed))
    deadline = time.monotonic() + 15
    while stranger.received.count(b"ID;\r") < 2 and time.monotonic() < deadline:
        time.sleep(0.1)
    answer = ask(port, "f")
    keyer.close()
    stranger.close()
    if stranger.received.count(b"ID;\r") < 2:
        fail("%s: the device was not asked twice who it is: %r" % (name, stranger.received))
    rest = stranger.received.replace(b"ID;\r", b"")
    if rest:
        fail("%s: the device that is no radio was sent %r" % (name, stranger.received))
    if not answer.startswith("RPRT -"):
        fail("%s: a client got %r while no radio was there" % (name, answer))
    failures = [line for line in log_text()[seen:].splitlines() if " failed: " in line]
    if len(failures) != 1:
        fail("%s: %d log lines for the same failure, not one: %s" % (name, len(failures), failures))
    if said not in failures[0] or len(failures[0]) > 220:
        fail("%s: the log line does not say %r in a short line: %s" % (name, said, failures[0]))
    print("ok: %s device under the radio's name: sent only %d x ID;, logged once" %
          (name, stranger.received.count(b"ID;\r")))
    seen = len(log_text())
    radio = start_radio()
    wait_log("link back: a Kenwood TS-440S on COM1", 20, seen)
    if ask(port, "f") != "7050000":
        fail("the radio back under its name is not served")
print("ok: the radio back under its name is served")

# The trace on a file system that fills: the service serves on.
if mounted:
    with open(os.path.join(small, "filler"), "wb") as filler:
        try:
            filler.write(b"f" * 70000)
        except OSError:
            pass
    # The trace's last page too: tmpfs gives space a page at a time.
    with open(trace_path, "ab", buffering=0) as slack:
        try:
            while True:
                slack.write(b"#" * 512)
        except OSError:
            pass
    wait_log("lines not written from now on: No space left on device", 10)
    for _ in range(5):
        if ask(port, "f") != "7050000":
            fail("the radio is not served with the trace's disk full")
    if service.poll() is not None:
        fail("the service ended with its trace's disk full")
    os.unlink(os.path.join(small, "filler"))
    wait_log("written again", 10)
    print("ok: a full disk under the trace: lines lost, logged, the service serves on")
else:
    print("no tmpfs could be mounted (not root?): the full disk is not tried here")

# Rotation: the trace moved away, SIGHUP, a new trace with its header.
os.rename(trace_path, trace_path + ".1")
service.send_signal(signal.SIGHUP)
wait_log("SIGHUP: the trace reopened", 5)
for _ in range(50):
    if os.path.exists(trace_path) and " recv " in open(trace_path, errors="replace").read():
        break
    time.sleep(0.1)
rotated = open(trace_path, errors="replace").read().splitlines()
if not rotated or not rotated[0].startswith("# ts440ctl trace: "):
    fail("the reopened trace does not start with its header: %r" % rotated[:1])
if service.poll() is not None or ask(port, "f") != "7050000":
    fail("SIGHUP ended the service, or it no longer serves")
print("ok: SIGHUP reopens the trace and the service serves on")

# The first try's log line says what --check would: late, echo, noise.
def first_try(name, device, said):
    first_log = os.path.join(work, name + ".log")
    with open(first_log, "w") as out:
        once = subprocess.Popen(
            [program, "--serve", "--com1", device, "--rigctld=127.0.0.1:%d" % free_port(),
             "--lock-dir", os.path.join(work, "locks")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=out)
        children.append(once)
        deadline = time.monotonic() + 10
        while "not identified:" not in open(first_log).read() and time.monotonic() < deadline:
            time.sleep(0.05)
        once.send_signal(signal.SIGTERM)
        once.wait(10)
    line = next((l for l in open(first_log).read().splitlines() if "not identified:" in l), "")
    if not re.search(said, line) or len(line) > 230:
        fail("%s: the first try is logged %r, not as %r" % (name, line, said))
    print("ok: %s logged as: %s" % (name, line.split("not identified: ", 1)[1]))


for name, flags, said in [("late", ["--late", "900"], r"late: a Kenwood TS-440S answered after \d+ ms, "
                                                      r"the program waits 200 ms; try --link-delay \d+00"),
                          ("noise", ["--garbage"], r"noise, not a reply: \".*\" \(the wrong speed\? "
                                                   r"the radio needs 4800 baud, 8N2\)")]:
    path_file = os.path.join(work, name + ".path")
    odd = subprocess.Popen([simulator, "--path-file", path_file] + flags, stdout=subprocess.DEVNULL)
    children.append(odd)
    for _ in range(200):
        if os.path.exists(path_file) and open(path_file).read().strip():
            break
        time.sleep(0.01)
    first_try(name, open(path_file).read().split("\n")[0], said)
    odd.kill()
    odd.wait()
echoing = Stranger(echo=b"ID004;")
first_try("echo", echoing.path, r"echo: the interface sends back what it is sent \(\"ID;\\rID004;\"\)")
echoing.close()

service.send_signal(signal.SIGTERM)
if service.wait(10) != 0:
    fail("the service exited %d after SIGTERM" % service.returncode)
if not all(line.startswith("ts440ctl: ") and len(line) <= 230 for line in log_text().splitlines()):
    fail("a log line without the program's name, or too long")
if re.search(r"[\x00-\x08\x0b-\x1f\x7f]", log_text()):
    fail("control bytes in the log")
cleanup()
print("neighbours: ok")

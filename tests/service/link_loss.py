#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""ts440ctl --serve through outages of its radio, end to end.

The radio is ts440sim on a pseudo-terminal behind a symlink, as an adapter is
behind /dev/serial/by-id: an outage kills the simulator, removes the link,
and starts a fresh simulator (another pty) under the same name. A client
polls "f" the whole time on one connection. Every answer must be an error
reply or the frequency the radio had: the old radio's value (set before the
outage) only to requests sent before the new radio was there, the new
radio's (its default) only once it was. The new radio's first right answer
must come within 2 s of its return after a short outage, and within the
backoff after a longer one. A radio that stops answering (stopped, its
device still there) counts as lost after 5 s, and is found again with the
value it kept. The trace must show ID; as the first thing sent on every
opened line, and RX; next once the radio has answered, and the log one line
per event, no control byte.

usage: link_loss.py PROGRAM SIMULATOR
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

program, simulator = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="ts440-service-")
radio_link = os.path.join(work, "radio")
log_path = os.path.join(work, "log")
trace_path = os.path.join(work, "trace")
os.mkdir(os.path.join(work, "locks"))

OLD = "14200000"  # set before each outage
children = []


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    try:
        print("--- log:\n" + open(log_path, errors="replace").read(), file=sys.stderr)
    except OSError:
        pass
    for child in children:
        if child.poll() is None:
            child.kill()
    sys.exit(1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_radio():
    """A fresh simulator; the symlink is pointed at its pty; its start time."""
    path_file = os.path.join(work, "path")
    if os.path.exists(path_file):
        os.unlink(path_file)
    radio = subprocess.Popen([simulator, "--path-file", path_file], stdout=subprocess.DEVNULL)
    children.append(radio)
    for _ in range(200):
        if os.path.exists(path_file) and open(path_file).read().strip():
            break
        time.sleep(0.01)
    device = open(path_file).read().split("\n")[0]
    temporary = radio_link + ".new"
    os.symlink(device, temporary)
    os.rename(temporary, radio_link)
    return radio, time.monotonic()


def stop_radio(radio):
    radio.kill()
    radio.wait()
    os.unlink(radio_link)
    return time.monotonic()


def wait_log(text, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if text in open(log_path, errors="replace").read():
            return
        time.sleep(0.05)
    fail("waited %ss for the log line: %s" % (limit, text))


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buffer = b""

    def ask(self, line):
        self.sock.sendall(line.encode() + b"\n")
        while b"\n" not in self.buffer:
            more = self.sock.recv(4096)
            if not more:
                fail("the control port closed the connection after: " + line)
            self.buffer += more
        answer, self.buffer = self.buffer.split(b"\n", 1)
        return answer.decode(errors="replace")


radio, _ = start_radio()
port = free_port()
log = open(log_path, "w")
service = subprocess.Popen(
    [program, "--serve", "--com1", radio_link, "--rigctld=127.0.0.1:%d" % port,
     "--lock-dir", os.path.join(work, "locks"), "--trace", trace_path],
    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
children.append(service)
wait_log("identified: a Kenwood TS-440S on COM1", 10)

control = Client(port)
default = control.ask("f")
if not re.fullmatch(r"\d+", default) or default == OLD:
    fail("the first reading is %r" % default)

# The poller: (sent, received, answer) for every "f", on one connection.
answers = []
stop = threading.Event()


def poll():
    client = Client(port)
    while not stop.is_set():
        sent = time.monotonic()
        answer = client.ask("f")
        answers.append((sent, time.monotonic(), answer))
        time.sleep(0.05)


poller = threading.Thread(target=poll, daemon=True)
poller.start()


def outage(name, length, limit):
    """One outage of `length` s; the first right answer within `limit` s of the return."""
    global radio
    setting = time.monotonic()
    if control.ask("F " + OLD) != "RPRT 0" or control.ask("f") != OLD:
        fail(name + ": the old frequency was not set")
    set_at = time.monotonic()
    time.sleep(0.5)
    gone = stop_radio(radio)
    time.sleep(length)
    if length >= 1.5:
        watcher = Client(port)
        power = watcher.ask("\\get_powerstat")
        if power != "0":
            fail(name + ": \\get_powerstat during the outage answered %r" % power)
        reading = watcher.ask("f")
        if not reading.startswith("RPRT -"):
            fail(name + ": f during the outage answered %r" % reading)
    radio, back = start_radio()
    deadline = back + limit + 3
    first = None
    while time.monotonic() < deadline and first is None:
        first = next((got for sent, got, answer in answers if got > back and answer == default), None)
        time.sleep(0.02)
    if first is None:
        fail(name + ": no right answer after the radio came back")
    if first - back >= limit:
        fail("%s: the first right answer came %.2f s after the radio's return (limit %s s)" % (name, first - back, limit))
    print("ok: %s outage of %.1f s: first right answer %.2f s after the return" % (name, back - gone, first - back))
    return setting, set_at, gone, back


def silence(length, limit):
    """The radio stops answering (stopped, its device still there) for `length` s."""
    setting = time.monotonic()
    if control.ask("F " + OLD) != "RPRT 0" or control.ask("f") != OLD:
        fail("silent: the old frequency was not set")
    set_at = time.monotonic()
    time.sleep(0.5)
    radio.send_signal(signal.SIGSTOP)
    gone = time.monotonic()
    wait_log("link lost: the radio stopped answering for 5 s", 8)
    time.sleep(max(0.0, gone + length - time.monotonic()))
    radio.send_signal(signal.SIGCONT)
    back = time.monotonic()
    first = None
    while time.monotonic() < back + limit + 3 and first is None:
        first = next((got for sent, got, answer in answers if got > back and answer == OLD), None)
        time.sleep(0.02)
    if first is None or first - back >= limit:
        fail("silent: no right answer within %s s of the radio answering again" % limit)
    print("ok: the radio silent for %.1f s: first right answer %.2f s after it answered again" % (length, first - back))
    return setting, set_at, gone, back


windows = [outage("short", 0.3, 2.0), outage("long", 4.0, 8.0)]
quiet = silence(7.0, 8.0)
time.sleep(0.5)
stop.set()
poller.join(5)

# Every answer: an error reply, or the frequency the radio had then. The old
# value holds from its setting to the radio's return; the default before
# the setting and from the return on.
errors = 0
for sent, got, answer in answers:
    if answer.startswith("RPRT -"):
        errors += 1
        continue
    if answer == OLD:
        # Stale: sent after a return, answered before the next setting began.
        for i, (setting, set_at, gone, back) in enumerate(windows):
            next_set = windows[i + 1][0] if i + 1 < len(windows) else quiet[0]
            if back <= sent and got < next_set:
                fail("a stale value: %s to a request sent %.2f s after the radio came back" % (answer, sent - back))
        continue
    if answer == default:
        if any(set_at <= sent and got < back for setting, set_at, gone, back in windows):
            fail("the default %s to a request sent after the old value was set, before the return" % answer)
        # The radio that fell silent kept the old value.
        if quiet[1] <= sent:
            fail("the default %s to a request sent after the silent radio had the old value" % answer)
        continue
    fail("a wrong answer: %r" % answer)
if errors == 0:
    fail("no error reply during the outages")
print("ok: %d answers, %d of them error replies, none wrong" % (len(answers), errors))

service.send_signal(signal.SIGTERM)
try:
    status = service.wait(10)
except subprocess.TimeoutExpired:
    fail("the service did not stop within 10 s of SIGTERM")
if status != 0:
    fail("the service exited %d after SIGTERM" % status)
log.close()
text = open(log_path, "rb").read()
if re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", text):
    fail("control bytes in the log")
lines = text.decode().splitlines()
for expected in ["start: radio on COM1", "link lost: ", "try 1 failed: ", "link back: a Kenwood TS-440S on COM1",
                 "client 1 connected", "stopping: SIGTERM"]:
    if not any(expected in line for line in lines):
        fail("no log line with: " + expected)
# The stopped radio's try: silent, or (when it went on during the listening
# after the try) late, as --check would say.
silent_try = r"try 1 failed: (no answer to ID; \(is the radio on\?\)|late: a Kenwood TS-440S answered after \d+ ms, " \
             r"the program waits 200 ms; try --link-delay \d+); next try in 2 s"
if not any(re.search(silent_try, line) for line in lines):
    fail("no log line for the stopped radio's first try")
if not all(line.startswith("ts440ctl: ") for line in lines):
    fail("a log line without the program's name")

# After each opening the first thing sent is "ID;": whatever took the name
# gets nothing else until it answers as the radio; then RX; comes first.
trace = open(trace_path, errors="replace").read().splitlines()
openings = [i for i, line in enumerate(trace) if re.search(r" open COM1", line)]
if len(openings) < 4:
    fail("the trace shows %d openings, not four or more" % len(openings))
for at in openings:
    if at > 0 and " fail " in trace[at - 1] and 'sent "RX;\\r"' in trace[at + 1]:
        # RX; (and AI0;) on the way down, to the device that failed (still
        # the one that identified): nothing more before the line is closed.
        end = next((i for i in range(at + 1, len(trace)) if " close COM1" in trace[i]), len(trace))
        down = trace[at + 1:end]
        if not down or not all(re.fullmatch(r'[\d.]+ sent "(RX|AI0);\\r"', line) for line in down):
            fail("after a failure the port was reopened for: " + " | ".join(down))
        continue
    sent = [line for line in trace[at + 1:] if ' sent "' in line]
    if not sent or 'sent "ID;\\r"' not in sent[0]:
        fail("after an opening the first thing sent was: " + (sent[0] if sent else "nothing"))
    if 'recv "ID004;"' in sent[0] and 'sent "RX;\\r"' not in sent[1]:
        fail("after the radio identified the next thing sent was: " + sent[1])
if not any("service: link lost: the radio stopped answering for 5 s" in line for line in trace):
    fail("the trace does not say why the silent radio's line was let go")
print("ok: ID; first after every opening, then RX;; the log has one line per event")
radio.kill()

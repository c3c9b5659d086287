#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""ts440ctl --serve following changes made at the radio's front panel.

The radio is ts440sim with a front panel (--panel FIFO) behind a symlink.
With pushes (AI1) a panel change reaches the control port without the
service polling for it; a knob turned without pause for KNOB seconds leaves
no backlog and no answer older than one before it; a radio that ignores AI1
is followed by polling; a radio lost and found is asked for AI1 again; the
stop sends RX; and AI0;.

usage: follow.py PROGRAM SIMULATOR [KNOB_SECONDS]
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

program, simulator = sys.argv[1], sys.argv[2]
knob_seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 5.0
work = tempfile.mkdtemp(prefix="ts440-follow-")
os.mkdir(os.path.join(work, "locks"))
children = []
log_path = os.path.join(work, "log")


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


class Radio:
    """A simulator with its panel, its received bytes and its state, behind `link`."""

    count = 0

    def __init__(self, link, *options):
        Radio.count += 1
        name = os.path.join(work, "radio%d" % Radio.count)
        self.panel_path, self.received, self.dump = name + ".panel", name + ".received", name + ".dump"
        path_file = name + ".path"
        self.process = subprocess.Popen(
            [simulator, "--path-file", path_file, "--panel", self.panel_path, "--received", self.received,
             "--dump", self.dump] + list(options), stdout=subprocess.DEVNULL)
        children.append(self.process)
        for _ in range(500):
            if os.path.exists(path_file) and open(path_file).read().strip():
                break
            time.sleep(0.01)
        temporary = link + ".new"
        os.symlink(open(path_file).read().split("\n")[0], temporary)
        os.rename(temporary, link)
        self.panel = open(self.panel_path, "w")

    def act(self, line):
        self.panel.write(line + "\n")
        self.panel.flush()

    def heard(self):
        return open(self.received, "rb").read().decode(errors="replace")

    def vfo_a(self):
        for line in open(self.dump):
            if line.startswith("vfoA "):
                return str(int(line.split()[1]))
        fail("no vfoA in the dump")

    def stop(self):
        self.process.kill()
        self.process.wait()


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


def serve(link):
    global log_path
    port = free_port()
    log_path = os.path.join(work, "log%d" % len(children))
    log = open(log_path, "w")
    service = subprocess.Popen([program, "--serve", "--com1", link, "--rigctld=127.0.0.1:%d" % port,
                                "--lock-dir", os.path.join(work, "locks")],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
    children.append(service)
    deadline = time.monotonic() + 10
    while "identified: " not in open(log_path, errors="replace").read():
        if time.monotonic() > deadline:
            fail("the service did not identify the radio")
        time.sleep(0.05)
    return service, Client(port)


def seen_within(client, hertz, limit, what):
    """How long until the control port reads `hertz`; a failure past `limit`."""
    start = time.monotonic()
    while time.monotonic() - start < limit:
        if client.ask("f") == str(hertz):
            return time.monotonic() - start
        time.sleep(0.01)
    fail("%s: %s not read at the control port within %s s" % (what, hertz, limit))


def settled(radio, wanted, limit=2.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if wanted in radio.heard():
            return
        time.sleep(0.01)
    fail("the radio never received " + wanted)


# ---- pushes followed
link = os.path.join(work, "radio")
radio = Radio(link)
service, client = serve(link)
settled(radio, "AI1;")
time.sleep(1.0)
polls_before = radio.heard().count("IF;")
taken = []
for step in range(5):
    hertz = 14074000 + step * 1000
    radio.act("vfo a %d" % hertz)
    taken.append(seen_within(client, hertz, 2.0, "push"))
    time.sleep(0.3)
polls = radio.heard().count("IF;") - polls_before
# The slow fallback poll may fall in these 3 s once; a change polled for would take five.
if polls > 2:
    fail("the service polled %d times for 5 panel changes: it did not follow the pushes" % polls)
print("ok: 5 panel changes followed by their pushes, %d polls, slowest %.0f ms" % (polls, max(taken) * 1000))

# ---- a knob turned without pause
answers = []
stop = threading.Event()


def poll():
    reader = Client(client.sock.getpeername()[1])
    while not stop.is_set():
        answers.append(reader.ask("f"))
        time.sleep(0.02)


radio.act("vfo a 7000000")
seen_within(client, 7000000, 2.0, "knob start")
poller = threading.Thread(target=poll, daemon=True)
poller.start()
turned = 0
end = time.monotonic() + knob_seconds
while time.monotonic() < end:
    radio.act("tune +10")
    turned += 1
    time.sleep(0.002)
stop.set()
poller.join(5)
final = 7000000 + 10 * turned
time.sleep(0.2)
if radio.vfo_a() != str(final):
    fail("the radio is at %s after %d steps, not %d" % (radio.vfo_a(), turned, final))
readings = [int(a) for a in answers if a.isdigit()]
if len(readings) != len(answers):
    fail("answers that are no frequency while the knob turned: %r" % [a for a in answers if not a.isdigit()][:5])
if any(later < earlier for earlier, later in zip(readings, readings[1:])):
    fail("an answer went back while the knob turned forward")
if readings and (readings[0] < 7000000 or readings[-1] > final):
    fail("answers outside what the knob turned through")
caught_up = seen_within(client, final, 1.0, "after the knob")
print("ok: knob turned %d steps in %.0f s, %d answers in order, the last step read %.0f ms after it"
      % (turned, knob_seconds, len(readings), caught_up * 1000))

# ---- lost and found: AI1 again
radio.stop()
os.unlink(link)
time.sleep(1.0)
radio = Radio(link)
settled(radio, "AI1;", 8.0)  # within the backoff
radio.act("vfo a 21074000")
seen_within(client, 21074000, 8.0, "after the link came back")
print("ok: the radio found again was asked for AI1 and followed")

# ---- the stop: RX; and AI0;
service.terminate()
if service.wait(10) != 0:
    fail("the service did not stop cleanly")
time.sleep(0.3)
tail = radio.heard()[-12:]
if "RX;" not in tail or not tail.rstrip().endswith("AI0;"):
    fail("the stop sent %r, not RX; and AI0;" % tail)
print("ok: the stop sent RX; and AI0;")
radio.stop()

# ---- a radio that ignores AI1: followed by polling
radio = Radio(link, "--ignore-ai")
service, client = serve(link)
settled(radio, "AI1;")
time.sleep(0.6)
# AI1 is taken, so pushes are expected until a change comes that none told:
# the first change is found by a read that the model is too old for.
client.ask("f")
radio.act("vfo a 3572000")
found = seen_within(client, 3572000, 2.0 + 4.0, "ignored AI1, the first change")
for step in range(3):
    hertz = 3573000 + step * 1000
    radio.act("vfo a %d" % hertz)
    seen_within(client, hertz, 1.0, "ignored AI1")
print("ok: a radio ignoring AI1 followed by polling once a change was found unpushed (%.1f s)" % found)
service.terminate()
service.wait(10)
radio.stop()

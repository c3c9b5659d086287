#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""ts440ctl --serve out of file descriptors: more clients connect than the
process may open descriptors for. accept() fails (EMFILE) while a connection
waits, which keeps the listener readable; the service must rest between
tries instead of spinning, say so once, and serve the clients it has.

usage: descriptors.py PROGRAM SIMULATOR
"""
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

program, simulator = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="ts440-descriptors-")
log_path = os.path.join(work, "log")
os.mkdir(os.path.join(work, "locks"))
children = []
clients = []


def cleanup():
    for client in clients:
        client.close()
    for child in children:
        if child.poll() is None:
            child.kill()
            child.wait()
    shutil.rmtree(work, ignore_errors=True)


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    print("--- log:\n" + open(log_path, errors="replace").read(), file=sys.stderr)
    cleanup()
    sys.exit(1)


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


path_file = os.path.join(work, "path")
radio = subprocess.Popen([simulator, "--no-pacing", "--path-file", path_file], stdout=subprocess.DEVNULL)
children.append(radio)
for _ in range(200):
    if os.path.exists(path_file) and open(path_file).read().strip():
        break
    time.sleep(0.01)
with socket.socket() as probe:
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
# Room for the service's own descriptors and a few clients, fewer than
# one address may hold.
limit = 10
service = subprocess.Popen(
    [program, "--serve", "--com1", open(path_file).read().split("\n")[0], "--rigctld=127.0.0.1:%d" % port,
     "--lock-dir", os.path.join(work, "locks")],
    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=open(log_path, "w"),
    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit)))
children.append(service)
deadline = time.monotonic() + 10
while "identified:" not in open(log_path).read():
    if time.monotonic() > deadline:
        fail("the service did not identify the radio")
    time.sleep(0.05)

# More connections than it has descriptors for; the kernel completes them
# all, so one always waits to be accepted.
for _ in range(12):
    clients.append(socket.create_connection(("127.0.0.1", port), timeout=5))
time.sleep(0.5)
before = cpu_seconds(service.pid)
time.sleep(2)
used = (cpu_seconds(service.pid) - before) / 2
if used > 0.2:
    fail("the service used %.0f %% of a processor while out of descriptors" % (used * 100))
said = [line for line in open(log_path).read().splitlines() if "cannot accept a connection" in line]
if len(said) != 1 or "Too many open files" not in said[0]:
    fail("the descriptor shortage is not said once: %r" % said)
# A client it did accept is served.
clients[0].sendall(b"f\n")
answer = clients[0].makefile().readline().strip()
if answer != "7050000":
    fail("an accepted client got %r" % answer)
# Descriptors free again: the waiting connections are taken.
for client in clients[1:]:
    client.close()
clients[1:] = []
late = socket.create_connection(("127.0.0.1", port), timeout=5)
clients.append(late)
late.sendall(b"f\n")
late.settimeout(5)
answer = late.makefile().readline().strip()
if answer != "7050000":
    fail("a client after the shortage got %r" % answer)
service.send_signal(signal.SIGTERM)
if service.wait(10) != 0:
    fail("the service exited %d" % service.returncode)
print("descriptors: ok, %.1f %% of a processor while out of descriptors" % (used * 100))
cleanup()

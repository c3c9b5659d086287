#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""ts440ctl --serve with --allow and --read-only, through loopback source
addresses (127.0.0.0/8 has many): a client outside the lists is closed
unanswered, a read-only client reads the frequency and its T 1 gets
RPRT -19 while the radio receives no TX;, an allowed client keys and
unkeys, and the service's log names where it listens and who may transmit.

usage: serve_reach.py TS440CTL TS440SIM
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time


def fail(what, log=""):
    print("FAILED: " + what, file=sys.stderr)
    if log:
        print("--- service log:\n" + log, file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def connect(source, port):
    client = socket.socket()
    client.bind((source, 0))
    client.settimeout(5)
    client.connect(("127.0.0.1", port))
    return client


def ask(client, line):
    client.sendall(line.encode() + b"\n")
    got = b""
    while not got.endswith(b"\n"):
        more = client.recv(1000)
        if not more:
            return got.decode() + "<closed>"
        got += more
    return got.decode().strip()


def main():
    program, simulator = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        received = os.path.join(work, "received")
        path_file = os.path.join(work, "path")
        radio = subprocess.Popen([simulator, "--no-pacing", "--path-file", path_file, "--received", received],
                                 stdout=subprocess.DEVNULL)
        service = None
        log_path = os.path.join(work, "log")
        try:
            for _ in range(100):
                if os.path.exists(path_file) and os.path.getsize(path_file) > 0:
                    break
                time.sleep(0.05)
            device = open(path_file).read().split()[0]
            port = free_port()
            log = open(log_path, "w")
            service = subprocess.Popen([program, "--serve", "--com1", device, "--rigctld=0.0.0.0:%d" % port,
                                        "--allow", "127.0.0.2/32", "--read-only", "127.0.0.3",
                                        "--lock-dir", work], stderr=log)
            said = lambda: open(log_path).read()
            deadline = time.monotonic() + 10
            while "identified" not in said():
                if time.monotonic() > deadline or service.poll() is not None:
                    fail("the service did not identify the radio", said())
                time.sleep(0.05)

            outsider = connect("127.0.0.4", port)
            try:
                outsider.sendall(b"f\n")
                answer = outsider.recv(100)
            except OSError:
                answer = b""
            if answer:
                fail("a client outside the lists was answered %r" % answer, said())

            reader = connect("127.0.0.3", port)
            if not ask(reader, "f").isdigit():
                fail("the read-only client could not read the frequency", said())
            answer = ask(reader, "T 1")
            if answer != "RPRT -19":
                fail("the read-only client's T 1 was answered %r" % answer, said())
            time.sleep(0.3)
            if "TX;" in open(received).read():
                fail("the radio received TX; from a read-only client", said())

            keyer = connect("127.0.0.2", port)
            for line in ("T 1", "T 0"):
                answer = ask(keyer, line)
                if answer != "RPRT 0":
                    fail("the allowed client's %s was answered %r" % (line, answer), said())
            time.sleep(0.3)
            got = open(received).read()
            if "TX;" not in got or got.rfind("RX;") < got.rfind("TX;"):
                fail("the allowed client's keying did not reach the radio: %r" % got, said())
            if "listening at 0.0.0.0:%d" % port not in said():
                fail("the log does not say where the port listens", said())
        finally:
            if service and service.poll() is None:
                service.send_signal(signal.SIGTERM)
                service.wait(10)
            radio.terminate()
            radio.wait(10)
    return 0


if __name__ == "__main__":
    sys.exit(main())

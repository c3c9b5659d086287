#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The flrig port's read and write latency beside the control port's.

One ts440sim (4800 baud, its 20 ms turnaround) behind ts440ctl --serve with both
--rigctld and --flrig. One client of each protocol, each on one kept connection:
  reads:  rig.get_vfo / rig.get_mode / rig.get_ptt against f / m / t, one every
          --gap seconds (so the state model is sometimes fresh, sometimes not);
  writes: rig.set_vfoA against F VFOA, alternating two frequencies.
The XML-RPC client writes its requests as bytes prepared beforehand and reads
the response up to its Content-Length, so what is timed is the program and not
a client library; xmlrpc.client's own figure for a read is given beside it.

usage: bench/flrig.py [--program build/ts440ctl] [--simulator build/ts440sim]
                      [--reads 200] [--writes 40] [--gap 0.05]
Takes about 30 s with the defaults. Loopback only.
"""
import argparse
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import xmlrpc.client


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def call(method, params=""):
    body = ("<?xml version=\"1.0\"?><methodCall><methodName>%s</methodName>%s</methodCall>" % (method, params)).encode()
    return b"POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n" % len(body) + body


class Http:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def receive(self):
        more = self.socket.recv(65536)
        if not more:
            raise RuntimeError("the flrig port closed the connection")
        return more

    def ask(self, request):
        self.socket.sendall(request)
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.receive()
        head, _, rest = self.buffer.partition(b"\r\n\r\n")
        length = int(head.split(b"Content-Length: ")[1].split(b"\r\n")[0])
        while len(rest) < length:
            rest += self.receive()
        self.buffer = rest[length:]
        body = rest[:length]
        if b"<fault>" in body:
            raise RuntimeError(body.decode())
        return body


class Lines:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def ask(self, line):
        self.socket.sendall(line.encode() + b"\n")
        got = b""
        # Reads answer one or two lines (m: mode and passband); writes RPRT.
        want = 2 if line == "m" else 1
        while got.count(b"\n") < want:
            more = self.socket.recv(1000)
            if not more:
                raise RuntimeError("the control port closed the connection")
            got += more
        return got


def timed(function, count, gap):
    took = []
    for _ in range(count):
        time.sleep(gap)
        start = time.perf_counter()
        function()
        took.append((time.perf_counter() - start) * 1000)
    return took


def summary(name, took):
    took = sorted(took)
    return "| %-34s | %5d | %8.2f | %8.2f | %8.2f | %8.2f |" % (
        name, len(took), statistics.median(took), took[int(len(took) * 0.9)], took[int(len(took) * 0.99)], took[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default="build/ts440ctl")
    parser.add_argument("--simulator", default="build/ts440sim")
    parser.add_argument("--reads", type=int, default=200)
    parser.add_argument("--writes", type=int, default=40)
    parser.add_argument("--gap", type=float, default=0.05)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        path_file = os.path.join(work, "path")
        radio = subprocess.Popen([options.simulator, "--path-file", path_file], stdout=subprocess.DEVNULL)
        service = None
        try:
            while not (os.path.exists(path_file) and os.path.getsize(path_file) > 0):
                time.sleep(0.05)
            device = open(path_file).read().split()[0]
            flrig_port, control_port = free_port(), free_port()
            log_path = os.path.join(work, "log")
            with open(log_path, "w") as log:
                service = subprocess.Popen([options.program, "--serve", "--com1", device, "--flrig=%d" % flrig_port,
                                            "--rigctld=%d" % control_port, "--lock-dir", work], stderr=log)
            while "identified" not in open(log_path).read():
                time.sleep(0.05)
            http, lines = Http(flrig_port), Lines(control_port)
            rows = []
            for method, line in (("rig.get_vfo", "f"), ("rig.get_mode", "m"), ("rig.get_ptt", "t")):
                request = call(method)
                rows.append(summary("flrig %s" % method, timed(lambda: http.ask(request), options.reads, options.gap)))
                rows.append(summary("control port %s" % line, timed(lambda: lines.ask(line), options.reads,
                                                                     options.gap)))
            proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d/RPC2" % flrig_port)
            rows.append(summary("flrig rig.get_vfo (xmlrpc.client)", timed(proxy.rig.get_vfo, options.reads,
                                                                           options.gap)))
            hertz = iter([7074000, 7075000] * options.writes)
            set_flrig = lambda: http.ask(call("rig.set_vfoA", "<params><param><value><double>%d</double></value>"
                                              "</param></params>" % next(hertz)))
            rows.append(summary("flrig rig.set_vfoA", timed(set_flrig, options.writes, options.gap)))
            set_line = lambda: lines.ask("F VFOA %d" % next(hertz))
            rows.append(summary("control port F VFOA", timed(set_line, options.writes, options.gap)))
            print("| what (ms) | count | median | 90 % | 99 % | max |")
            print("|---|---|---|---|---|---|")
            for row in rows:
                print(row)
        finally:
            if service and service.poll() is None:
                service.send_signal(signal.SIGTERM)
                service.wait(10)
            radio.terminate()
            radio.wait(10)
    return 0


if __name__ == "__main__":
    sys.exit(main())

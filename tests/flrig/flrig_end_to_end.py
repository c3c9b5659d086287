#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""ts440ctl --serve --flrig --rigctld against ts440sim, with real clients:
Hamlib's rigctl -m 4 (the FLRig backend) reads and sets frequency, mode, VFO,
split and PTT; fldigi's connect and poll sequence, as its flrig client makes
it, played with Python's xmlrpc.client; a control-port client and an XML-RPC
client see each other's changes; and the faults: malformed XML, an entity
bomb, huge bodies, a slow sender, 200 connections, a raw CAT command, a
read-only client keying, and a client that keys and goes away. What the radio received and
its state are read at the simulated radio's end (--received, --dump).

usage: flrig_end_to_end.py TS440CTL TS440SIM
"""
import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import xmlrpc.client

UNKNOWN_METHOD, NOT_WELL_FORMED, READ_ONLY = -32601, -32700, -19


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class SourceTransport(xmlrpc.client.Transport):
    """xmlrpc.client's transport from a chosen loopback address."""

    def __init__(self, source):
        super().__init__()
        self.source = source

    def make_connection(self, host):
        if self._connection and host == self._connection[0]:
            return self._connection[1]
        self._connection = host, http.client.HTTPConnection(host, timeout=10, source_address=(self.source, 0))
        return self._connection[1]


def proxy(port, source="127.0.0.1"):
    return xmlrpc.client.ServerProxy("http://127.0.0.1:%d/RPC2" % port, transport=SourceTransport(source))


def fault_of(call):
    try:
        call()
    except xmlrpc.client.Fault as fault:
        return fault
    return None


def raw(port, data, source="127.0.0.1", wait=5.0):
    """Sends bytes as they are and returns all that comes back until the
    server closes or `wait` passes."""
    with socket.socket() as client:
        client.bind((source, 0))
        client.settimeout(wait)
        client.connect(("127.0.0.1", port))
        client.sendall(data)
        got = b""
        try:
            while True:
                more = client.recv(65536)
                if not more:
                    break
                got += more
        except socket.timeout:
            pass
        except ConnectionResetError:
            # Closed with bytes of ours unread: what came before the reset may be lost.
            got += b"<reset>"
        return got


def post(body, headers=""):
    return ("POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1\r\n%sContent-Length: %d\r\n\r\n" % (headers, len(body))).encode() + body


def call_body(method, params=""):
    return ("<?xml version=\"1.0\"?><methodCall><methodName>%s</methodName>%s</methodCall>" % (method, params)).encode()


class Radio:
    def __init__(self, work):
        self.received = os.path.join(work, "received")
        self.dump = os.path.join(work, "dump")

    def sent(self):
        return open(self.received).read()

    def state(self, key):
        for line in open(self.dump):
            if line.startswith(key + " "):
                return line.split()[1]
        return None

    def settles(self, key, value, within=3.0):
        deadline = time.monotonic() + within
        while time.monotonic() < deadline:
            if self.state(key) == value:
                return True
            time.sleep(0.05)
        return False


class ControlPort:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=5)

    def ask(self, line):
        self.socket.sendall(line.encode() + b"\n")
        got = b""
        while not got.endswith(b"\n"):
            more = self.socket.recv(1000)
            check(more, "the control port closed on %r" % line)
            got += more
        return got.decode().strip()


def hamlib(flrig_port, radio):
    """rigctl -m 4: the FLRig backend, a real client, as WSJT-X uses it for
    frequency, mode, VFO, split (I, K: VFO B's frequency and mode) and PTT."""
    commands = ["F", "7074000", "f", "M", "LSB", "0", "m", "V", "VFOB", "v", "V", "VFOA", "v",
                "S", "1", "VFOB", "s", "I", "14076000", "i", "K", "14077000", "USB", "0", "k",
                "T", "1", "t", "T", "0", "t", "S", "0", "VFOA", "s"]
    done = subprocess.run(["rigctl", "-m", "4", "-r", "127.0.0.1:%d" % flrig_port] + commands,
                          capture_output=True, text=True, timeout=60)
    check(done.returncode == 0, "rigctl -m 4 failed: %s%s" % (done.stdout, done.stderr))
    said = done.stdout.split()
    check(said[0] == "7074000", "rigctl -m 4 read back %r after F 7074000" % said[:1])
    check(said[1] == "LSB", "rigctl -m 4 read back mode %r after M LSB" % said[1:2])
    check(said[3:5] == ["VFOB", "VFOA"], "rigctl -m 4 read back VFOs %r" % said[3:5])
    check(said[5:7] == ["1", "VFOB"], "rigctl -m 4 read back split %r after S 1 VFOB" % said[5:7])
    check(said[7] == "14076000", "rigctl -m 4 read back the split frequency %r after I" % said[7:8])
    # Hamlib's FLRig backend gives VFO B the mode of VFO A, whatever K names.
    check(said[8:10] == ["14077000", "LSB"], "rigctl -m 4 read back split frequency and mode %r after K" % said[8:10])
    check(said[11:13] == ["1", "0"], "rigctl -m 4 read back PTT %r after T 1, T 0" % said[11:13])
    check(said[13] == "0", "rigctl -m 4 read back split %r after S 0" % said[13:14])
    got = radio.sent()
    for command in ("FA00007074000;", "MD1;", "FN1;", "FN0;", "SP1;", "FB00014077000;", "TX;", "RX;", "SP0;"):
        check(command in got, "the radio did not receive %s from rigctl -m 4" % command)
    check(radio.settles("vfoA", "00007074000") and radio.state("mode") == "1" and radio.state("split") == "0"
          and radio.state("transmit") == "0" and radio.state("function") == "0",
          "the radio's state after rigctl -m 4: %s" % open(radio.dump).read()[:120])


def fldigi(flrig_port, control, radio):
    """fldigi's flrig client: on connect system.listMethods, rig.get_xcvr,
    rig.get_modes, rig.get_bws, rig.get_mode (with rig.get_sideband),
    rig.get_bw; then every poll rig.get_ptt, rig.get_vfo, rig.get_smeter,
    rig.get_notch, rig.cwio_get_wpm, rig.get_mode, rig.get_bw; its writes
    rig.set_vfo (a double), rig.set_mode (a name), rig.set_ptt (an int)."""
    rig = proxy(flrig_port)
    methods = rig.system.listMethods()
    for needed in ("rig.get_xcvr", "rig.get_vfo", "rig.set_vfo", "rig.set_ptt", "rig.get_modes", "rig.get_bws"):
        check(needed in methods, "system.listMethods lacks %s" % needed)
    connect = [
        ("rig.get_xcvr", (), "TS-440S"),
        ("rig.get_modes", (), ["LSB", "USB", "CW", "FM", "AM", "FSK"]),
        ("rig.get_bws", (), [["Bandwidth", "2400"]]),
        ("rig.get_mode", (), "LSB"),
        ("rig.get_sideband", (), "L"),
        ("rig.get_bw", (), ["2400", ""]),
    ]
    poll = [
        ("rig.get_ptt", (), 0),
        ("rig.get_vfo", (), "7074000"),
        ("rig.get_smeter", (), 0),
        ("rig.get_notch", (), 0),
        ("rig.get_mode", (), "LSB"),
        ("rig.get_bw", (), ["2400", ""]),
    ]
    for method, params, expected in connect + poll + poll:
        got = getattr(rig, method)(*params)
        check(got == expected, "fldigi's %s got %r, not %r" % (method, got, expected))
    fault = fault_of(lambda: rig.rig.cwio_get_wpm())
    check(fault and fault.faultCode == UNKNOWN_METHOD, "rig.cwio_get_wpm, not served, was %r" % fault)
    started = time.monotonic()
    for _ in range(20):
        rig.rig.get_vfo()
    per_read = (time.monotonic() - started) / 20
    writes = [
        ("rig.set_vfo", (14074000.0,), "rig.get_vfo", "14074000"),
        ("rig.set_mode", ("USB",), "rig.get_mode", "USB"),
        ("rig.set_ptt", (1,), "rig.get_ptt", 1),
        ("rig.set_ptt", (0,), "rig.get_ptt", 0),
    ]
    for method, params, read, expected in writes:
        getattr(rig, method)(*params)
        got = getattr(rig, read)()
        check(got == expected, "after fldigi's %s%r, %s gave %r" % (method, params, read, got))
    check(radio.settles("vfoA", "00014074000") and radio.state("mode") == "2",
          "the radio's state after fldigi's writes: %s" % open(radio.dump).read()[:120])
    # One station: each protocol sees the other's change at once.
    check(control.ask("F VFOA 14075000") == "RPRT 0", "the control port's F failed")
    check(rig.rig.get_vfoA() == "14075000", "the flrig port did not see the control port's F")
    rig.rig.set_vfoA(14076000)
    check(control.ask("f VFOA") == "14076000", "the control port did not see the flrig port's set_vfoA")
    return per_read


def faults(flrig_port, radio, program_log):
    rig = proxy(flrig_port)
    # Malformed XML: a fault, and the connection serves on.
    bad = raw(flrig_port, post(b"<methodCall><methodName>rig.get_vfo</methodName>"), wait=2)
    check(b"200 OK" in bad and b"<i4>%d</i4>" % NOT_WELL_FORMED in bad, "malformed XML got %r" % bad[:200])
    check(rig.rig.get_vfo().isdigit(), "after malformed XML, no frequency")
    # An entity bomb: refused before anything expands.
    bomb = (b"<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">" +
            b"".join(b"<!ENTITY %c \"&%c;&%c;&%c;&%c;&%c;&%c;&%c;&%c;&%c;&%c;\">" % ((98 + i,) + (97 + i,) * 10)
                     for i in range(9)) +
            b"]><methodCall><methodName>&j;</methodName></methodCall>")
    answer = raw(flrig_port, post(bomb), wait=2)
    check(b"<i4>%d</i4>" % NOT_WELL_FORMED in answer and b"DOCTYPE" in answer, "an entity bomb got %r" % answer[:300])
    # Huge bodies: a declared one is refused at its head; one sent is refused
    # and its connection closed (reset, when the rest of it stays unread).
    answer = raw(flrig_port, b"POST /RPC2 HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n", wait=5)
    check(answer.startswith(b"HTTP/1.1 413 ") and b"Connection: close" in answer, "a huge body got %r" % answer[:100])
    answer = raw(flrig_port, post(b"<methodCall><methodName>" + b"x" * 200000 + b"</methodName></methodCall>"), wait=5)
    check(answer.startswith(b"HTTP/1.1 413 ") or answer == b"<reset>", "a huge body sent got %r" % answer[:100])
    check(rig.rig.get_vfo().isdigit(), "after huge bodies, no frequency")
    # A slow sender: half a request, then nothing; it is dropped, and others are served meanwhile.
    with socket.socket() as slow:
        slow.settimeout(20)
        slow.connect(("127.0.0.1", flrig_port))
        slow.sendall(post(call_body("rig.get_vfo"))[:40])
        started = time.monotonic()
        check(rig.rig.get_vfo().isdigit(), "a slow sender held the others up")
        try:
            closed = slow.recv(100) == b""
        except ConnectionResetError:
            closed = True
        took = time.monotonic() - started
        check(closed and took < 15, "a slow sender was kept %.1f s" % took)
    # 200 connections: a bounded few get places, the rest are closed, and the port serves on.
    crowd = []
    try:
        for _ in range(200):
            crowd.append(socket.create_connection(("127.0.0.1", flrig_port), timeout=5))
        time.sleep(0.5)
        kept = 0
        for member in crowd:
            member.setblocking(False)
            try:
                kept += member.recv(1) != b""
            except BlockingIOError:
                kept += 1
            except OSError:
                pass
        check(kept <= 16, "%d of 200 connections kept places" % kept)
        check(proxy(flrig_port, "127.0.0.2").rig.get_vfo().isdigit(), "with 200 connections, no other client served")
    finally:
        for member in crowd:
            member.close()
    # No raw pass-through: rig.cat_string is a fault, and its bytes never reach the radio.
    fault = fault_of(lambda: rig.rig.cat_string("FA00003500000;"))
    time.sleep(0.3)
    check(fault and "FA00003500000" not in radio.sent(), "rig.cat_string got %r" % fault)
    # A read-only client keying: refused, and the radio never hears it.
    before = radio.sent().count("TX;")
    fault = fault_of(lambda: proxy(flrig_port, "127.0.0.3").rig.set_ptt(1))
    check(fault and fault.faultCode == READ_ONLY, "a read-only client's rig.set_ptt(1) got %r" % fault)
    time.sleep(0.3)
    check(radio.sent().count("TX;") == before, "the radio was keyed for a read-only client")
    # A client that keys and goes away: the radio goes back to receive.
    answer = raw(flrig_port, post(call_body("rig.set_ptt", "<params><param><value><i4>1</i4></value></param></params>")),
                 wait=1)
    check(b"200 OK" in answer and b"fault" not in answer, "keying got %r" % answer[:200])
    check(radio.sent().count("TX;") == before + 1, "the keying client's TX; did not reach the radio")
    check(radio.settles("transmit", "0"), "the radio stayed keyed after its client went")
    check(radio.sent().rstrip().endswith("RX;") or radio.sent().rfind("RX;") > radio.sent().rfind("TX;"),
          "no RX; after the keying client went")


def main():
    program, simulator = sys.argv[1], sys.argv[2]
    check(shutil.which("rigctl"), "rigctl (libhamlib-utils) is not installed")
    with tempfile.TemporaryDirectory() as work:
        radio = Radio(work)
        path_file = os.path.join(work, "path")
        simulated = subprocess.Popen([simulator, "--no-pacing", "--path-file", path_file, "--received", radio.received,
                                      "--dump", radio.dump], stdout=subprocess.DEVNULL)
        service = None
        log_path = os.path.join(work, "log")
        said = lambda: open(log_path).read()
        try:
            for _ in range(200):
                if os.path.exists(path_file) and os.path.getsize(path_file) > 0:
                    break
                time.sleep(0.05)
            device = open(path_file).read().split()[0]
            flrig_port, control_port = free_port(), free_port()
            with open(log_path, "w") as log:
                service = subprocess.Popen([program, "--serve", "--com1", device, "--flrig=%d" % flrig_port,
                                            "--rigctld=%d" % control_port, "--allow", "127.0.0.2",
                                            "--read-only", "127.0.0.3", "--lock-dir", work], stderr=log)
            deadline = time.monotonic() + 10
            while "identified" not in said():
                check(time.monotonic() < deadline and service.poll() is None, "the service did not identify the radio")
                time.sleep(0.05)
            check("flrig port: listening at 127.0.0.1:%d" % flrig_port in said(), "the log does not name the flrig port")
            hamlib(flrig_port, radio)
            per_read = fldigi(flrig_port, ControlPort(control_port), radio)
            faults(flrig_port, radio, said)
            check(service.poll() is None, "the service ended")
            print("flrig port: %.2f ms a read (rig.get_vfo through xmlrpc.client)" % (per_read * 1000))
        except Failed as failure:
            print("FAILED: %s" % failure, file=sys.stderr)
            print("--- service log:\n" + said(), file=sys.stderr)
            return 1
        finally:
            if service and service.poll() is None:
                service.send_signal(signal.SIGTERM)
                service.wait(10)
            simulated.terminate()
            simulated.wait(10)
    return 0


if __name__ == "__main__":
    sys.exit(main())

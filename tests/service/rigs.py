# SPDX-License-Identifier: GPL-3.0-or-later
"""What the end-to-end scripts of the control port share: a simulated radio,
ts440ctl --serve on it, Hamlib's own rigctld on another, and a client that
reads one whole answer at a time.

Everything listens on loopback at a port the kernel gives, lives in one
temporary folder and ends with the `Rigs` context.
"""
import os
import signal
import socket
import subprocess
import sys
import time

# A request that is answered the same way by both daemons, sent after each
# request to mark where its answer ends: plain answers carry no end mark.
SENTINEL = "+\\get_powerstat"
SENTINEL_ANSWER = "get_powerstat:\nPower Status: 1\nRPRT 0\n"


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(what)
        time.sleep(0.05)


# The processes a script started, ended by fail().
children = []


def fail(message, log=None):
    """Ends a script: the message, the log named, every child ended."""
    print("FAILED: " + message, file=sys.stderr)
    if log:
        print("--- log:\n" + open(log, errors="replace").read(), file=sys.stderr)
    for child in children:
        if child.poll() is None:
            child.kill()
    sys.exit(1)


def wait_or_fail(condition, seconds, what, log=None):
    try:
        wait_for(condition, seconds, what)
    except Failure:
        fail(what, log)


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


class Radio:
    """ts440sim on a pseudo-terminal, its state in a file."""

    def __init__(self, simulator, work, name, model="4"):
        self.path_file = os.path.join(work, name + ".path")
        self.dump = os.path.join(work, name + ".state")
        self.received = os.path.join(work, name + ".received")
        self.process = subprocess.Popen([simulator, "--path-file", self.path_file, "--dump", self.dump,
                                         "--received", self.received, "--model", model],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.path_file) and os.path.getsize(self.path_file) > 0, 10,
                 "ts440sim printed no path")
        self.device = open(self.path_file).read().split()[0]

    def state(self):
        """The radio's facts, as a dict of the dump's first word to the rest."""
        facts = {}
        for line in open(self.dump).read().splitlines():
            key, _, value = line.partition(" ")
            if key != "memory":
                facts[key] = value
        return facts

    def wire(self):
        """Everything the radio received, one command a list entry."""
        text = open(self.received, encoding="latin-1").read()
        return [command.strip() + ";" for command in text.split(";") if command.strip()]


class Rigs:
    """Starts what `wanted` names: "ours" (ts440ctl --serve) and "hamlib"
    (rigctld -m 2002), each on a radio of its own."""

    def __init__(self, program, simulator, work, wanted=("ours",), model="4"):
        self.program, self.simulator, self.work = program, simulator, work
        self.wanted, self.model = wanted, model
        self.processes = []
        self.radios = {}
        self.ports = {}

    def __enter__(self):
        try:
            for name in self.wanted:
                radio = Radio(self.simulator, self.work, name, self.model)
                self.processes.append(radio.process)
                self.radios[name] = radio
                port = free_port()
                self.ports[name] = port
                log = open(os.path.join(self.work, name + ".log"), "w")
                if name == "ours":
                    command = [self.program, "--serve", "--com1", radio.device, "--rigctld=127.0.0.1:%d" % port,
                               "--lock-dir", self.work]
                else:
                    command = ["rigctld", "-m", "2002", "-r", radio.device, "-s", "4800", "-T", "127.0.0.1",
                               "-t", str(port)]
                self.processes.append(subprocess.Popen(command, stdout=log, stderr=log))
                wait_for(lambda: listening(port), 15, name + " did not listen: " + self.log(name))
                if name == "ours":
                    wait_for(lambda: "identified" in self.log(name), 15, "ts440ctl did not identify the radio")
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def log(self, name):
        return open(os.path.join(self.work, name + ".log")).read()

    def chain(self, behind):
        """Hamlib's rigctld -m 2 in front of `behind`: its port."""
        port = free_port()
        log = open(os.path.join(self.work, "chain.log"), "w")
        self.processes.append(subprocess.Popen(["rigctld", "-m", "2", "-r", "127.0.0.1:%d" % self.ports[behind],
                                                "-T", "127.0.0.1", "-t", str(port)], stdout=log, stderr=log))
        wait_for(lambda: listening(port), 15, "the chained rigctld did not listen")
        return port

    def __exit__(self, *exception):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        return False


class Client:
    """One connection; ask() gives a request's whole answer."""

    def __init__(self, port, seconds=30):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=seconds)
        self.pending = b""

    def ask(self, line):
        self.socket.sendall((line + "\n" + SENTINEL + "\n").encode())
        marker = SENTINEL_ANSWER.encode()
        while marker not in self.pending:
            more = self.socket.recv(65536)
            if not more:
                raise Failure("the connection closed after %r: %r" % (line, self.pending))
            self.pending += more
        answer, _, self.pending = self.pending.partition(marker)
        return answer.decode(errors="replace")

    def last(self, line):
        """A request after which the daemon closes: everything up to the close."""
        self.socket.sendall((line + "\n").encode())
        got = self.pending
        while True:
            more = self.socket.recv(65536)
            if not more:
                return got.decode(errors="replace")
            got += more

    def close(self):
        self.socket.close()


def rigctl(port, *arguments, vfo_mode=False):
    """Hamlib's rigctl -m 2 against a port: (exit status, stdout, stderr)."""
    command = ["rigctl", "-m", "2", "-r", "127.0.0.1:%d" % port] + (["-o"] if vfo_mode else []) + list(arguments)
    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr

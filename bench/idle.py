#!/usr/bin/env python3
"""Idle cost of ts440ctl: CPU time and terminal bytes while it waits.

Starts `ts440ctl --simulate` on a pseudo-terminal of 80x25, and for each
waiting screen (the port question, the main menu) measures over a window
of N seconds the program's CPU time (user + system, from /proc) and the
bytes it wrote to the terminal.

usage: bench/idle.py [--program build/ts440ctl] [--seconds 10]
"""
import argparse
import fcntl
import os
import pty
import select
import struct
import termios
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


class Session:
    def __init__(self, program):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["TERM"] = "xterm"
            os.execv(program, [program, "--simulate"])
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.seen = b""
        self.count = 0

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return
                self.count += len(data)
                self.seen = (self.seen + data)[-65536:]

    def wait_for(self, text, limit=15):
        end = time.monotonic() + limit
        while text.encode() not in self.seen:
            if time.monotonic() > end:
                raise SystemExit(f"timed out waiting for {text!r}")
            self.pump(0.05)
        self.seen = b""

    def type(self, keys):
        os.write(self.fd, keys.encode())

    def measure(self, name, seconds):
        self.pump(0.5)  # let the screen settle
        cpu0, bytes0 = cpu_seconds(self.pid), self.count
        self.pump(seconds)
        cpu, written = cpu_seconds(self.pid) - cpu0, self.count - bytes0
        print(f"{name:<16} {seconds:>4.0f} s   CPU {cpu * 1000:7.1f} ms ({cpu / seconds * 100:5.2f} % of a core)"
              f"   terminal bytes {written}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/ts440ctl")
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    session = Session(os.path.abspath(args.program))
    session.wait_for("Which Com Port")
    session.measure("port question", args.seconds)
    session.type("1\r")
    session.wait_for("TS-440S")
    session.type(" ")
    session.wait_for("ALT X to Exit")
    session.measure("main menu", args.seconds)
    session.type("\x1bx")
    os.waitpid(session.pid, 0)


if __name__ == "__main__":
    main()

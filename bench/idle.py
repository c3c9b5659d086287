#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Cost of ts440ctl while it waits or polls: CPU time, terminal bytes, memory.

Starts `ts440ctl --simulate` on a pseudo-terminal of 80x25 in a scratch
directory and measures, over a window on each screen, the program's CPU
time (user + system, from /proc) and the bytes it wrote to the terminal:
the port question and the main menu (N seconds each) and the live display
(3N seconds, with nothing changing in the radio). Then it reads out the
memories, saves, loads them back, and reports the program's peak resident
memory (VmHWM).

usage: bench/idle.py [--program build/ts440ctl] [--seconds 10]
"""
import argparse
import tempfile
import fcntl
import os
import pty
import select
import struct
import termios
import time

from pauses import pause_ms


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

    def measure(self, name, seconds, settle=0.5):
        self.pump(settle)  # let the screen settle
        cpu0, bytes0 = cpu_seconds(self.pid), self.count
        self.pump(seconds)
        cpu, written = cpu_seconds(self.pid) - cpu0, self.count - bytes0
        print(f"{name:<16} {seconds:>4.0f} s   CPU {cpu * 1000:7.1f} ms ({cpu / seconds * 100:5.2f} % of a core)"
              f"   terminal bytes {written}")
        return written

    def peak_memory_kib(self):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/ts440ctl")
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    os.chdir(tempfile.mkdtemp(prefix="ts440bench-"))
    session = Session(program)
    session.wait_for("Which Com Port")
    session.measure("port question", args.seconds)
    session.type("1\r")
    session.wait_for("TS-440S")
    session.type(" ")
    session.wait_for("ALT X to Exit")
    session.measure("main menu", args.seconds)

    session.type("\x1bd")
    session.wait_for("Alt X for Main Menu")
    live = 3 * args.seconds
    cycle = 4 * pause_ms("pollPause") / 1000  # the four pauses; the timing benchmark shows the cycle within 1 % of them
    written = session.measure("live display", live, settle=3)
    print(f"{'':<16} about {live / cycle:.0f} cycles: {written / (live / cycle):.1f} terminal bytes a cycle")
    session.type("\x1bx")
    session.wait_for("ALT X to Exit")

    session.type("\x1bm")
    session.wait_for("Alt X Exit to Main Menu", limit=60)
    session.type("\x1bs")
    session.pump(1)
    session.type("\x1bx")
    session.wait_for("ALT X to Exit")
    session.type("\x1bl")
    session.wait_for("Press Any Key", limit=90)
    print(f"peak memory      {session.peak_memory_kib()} KiB resident (VmHWM) after read-out, save and load")
    session.type(" ")
    session.wait_for("ALT X to Exit")
    session.type("\x1bx")
    os.waitpid(session.pid, 0)


if __name__ == "__main__":
    main()

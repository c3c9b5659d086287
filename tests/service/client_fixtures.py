#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the clients operators use send to a rigctld, replayed against
ts440ctl --serve on a simulated radio: every answer the client reads is
checked, nothing it needs is refused, and the radio ends where the client
put it (read from ts440sim --dump).

The sequences come from the clients' public sources and documentation:
- WSJT-X 3.x and fldigi drive Hamlib's library (model 2, NET rigctl): here
  Hamlib's own rigctl -m 2 makes the same calls, one process per poll as a
  restarted client would. WSJT-X opens no radio whose power status is not
  1, then polls VFO, split, frequency, mode and PTT; it sets the dial
  frequency and mode, its split with the transmit frequency, and keys.
  fldigi polls frequency and mode, sets them, and keys.
- CQRLOG speaks the protocol itself with extended answers: +\\chk_vfo,
  +\\dump_caps, then +f, +m, +v; it tunes with +F and +M.
- Log4OM polls \\get_vfo_info VFOA and tunes with F and M.
- Gpredict probes \\set_vfo_opt 1 and \\chk_vfo, then (in VFO mode) sends
  F currVFO with a right-aligned frequency, S VFOA 1 VFOB, I VFOA, i currVFO,
  t currVFO, and T currVFO 1 followed by q.
- MSHV asks \\get_rig_info on connecting, then tunes and keys.
- A Hamlib rigctld -m 2 chained in front, for several programs at once.

usage: client_fixtures.py TS440CTL TS440SIM
Exit status 77: Hamlib's rigctl is not installed.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rigs  # noqa: E402


def check(condition, what):
    if not condition:
        raise rigs.Failure(what)


def expect_state(radio, client, **facts):
    state = radio.state()
    for fact, value in facts.items():
        check(state.get(fact) == value, "%s: the radio ends with %s %r, not %r" % (client, fact, state.get(fact), value))


def library(port, client, *calls, output=""):
    """One run of Hamlib's library through rigctl -m 2: exit 0, nothing on
    stderr, and the values it printed. (rigctl 4.5.4 itself prints leftovers
    of its debug buffer after \\get_powerstat, against Hamlib's own rigctld
    too, so that one is asked on a socket.)"""
    status, out, err = rigs.rigctl(port, *calls)
    check(status == 0, "%s: rigctl %s exited %d: %s" % (client, " ".join(calls), status, err))
    check(err == "", "%s: rigctl %s printed on stderr: %r" % (client, " ".join(calls), err))
    check(out == output, "%s: rigctl %s printed %r, not %r" % (client, " ".join(calls), out, output))


def wsjtx(pair):
    port = pair.ports["ours"]
    # What the library's rig_get_powerstat reads (rigctl does not print it).
    client = rigs.Client(port)
    check(client.ask("\\get_powerstat") == "1\n", "WSJT-X: \\get_powerstat is not 1")
    client.close()
    for _ in range(2):
        library(port, "WSJT-X", "v", "s", "f", "m", "t", output="VFOA\n0\nVFOA\n7050000\nUSB\n2400\n0\n")
    library(port, "WSJT-X", "F", "14074000", "M", "USB", "2400")
    library(port, "WSJT-X", "S", "1", "VFOB", "I", "14075500")
    library(port, "WSJT-X", "v", "s", "f", "m", "t", output="VFOA\n1\nVFOB\n14074000\nUSB\n2400\n0\n")
    library(port, "WSJT-X", "T", "1", "t", output="1\n")
    library(port, "WSJT-X", "T", "0", "S", "0", "VFOA", "t", "s", output="0\n0\nVFOA\n")
    expect_state(pair.radios["ours"], "WSJT-X", vfoA="00014074000", vfoB="00014075500", mode="2", split="0",
                 transmit="0", function="0")


def fldigi(pair):
    port = pair.ports["ours"]
    library(port, "fldigi", "f", "m", output="7050000\nUSB\n2400\n")
    library(port, "fldigi", "F", "7040000", "M", "RTTY", "0")
    library(port, "fldigi", "f", "m", output="7040000\nRTTY\n500\n")
    library(port, "fldigi", "T", "1")
    library(port, "fldigi", "T", "0")
    expect_state(pair.radios["ours"], "fldigi", vfoA="00007040000", mode="6", transmit="0")


def cqrlog(pair):
    client = rigs.Client(pair.ports["ours"])
    check(client.ask("+\\chk_vfo") == "ChkVFO: 0\n", "CQRLOG: +\\chk_vfo")
    caps = client.ask("+\\dump_caps")
    check(caps.startswith("dump_caps:\n") and caps.endswith("RPRT 0\n") and "Can set Frequency:\tY" in caps,
          "CQRLOG: +\\dump_caps gave %r" % caps)
    for _ in range(2):
        check(client.ask("+f") == "get_freq:\nFrequency: 7050000\nRPRT 0\n", "CQRLOG: +f")
        check(client.ask("+m") == "get_mode:\nMode: USB\nPassband: 2400\nRPRT 0\n", "CQRLOG: +m")
        check(client.ask("+v") == "get_vfo:\nVFO: VFOA\nRPRT 0\n", "CQRLOG: +v")
    check(client.ask("+F 14025000") == "set_freq: 14025000\nRPRT 0\n", "CQRLOG: +F")
    check(client.ask("+M CW 500") == "set_mode: CW 500\nRPRT 0\n", "CQRLOG: +M")
    check(client.ask("+f") == "get_freq:\nFrequency: 14025000\nRPRT 0\n", "CQRLOG: +f after +F")
    check(client.last("q") == "RPRT 0\n", "CQRLOG: q")
    expect_state(pair.radios["ours"], "CQRLOG", vfoA="00014025000", mode="3")


def log4om(pair):
    client = rigs.Client(pair.ports["ours"])
    for _ in range(2):
        check(client.ask("\\get_vfo_info VFOA") == "7050000\nUSB\n2400\n0\n0\n", "Log4OM: \\get_vfo_info VFOA")
    check(client.ask("F 21074000") == "RPRT 0\n", "Log4OM: F")
    check(client.ask("M USB 2400") == "RPRT 0\n", "Log4OM: M")
    check(client.ask("\\get_vfo_info VFOA") == "21074000\nUSB\n2400\n0\n0\n", "Log4OM: after F")
    client.close()
    expect_state(pair.radios["ours"], "Log4OM", vfoA="00021074000", mode="2")


def gpredict(pair):
    port = pair.ports["ours"]
    client = rigs.Client(port)
    check(client.ask("\\set_vfo_opt 1") == "RPRT 0\n", "Gpredict: \\set_vfo_opt 1")
    check(client.ask("\\chk_vfo") == "1\n", "Gpredict: \\chk_vfo after \\set_vfo_opt 1")
    check(client.ask("S VFOA 1 VFOB") == "RPRT 0\n", "Gpredict: S VFOA 1 VFOB")
    # The radio tunes HF only: a satellite's VHF downlink is refused, as it must be.
    check(client.ask("F currVFO %10.0f" % 145890000) == "RPRT -1\n", "Gpredict: F currVFO out of range")
    check(client.ask("F currVFO %10.0f" % 29400000) == "RPRT 0\n", "Gpredict: F currVFO 29.4 MHz")
    check(client.ask("I VFOA %10.0f" % 29450000) == "RPRT 0\n", "Gpredict: I VFOA 29.45 MHz")
    check(client.ask("f currVFO") == "29400000\n", "Gpredict: f currVFO")
    check(client.ask("i currVFO") == "29450000\n", "Gpredict: i currVFO")
    check(client.ask("t currVFO") == "0\n", "Gpredict: t currVFO")
    client.close()
    keyer = rigs.Client(port)
    check(keyer.ask("T currVFO 1") == "RPRT 0\n", "Gpredict: T currVFO 1")
    check(keyer.last("q") == "RPRT 0\n", "Gpredict: q after T 1")
    unkeyer = rigs.Client(port)
    check(unkeyer.ask("T currVFO 0") == "RPRT 0\n", "Gpredict: T currVFO 0")
    unkeyer.last("q")
    expect_state(pair.radios["ours"], "Gpredict", vfoA="00029400000", vfoB="00029450000", split="1", transmit="0")


def mshv(pair):
    client = rigs.Client(pair.ports["ours"])
    info = client.ask("\\get_rig_info")
    check(info.startswith("VFO=VFOA Freq=7050000 Mode=USB Width=2400 RX=1 TX=1\nVFO=VFOB Freq=14195000 ")
          and "\nRig=TS-440S\n" in info and "\nCRC=0x" in info, "MSHV: \\get_rig_info gave %r" % info)
    check(client.ask("F 18100000") == "RPRT 0\n", "MSHV: F")
    check(client.ask("M USB 2400") == "RPRT 0\n", "MSHV: M")
    check(client.ask("T 1") == "RPRT 0\n", "MSHV: T 1")
    check(client.ask("t") == "1\n", "MSHV: t")
    check(client.ask("T 0") == "RPRT 0\n", "MSHV: T 0")
    check(client.ask("\\get_rig_info").startswith("VFO=VFOA Freq=18100000 Mode=USB"), "MSHV: after F")
    client.close()
    expect_state(pair.radios["ours"], "MSHV", vfoA="00018100000", mode="2", transmit="0")


def plain_rigctl(pair):
    """What an operator types first: rigctl's plain forms, each run on its own."""
    port = pair.ports["ours"]
    for calls in (("F", "14074000"), ("M", "LSB", "0"), ("V", "VFOB"), ("F", "7074000"), ("V", "VFOA"),
                  ("S", "1", "VFOB"), ("T", "1")):
        library(port, "rigctl", *calls)
    expect_state(pair.radios["ours"], "rigctl", vfoA="00014074000", vfoB="00007074000", mode="1", split="1",
                 function="0")
    # T 1 keyed the radio, and its keying ended with its rigctl.
    rigs.wait_for(lambda: pair.radios["ours"].state().get("transmit") == "0", 10,
                  "rigctl: the radio stayed keyed after T 1's rigctl ended")
    wire = pair.radios["ours"].wire()
    check("TX;" in wire and "RX;" in wire[wire.index("TX;"):], "rigctl: T 1 did not key the radio: %r" % wire)
    library(port, "rigctl", "f", "m", "v", "s", output="14074000\nLSB\n2400\nVFOA\n1\nVFOB\n")


def chained(pair):
    """Hamlib's rigctld -m 2 in front (one daemon for several programs): its
    clients' plain forms set the radio, and no FN reaches the radio."""
    front = pair.chain("ours")
    for _ in range(3):
        library(front, "chained rigctld", "f", output="7050000\n")
    library(front, "chained rigctld", "F", "7055000")
    library(front, "chained rigctld", "f", "m", output="7055000\nUSB\n2400\n")
    expect_state(pair.radios["ours"], "chained rigctld", vfoA="00007055000", function="0")
    switches = [command for command in pair.radios["ours"].wire() if command.startswith("FN")]
    check(not switches, "chained rigctld: the radio was told to switch VFOs: %r" % switches)


def chained_on_b(pair):
    """The same chain with the radio on VFO B, across a transmission: no FN
    before, during or after it, and the radio back on receive, still on B."""
    direct = rigs.Client(pair.ports["ours"])
    check(direct.ask("V VFOB") == "RPRT 0\n", "chained rigctld on B: V VFOB was not taken")
    switched = len([command for command in pair.radios["ours"].wire() if command.startswith("FN")])
    front = pair.chain("ours")
    library(front, "chained rigctld on B", "f", output="14195000\n")
    library(front, "chained rigctld on B", "T", "1")
    library(front, "chained rigctld on B", "t", output="1\n")
    library(front, "chained rigctld on B", "T", "0")
    library(front, "chained rigctld on B", "f", "v", output="14195000\nVFOB\n")
    wire = pair.radios["ours"].wire()
    check("TX;" in wire and "RX;" in wire[wire.index("TX;"):], "chained rigctld on B: no RX; after TX;: %r" % wire)
    switches = [command for command in wire if command.startswith("FN")][switched:]
    check(not switches, "chained rigctld on B: the radio was told to switch VFOs: %r" % switches)
    expect_state(pair.radios["ours"], "chained rigctld on B", function="1", transmit="0")


FIXTURES = [("rigctl, plain forms", plain_rigctl), ("chained rigctld", chained),
            ("chained rigctld, radio on VFO B", chained_on_b), ("WSJT-X", wsjtx), ("fldigi", fldigi), ("CQRLOG", cqrlog), ("Log4OM", log4om),
            ("Gpredict", gpredict), ("MSHV", mshv)]


def main():
    program, simulator = sys.argv[1], sys.argv[2]
    if not shutil.which("rigctl"):
        print("Hamlib's rigctl is not installed")
        return 77
    failed = 0
    for name, fixture in FIXTURES:
        # Each client on a radio of its own, as it is found at power-on.
        with tempfile.TemporaryDirectory() as work:
            with rigs.Rigs(program, simulator, work) as pair:
                try:
                    fixture(pair)
                    print("%s: ok" % name)
                except rigs.Failure as failure:
                    failed += 1
                    print("FAILED: %s" % failure, file=sys.stderr)
                    print("--- ts440ctl's log:\n" + pair.log("ours"), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

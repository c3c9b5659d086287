#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The same requests to Hamlib's rigctld -m 2002 (its TS-440S backend) on one
simulated radio and to ts440ctl --serve on another, in one run: each pair of
answers must be of one kind (the same RPRT code, or values of the same line
count), and the values the same where both radios hold the same, unless
DIFFERENCES below names the request with the reason the difference is ours
on purpose. A listed difference that no longer shows is reported too, so
the list stays true.

usage: hamlib_differential.py TS440CTL TS440SIM
Exit status 77: Hamlib's rigctld is not installed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rigs  # noqa: E402

# In order; the radios start alike and get the same, so their values agree
# where both daemons read them right.
REQUESTS = [
    "\\chk_vfo", "f", "F 14074000", "f", "m", "M USB 2400", "v", "V VFOA", "s", "S 0 VFOA", "i", "I 14080000",
    "i", "x", "X USB 2400", "k", "K 14080000 USB 2400", "t", "T 0", "t", "j", "z", "J 0", "Z 0", "u RIT", "u XIT",
    "U RIT 1", "U RIT 0", "U XIT 1", "U XIT 0", "u LOCK", "U LOCK 1", "U LOCK 0", "u NB", "U NB 0", "l AF",
    "L AF 0.5", "l STRENGTH", "p ANN", "P ANN 0", "n", "N 10", "r", "R +", "o", "O 600000", "c", "C 885", "d",
    "D 23", "\\get_ctcss_sql", "\\set_ctcss_sql 885", "\\get_dcs_sql", "\\set_dcs_sql 23", "e", "E 5", "e",
    "B 0", "G UP", "f", "G DOWN", "f", "G CPY", "g VFO 0", "g STOP 0", "A 0", "a", "Y 1 0", "_", "\\get_info",
    "\\get_vfo_info VFOA", "\\get_rig_info", "\\get_vfo_list", "\\get_powerstat", "\\set_powerstat 1",
    "\\get_lock_mode", "\\set_lock_mode 0", "\\set_vfo_opt 0", "\\get_dcd", "\\send_dtmf 123", "\\recv_dtmf",
    "\\stop_morse", "\\send_voice_mem 1", "\\get_clock", "\\set_clock local", "V MEM", "v", "f", "V VFOB", "v",
    "f", "V VFOA", "S 1 VFOB", "s", "S 0 VFOA", "T 1", "t", "T 0", "M LSB 0", "m", "+f", "+m", "+v", "+s",
    "+\\chk_vfo", "+j", "+e", "+\\get_vfo_info VFOA", "F 99999", "M XYZ 0", "V VFOC", "\\dump_state",
]

# Where our answer differs from Hamlib's, and why that is ours on purpose.
DIFFERENCES = {
    "m": "the passband: the radio's fitted SSB filter is 2.4 kHz, Hamlib's table says 2.2",
    "x": "the passband, as m",
    "k": "the passband, as m",
    "+m": "the passband, as m",
    "+\\get_vfo_info VFOA": "the passband, as m",
    "J 0": "Hamlib's backend asks the radio RT; (RIT on?), which the TS-440S does not answer: RPRT -9; "
           "ours reads RIT from the status",
    "Z 0": "as J 0",
    "u RIT": "Hamlib's backend cannot read functions (-1); the radio's status shows RIT and XIT",
    "u XIT": "as u RIT",
    "u LOCK": "the radio cannot report its lock: -11 says so, where Hamlib says -1 (invalid)",
    "u NB": "a function the radio lacks: -11, where Hamlib says -1 (invalid)",
    "l AF": "the radio has no levels: -11, where Hamlib says -1 (invalid) for reads",
    "l STRENGTH": "as l AF",
    "p ANN": "the radio has no parameters: -11, where Hamlib says -1",
    "P ANN 0": "as p ANN",
    "\\get_info": "ours names the radio; Hamlib's backend has nothing to say (None)",
    "_": "as \\get_info",
    "\\get_vfo_list": "ours lists memory too, which V MEM selects",
    "\\set_powerstat 1": "the radio is on while it answers: ours takes 1, only turning it off is not available",
    "\\set_vfo_opt 0": "ours keeps a VFO mode per client, as Hamlib's rigctld -o does; its TS-440 backend has none",
    "\\get_clock": "Hamlib answers -4 for its backend; the radio has no clock: -11",
    "\\set_clock local": "as \\get_clock",
    "\\dump_state": "ours is the truth about this port: model 2, memory among the VFOs, RIT/XIT readable",
    "e": "Hamlib's IC-10 backend reads the channel at a fixed distance from a 37-character status's end, "
         "not at positions 27-28 where the radio sends it: it says 1 for channel 0, and still 1 after E 5",
    "+e": "as e",
    "f#4": "Hamlib's cache answers the frequency from before G DOWN; ours reads the status again after a step",
    "F 99999": "below what the radio tunes: ours refuses it (-1) and sends nothing; Hamlib's rigctld says 0",
    "M XYZ 0": "not a mode: ours refuses it (-1); Hamlib's rigctld says 0 and sends nothing",
    "\\get_rig_info#1": "the passband, as m; App is ts440ctl, so the CRC differs; split: Hamlib's K turned split on",
    "\\get_vfo_info VFOA#1": "the passband, as m; split: Hamlib's K turned split on (SP1;), ours sets only what K names",
}
# The radio's final state may differ only in these facts, for these reasons.
STATE_DIFFERENCES = {"vfoA": "Hamlib's rigctld sent F 99999 on to the radio; ours refused it"}


def hamlib_commands():
    """Every command the installed Hamlib's rigctl lists in its help."""
    text = subprocess.run(["rigctl", "--help"], capture_output=True, text=True, timeout=30).stdout
    return sorted(set(re.findall(r"(?:^|\s)\S: (\w+) +\(", text)))


def kind(answer):
    lines = answer.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    code = lines[-1] if lines and lines[-1].startswith("RPRT ") else None
    return (len(lines), code)


def main():
    program, simulator = sys.argv[1], sys.argv[2]
    if not shutil.which("rigctld"):
        print("Hamlib's rigctld is not installed")
        return 77
    with tempfile.TemporaryDirectory() as work:
        with rigs.Rigs(program, simulator, work, wanted=("hamlib", "ours")) as pair:
            clients = {name: rigs.Client(pair.ports[name]) for name in ("hamlib", "ours")}
            unexplained, explained, same, used = [], [], 0, set()
            seen = {}
            for request in REQUESTS:
                seen[request] = seen.get(request, 0) + 1
                numbered = "%s#%d" % (request, seen[request])
                hamlib = clients["hamlib"].ask(request)
                ours = clients["ours"].ask(request)
                if ours == hamlib:
                    same += 1
                    continue
                if kind(ours)[1] == "RPRT -4":
                    unexplained.append("%s: ours says RPRT -4 to a request Hamlib knows" % numbered)
                    continue
                line = "%-24s hamlib %r\n%-24s ours   %r" % (numbered, hamlib, "", ours)
                reason = DIFFERENCES.get(numbered, DIFFERENCES.get(request))
                if reason is not None:
                    used.add(numbered if numbered in DIFFERENCES else request)
                    explained.append(line + "\n%-24s why:   %s" % ("", reason))
                else:
                    unexplained.append(line)
            # Each command Hamlib knows, by its long name and without its
            # arguments: an invalid request at most, never "not implemented".
            known = [name for name in hamlib_commands() if name not in ("halt", "pause", "quit")]
            for name in known:
                answer = clients["ours"].ask("\\" + name)
                if "RPRT -4" in answer:
                    unexplained.append("\\%s: ours says RPRT -4 to a command Hamlib knows" % name)
            print("%d commands of Hamlib's rigctl asked by name: none RPRT -4" % len(known)
                  if not any("Hamlib knows" in line for line in unexplained) else "")
            hamlib_quit = clients["hamlib"].last("q")
            ours_quit = clients["ours"].last("q")
            if hamlib_quit != ours_quit:
                unexplained.append("q: hamlib %r, ours %r" % (hamlib_quit, ours_quit))
            print("%d requests: %d answered alike, %d differ for a reason, %d differ without one"
                  % (len(REQUESTS) + 1, same + (hamlib_quit == ours_quit), len(explained), len(unexplained)))
            for line in explained:
                print(line)
            hamlib_state, ours_state = pair.radios["hamlib"].state(), pair.radios["ours"].state()
            for fact in sorted(set(hamlib_state) | set(ours_state)):
                if hamlib_state.get(fact) != ours_state.get(fact) and fact not in STATE_DIFFERENCES:
                    unexplained.append("the radios end with %s %r (Hamlib) and %r (ours)"
                                       % (fact, hamlib_state.get(fact), ours_state.get(fact)))
            print("the radios end alike but in %s" % (", ".join(sorted(STATE_DIFFERENCES)) or "nothing"))
            if unexplained:
                print("\nFAILED: differences without a reason:", file=sys.stderr)
                for line in unexplained:
                    print(line, file=sys.stderr)
                return 1
            stale = sorted(set(DIFFERENCES) - used)
            if stale:
                print("listed, but answered alike now: %s" % ", ".join(stale))
            return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except rigs.Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)

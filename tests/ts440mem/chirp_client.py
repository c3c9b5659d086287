#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""CHIRP's generic CSV driver as the real client of ts440mem.

Run with the system's python (/usr/bin/python3), which has Debian's chirp
package: ts440mem's export of a memory file that ts440ctl saved loads in
CHIRP with no errors and the same channels, frequencies, modes and splits,
and a CSV that CHIRP's driver saved imports into the memory file the radio
would give, naming what the radio's memory cannot keep (--strict refuses it). Arguments: the ts440mem program, the saved memory file.
Exit status 77: CHIRP is not installed here.
"""
import builtins
import os
import subprocess
import sys
import tempfile

try:
    from chirp import chirp_common
    from chirp.drivers import generic_csv
except ImportError:
    print("CHIRP's python library is not installed: skipped")
    sys.exit(77)

# Debian's CHIRP 2022 opens CSV files with mode "rU", which Python 3.11 no
# longer accepts; the driver's own reading code is used unchanged otherwise.
def _open_without_u(file, mode="r", *args, **kwargs):
    return builtins.open(file, mode.replace("U", ""), *args, **kwargs)


generic_csv.open = _open_without_u

PROGRAM, SAVED_FILE = sys.argv[1], sys.argv[2]
MODE_NAMES = {"1": "LSB", "2": "USB", "3": "CW", "4": "FM", "5": "AM", "6": "RTTY"}
MODE_DIGITS = {name: digit for digit, name in MODE_NAMES.items()}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def ts440mem(*args):
    return subprocess.run([PROGRAM, *args], capture_output=True, check=False)


def records_of(path):
    """The 110 record texts of a memory file, checking its CR LF framing."""
    with builtins.open(path, "rb") as file:
        data = file.read().decode("ascii")
    lines = data.split("\r\n")
    check(len(lines) == 111 and lines[-1] == "", f"{path}: not 110 CR LF lines")
    for line in lines[:110]:
        check(line.startswith('"') and line.endswith('"'), f"{path}: unquoted record {line!r}")
    return [line[1:-1] for line in lines[:110]]


def channels_of_records(records):
    """number -> (Hz, CHIRP mode, skip, transmit Hz or None), read by position."""
    channels = {}
    for number in range(100):
        record = records[number]
        hertz = int(record[6:17])
        if hertz == 0:
            continue
        transmit = None
        if number >= 90:
            transmit = int(records[100 + number - 90][6:17]) or None
        channels[number] = (hertz, MODE_NAMES[record[17]], "S" if record[18] == "1" else "", transmit)
    return channels


def chirp_load(path):
    radio = generic_csv.CSVRadio(path)
    check(radio.errors == [], f"CHIRP reported errors loading {path}: {radio.errors}")
    channels = {}
    for memory in radio.get_memories():
        if memory.empty:
            continue
        check(memory.duplex in ("", "split"), f"channel {memory.number}: duplex {memory.duplex!r}")
        transmit = memory.offset if memory.duplex == "split" else None
        channels[memory.number] = (memory.freq, memory.mode, memory.skip, transmit)
    return channels


def record(half, number, hertz, digit, skip):
    return f"MR{half} {number:02d}{hertz:011d}{digit}{'1' if skip == 'S' else '0'}    ;"


with tempfile.TemporaryDirectory() as work:
    # 1. The export of a file ts440ctl saved loads in CHIRP as the same channels.
    exported = ts440mem("export", SAVED_FILE)
    check(exported.returncode == 0, f"export exited {exported.returncode}: {exported.stderr!r}")
    check(exported.stderr == b"", f"export wrote to stderr: {exported.stderr!r}")
    export_path = os.path.join(work, "export.csv")
    with builtins.open(export_path, "wb") as file:
        file.write(exported.stdout)
    expected = channels_of_records(records_of(SAVED_FILE))
    check(len(expected) > 20 and any(c[3] for c in expected.values()), "the saved file holds too little to test")
    loaded = chirp_load(export_path)
    check(loaded == expected, f"CHIRP loaded {loaded}, the file holds {expected}")

    # 2. A CSV saved by CHIRP's own driver (its 18-column header) imports.
    radio = generic_csv.CSVRadio(None)
    radio.erase_memory(0)  # a new CSV radio starts with one channel of its own

    def add(number, hertz, mode, name="", duplex="", offset=0, skip="", tmode="", comment=""):
        memory = chirp_common.Memory(number)
        memory.freq, memory.mode, memory.name, memory.duplex = hertz, mode, name, duplex
        memory.offset, memory.skip, memory.tmode, memory.comment = offset, skip, tmode, comment
        radio.set_memory(memory)

    add(0, 3_573_000, "USB", name="FT8 80", comment="digital, evenings")
    add(7, 7_030_000, "CW", skip="S")
    add(44, 29_600_000, "FM", name="Calling", tmode="Tone")
    add(45, 29_300_000, "NFM")  # the radio's only FM is narrow
    add(60, 153_000, "AM", name="Longwave")
    add(90, 14_195_000, "USB", duplex="split", offset=14_225_000)
    add(96, 29_620_000, "FM", duplex="-", offset=100_000, skip="S")
    add(99, 21_074_010, "RTTY")
    chirp_path = os.path.join(work, "chirp.csv")
    radio.save(chirp_path)
    with builtins.open(chirp_path, "rb") as file:
        header = file.readline()
    check(header == b",".join(name.encode() for name in chirp_common.Memory.CSV_FORMAT) + b"\r\n",
          f"CHIRP wrote the header {header!r}")

    memory_path = os.path.join(work, "RXM440.MEM")
    # What the radio's memory cannot hold is named, one line a channel; CHIRP
    # gives every channel its default 5 kHz tuning step.
    strict = ts440mem("import", "--strict", chirp_path, "-o", memory_path)
    check(strict.returncode == 1, f"import --strict exited {strict.returncode}: {strict.stderr!r}")
    check(not os.path.exists(memory_path), "import --strict wrote the memory file")
    imported = ts440mem("import", chirp_path, "-o", memory_path)
    check(imported.returncode == 0, f"import exited {imported.returncode}: {imported.stderr!r}")
    # Each kind once, with its rows: CHIRP gives every row its 5 kHz step.
    said = "".join(f"{chirp_path}: {line}\n" for line in [
        "name not kept (the radio's memory has no name): rows 2, 4, 6",
        "tuning step 5.00 kHz not kept (the radio's memory has no tuning step): rows 2-9",
        "tone not kept (the radio's memory has no tone): row 4",
        "offset kept as a split (the radio's memory has no offset): row 8",
    ])
    empties = ("ts440mem: 92 channels left empty, which a load clears in the radio: 01-06, 08-43, 46-59, 61-89, "
               "91-95, 97-98 (--into FILE keeps a memory file's other channels)\n")
    check(imported.stderr.decode() == said + empties, f"import wrote to stderr: {imported.stderr!r}")
    check(strict.stderr.decode().startswith(said), f"import --strict wrote to stderr: {strict.stderr!r}")
    wanted = {
        0: (3_573_000, "USB", "", None),
        7: (7_030_000, "CW", "S", None),
        44: (29_600_000, "FM", "", None),
        45: (29_300_000, "FM", "", None),
        60: (153_000, "AM", "", None),
        90: (14_195_000, "USB", "", 14_225_000),
        96: (29_620_000, "FM", "S", 29_520_000),
        99: (21_074_010, "RTTY", "", None),
    }
    records = records_of(memory_path)
    for number in range(100):
        hertz, mode, skip, transmit = wanted.get(number, (0, None, "", None))
        digit = MODE_DIGITS[mode] if mode else "0"
        check(records[number] == record(0, number, hertz, digit, skip), f"record {number + 1}: {records[number]!r}")
        if number >= 90:
            text = records[100 + number - 90]
            tx_digit = digit if transmit else "0"
            check(text == record(1, number, transmit or 0, tx_digit, skip), f"record {number + 11}: {text!r}")

    # ... and what it imported goes back into CHIRP as the same channels.
    again = ts440mem("export", memory_path)
    again_path = os.path.join(work, "again.csv")
    with builtins.open(again_path, "wb") as file:
        file.write(again.stdout)
    check(chirp_load(again_path) == wanted, f"CHIRP loaded {chirp_load(again_path)} back")

    # 3. Rows the radio cannot hold, as CHIRP writes them: a 2 m channel, a
    # location beyond 99, a mode the radio lacks. All or nothing without
    # --skip-bad; with it they are named and left out, and --into changes
    # only the channels the CSV names.
    radio = generic_csv.CSVRadio(None)
    radio.erase_memory(0)
    add(3, 7_074_000, "USB")
    add(4, 146_520_000, "FM", name="2m calling")
    add(120, 14_074_000, "USB")
    add(5, 29_000_000, "WFM")
    wide_path = os.path.join(work, "wide.csv")
    radio.save(wide_path)
    into_path = os.path.join(work, "into.MEM")
    with builtins.open(memory_path, "rb") as source, builtins.open(into_path, "wb") as target:
        target.write(source.read())
    refused = ts440mem("import", wide_path, "--into", into_path)
    check(refused.returncode == 1, f"import of unholdable rows exited {refused.returncode}: {refused.stderr!r}")
    check(refused.stderr.decode().endswith(
        "ts440mem: nothing written (--skip-bad leaves out the rows the radio cannot hold)\n"),
        f"import of unholdable rows said {refused.stderr!r}")
    skipped = ts440mem("import", wide_path, "--into", into_path, "--skip-bad")
    check(skipped.returncode == 0, f"import --skip-bad exited {skipped.returncode}: {skipped.stderr!r}")
    for line in [
            f"{wide_path}: a frequency outside what the radio tunes (100 kHz to 30 MHz): row 3",
            f"{wide_path}: a location outside 0-99: row 5",
            f"{wide_path}: a mode the radio lacks (it has LSB, USB, CW, FM, AM or RTTY): row 4"]:
        check(line in skipped.stderr.decode().splitlines(), f"import --skip-bad did not say {line!r}: {skipped.stderr!r}")
    before, after = records_of(memory_path), records_of(into_path)
    changed = [n for n in range(110) if before[n] != after[n]]
    check(changed == [3], f"--into changed records {changed}, not only channel 03's")
    check(after[3] == record(0, 3, 7_074_000, "2", ""), f"channel 03 imported as {after[3]!r}")
    diff = ts440mem("diff", memory_path, into_path)
    check(diff.returncode == 0 and diff.stdout.decode() ==
          "03  new      7.074000 USB\n1 channel changes: 0 changed, 0 cleared, 1 new\n",
          f"diff said {diff.stdout!r} {diff.stderr!r}")

if failures:
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1)
print("CHIRP's generic CSV driver and ts440mem: ok")

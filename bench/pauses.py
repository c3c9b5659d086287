# SPDX-License-Identifier: GPL-3.0-or-later
"""The program's pauses for the Python benchmarks, read from the one header that names them.

src/radio/timing.h writes each pause as a count of pause steps ("pollPause = 150 * pauseStep");
reading it here keeps the benchmarks' figures from drifting away from the program's.
"""

import pathlib
import re

HEADER = pathlib.Path(__file__).resolve().parent.parent / "src" / "radio" / "timing.h"


def pause_ms(name):
    """The named pause of src/radio/timing.h in milliseconds, e.g. pause_ms("pollPause") -> 300."""
    text = HEADER.read_text()
    step = re.search(r"\bpauseStep\{(\d+)\}", text)
    steps = re.search(r"\b" + re.escape(name) + r" = (\d+) \* pauseStep;", text)
    if not step or not steps:
        raise RuntimeError(f"{name} not found in {HEADER}")
    return int(steps.group(1)) * int(step.group(1))

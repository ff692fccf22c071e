#!/usr/bin/env python3
"""One row of a speed table: ours against a peer on the same input, in alternated rounds.

Usage: compare.py [--unpinned] ROUNDS LABEL INPUT OURS PEER. Both commands read INPUT on stdin and write to
/dev/null; a run is timed by its user+sys CPU from wait4, which other load on a shared machine
moves less than wall clock, and by its wall clock (perf_counter). Peak RSS is not taken here:
a child's ru_maxrss keeps the size of the interpreter it was forked from (14 MiB); the scripts
take it with /usr/bin/time, whose own process is small. The commands run without a shell (split as a shell would split
them): a shell in between adds a fork and its own start-up to both sides, some 2.5 ms a run,
which hides the difference on short inputs. Both commands run on one CPU, the one this script
starts on: left to the scheduler, a run that starts on a busy core or moves mid-way comes out
slower for no fault of its own (the same command against itself gave ratios down to 0.67
unpinned, 0.79 pinned). The script pins itself, so a command starts where its parent ran: pinned
from the child instead, each run first moved to a core whose caches held nothing of it, which cost
a 1 MiB decode 1 to 3 ms. Prints the CPU medians, and the median and min of peer / ours in CPU
and in wall time (compare.py --header prints the column names).
"""
import os
import shlex
import statistics
import subprocess
import sys
import time


def pin_to_this_cpu():
    """Keeps this process, and so the commands it starts, on the CPU it runs on now."""
    try:
        with open("/proc/self/stat") as f:
            cpu = int(f.read().rsplit(")", 1)[1].split()[36])
    except (OSError, IndexError, ValueError):
        cpu = max(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})


def run(cmd, path):
    """(CPU s, wall s, peak RSS KiB) of one run; a run that fails ends the benchmark (exit status
    2 is compress's "no gain", a success)."""
    with open(path, "rb") as f, open(os.devnull, "wb") as o:
        t = time.perf_counter()
        p = subprocess.Popen(shlex.split(cmd), stdin=f, stdout=o)
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 2) or (code == 2 and not cmd.startswith("compress")):
        sys.exit("failed (exit %d): %s" % (code, cmd))
    return ru.ru_utime + ru.ru_stime, wall


HEADER = "%-34s %8s %8s %6s %6s %6s %6s" % ("row", "ours s", "peer s", "cpu", "min", "wall", "min")


def main():
    if sys.argv[1:] == ["--header"]:
        print(HEADER)
        return
    args = sys.argv[1:]
    # A pipeline's two ends must run at once: pinned to one CPU they could only take turns.
    pinned = args[0] != "--unpinned"
    if not pinned:
        args = args[1:]
    rounds, label, path, ours, peer = int(args[0]), *args[1:5]
    if pinned:
        pin_to_this_cpu()
    run(ours, path)
    run(peer, path)
    a, b = [], []
    for _ in range(rounds):
        a.append(run(ours, path))
        b.append(run(peer, path))
    cpu = [y[0] / x[0] if x[0] else 1.0 for x, y in zip(a, b)]
    wall = [y[1] / x[1] for x, y in zip(a, b)]
    print("%-34s %8.4f %8.4f %6.2f %6.2f %6.2f %6.2f" % (
        label, statistics.median(x[0] for x in a), statistics.median(y[0] for y in b),
        statistics.median(cpu), min(cpu), statistics.median(wall), min(wall)))


if __name__ == "__main__":
    main()

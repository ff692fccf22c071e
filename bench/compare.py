#!/usr/bin/env python3
"""One row of a speed table: ours against a peer on the same input, in alternated rounds.

Usage: compare.py ROUNDS LABEL INPUT OURS PEER. Both commands read INPUT on stdin and write to
/dev/null; the time of a run is its user+sys CPU from wait4, so other load on a shared machine
moves it less than wall clock. The commands run without a shell (split as a shell would split
them): a shell in between adds a fork and its own start-up to both sides, some 2.5 ms a run,
which hides the difference on short inputs. Both commands run on one CPU, the one this script
starts on: left to the scheduler, a run that starts on a busy core or moves mid-way comes out
slower for no fault of its own (the same command against itself gave ratios down to 0.67
unpinned, 0.79 pinned). The script pins itself, so a command starts where its parent ran: pinned
from the child instead, each run first moved to a core whose caches held nothing of it, which cost
a 1 MiB decode 1 to 3 ms. Prints the medians and the min and median of peer / ours.
"""
import os
import shlex
import statistics
import subprocess
import sys


def pin_to_this_cpu():
    """Keeps this process, and so the commands it starts, on the CPU it runs on now."""
    try:
        with open("/proc/self/stat") as f:
            cpu = int(f.read().rsplit(")", 1)[1].split()[36])
    except (OSError, IndexError, ValueError):
        cpu = max(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})


def run(cmd, path):
    with open(path, "rb") as f, open(os.devnull, "wb") as o:
        p = subprocess.Popen(shlex.split(cmd), stdin=f, stdout=o)
        _, status, ru = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) not in (0, 2):  # compress exits 2 on "no gain"
        sys.exit("failed: " + cmd)
    return ru.ru_utime + ru.ru_stime


def main():
    rounds, label, path, ours, peer = int(sys.argv[1]), *sys.argv[2:6]
    pin_to_this_cpu()
    run(ours, path)
    run(peer, path)
    a, b = [], []
    for _ in range(rounds):
        a.append(run(ours, path))
        b.append(run(peer, path))
    r = [y / x for x, y in zip(a, b)]
    print("%-34s %8.3f %8.3f %7.2f %7.2f" % (label, statistics.median(a), statistics.median(b),
                                            min(r), statistics.median(r)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times two commands in turn (A B A B ...), each a whole process, and prints one line:
median wall ms of A, of B, the median of the pairwise ratios B/A, and the median peak
resident memory (KiB) of A and of B, from the kernel's accounting of each finished child.

Usage: pairs.py RUNS A-ARGS... -- B-ARGS...
One warm-up pair is run first and not counted. Output files are left in place between runs,
for both commands alike.
"""
import os
import statistics
import sys
import time


def run(argv):
    devnull = os.open(os.devnull, os.O_WRONLY)
    t0 = time.perf_counter_ns()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                            (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status, usage = os.wait4(pid, 0)
    t1 = time.perf_counter_ns()
    os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(argv))
    return (t1 - t0) / 1e6, usage.ru_maxrss


def main():
    runs = int(sys.argv[1])
    rest = sys.argv[2:]
    cut = rest.index("--")
    a, b = rest[:cut], rest[cut + 1:]
    run(a)
    run(b)
    ta, tb, ma, mb, ratio = [], [], [], [], []
    for _ in range(runs):
        wa, ra = run(a)
        wb, rb = run(b)
        ta.append(wa)
        tb.append(wb)
        ma.append(ra)
        mb.append(rb)
        ratio.append(wb / wa)
    med = statistics.median
    print(f"{med(ta):.2f} {med(tb):.2f} {med(ratio):.3f} {med(ma):.0f} {med(mb):.0f}")


main()

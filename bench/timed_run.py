# SPDX-License-Identifier: MIT
"""Runs a program pinned to one processor, its standard output thrown away,
and prints "wall user system peak_kbytes": the times in seconds, from the
system's own accounting of the process (wait4), to the microsecond, and its
peak resident memory. Fails, naming the program and its status, when the
program does not exit with status 0. The peak is the process's from its
fork, which Linux counts across the exec: no less than this script's own
resident memory, about 10 MB, so a smaller peak reads as that.

  timed_run.py CPU PROGRAM [ARGUMENT ...]
"""
import os
import sys
import time

cpu, argv = int(sys.argv[1]), sys.argv[2:]
null = os.open(os.devnull, os.O_WRONLY)
start = time.perf_counter()
pid = os.fork()
if pid == 0:
    os.sched_setaffinity(0, {cpu})
    os.dup2(null, 1)
    try:
        os.execv(argv[0], argv)
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
wall = time.perf_counter() - start
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    sys.exit(f"timed_run.py: {argv[0]} failed ({status})")
print(f"{wall:.6f} {usage.ru_utime:.6f} {usage.ru_stime:.6f} {usage.ru_maxrss}")

#!/usr/bin/env python3
"""Two builds of brisklet-batch on the tiny-file batch, alternating run by run.

    python3 bench/compare_batches.py OLD/brisklet-batch NEW/brisklet-batch

Starts nginx on 127.0.0.1 (as bench/throughput.py does), serves 10,000 files of 16 bytes
(BENCH_SCALE, its largest number), and runs each build over the list with --no-save and saving as it
goes, ROUNDS times after a warm-up (default 12), the builds' order turned round each round. Prints
the median and the smallest wall time and CPU time (user + system) of each. On a shared machine
one build running right after the other is the only comparison worth making; the CPU times move
less than the wall times when other jobs share the processors.
"""

import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import throughput  # noqa: E402


def main():
    builds = [os.path.abspath(b) for b in sys.argv[1:]]
    if len(builds) < 2:
        sys.exit(__doc__)
    rounds = throughput.env_int("ROUNDS", 12)
    count = max(throughput.SCALE or [10000])
    shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    work = tempfile.mkdtemp(prefix="brisklet-compare-", dir=shm)
    try:
        www = os.path.join(work, "www")
        tiny = os.path.join(www, "tiny")
        os.makedirs(tiny)
        for i in range(count):
            with open(os.path.join(tiny, f"t{i:05d}"), "wb") as f:
                f.write(b"0123456789abcdef")
        http = throughput.start_nginx(work, www)
        listing = os.path.join(work, "list.txt")
        with open(listing, "w") as f:
            f.write("".join(f"{http}/tiny/t{i:05d}\n" for i in range(count)))
        cwd, dest = os.path.join(work, "cwd"), os.path.join(work, "dest")
        os.makedirs(cwd)
        samples = {}
        for r in range(rounds + 1):
            for build in builds if r % 2 == 0 else builds[::-1]:
                for kind in ("no-save", "save"):
                    shutil.rmtree(dest, ignore_errors=True)
                    os.makedirs(dest)
                    for name in ("Brisklet.ini", "Brisklet.ini.lock"):
                        if os.path.exists(os.path.join(cwd, name)):
                            os.remove(os.path.join(cwd, name))
                    argv = [build, "--add", listing, "--dest", dest, "--existing", "replace", "--quiet"]
                    if kind == "no-save":
                        argv.append("--no-save")
                    before = resource.getrusage(resource.RUSAGE_CHILDREN)
                    started = time.perf_counter()
                    done = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                          timeout=throughput.RUN_TIMEOUT)
                    wall = time.perf_counter() - started
                    after = resource.getrusage(resource.RUSAGE_CHILDREN)
                    if done.returncode != 0 or len(os.listdir(dest)) != count:
                        sys.exit(f"compare: {build} failed (exit {done.returncode}):\n"
                                 f"{done.stderr.decode(errors='replace')[-2000:]}")
                    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
                    if r > 0:
                        samples.setdefault((build, kind), []).append((wall, cpu))
        for build in builds:
            for kind in ("no-save", "save"):
                walls = [s[0] for s in samples[(build, kind)]]
                cpus = [s[1] for s in samples[(build, kind)]]
                print(f"{kind:8s} wall {statistics.median(walls):6.3f} s (least {min(walls):6.3f})"
                      f"  CPU {statistics.median(cpus):6.3f} s (least {min(cpus):6.3f})  {build}")
    finally:
        throughput.stop_servers()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

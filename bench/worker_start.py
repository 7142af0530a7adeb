#!/usr/bin/env python3
"""What starting workers anew costs against forking them: the 1,000-test
suite (trivial bodies) and the GoogleTest example's own main, each run with
RUNNER_WORKER_START=fork and =anew at one, two and every processor's worth
of workers. Round-robin, medians of wall and CPU time (the program and its
children).

    bench/worker_start.py [BUILD_DIR] [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import time


def timed(command, environment):
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
    _, status, usage = os.wait4(process.pid, 0)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    program = os.path.join(args.build, "thousand_tests_runner")
    cores = os.cpu_count() or 2
    variants = [(w, way) for w in sorted({1, 2, cores}) for way in ("fork", "anew")]
    results = {v: ([], []) for v in variants}
    for _ in range(args.runs):
        for w, way in variants:
            environment = dict(os.environ, RUNNER_TEST_THREADS=str(w), RUNNER_WORKER_START=way,
                               BENCH_WORK_US="0")
            wall, cpu = timed([program], environment)
            results[(w, way)][0].append(wall)
            results[(w, way)][1].append(cpu)
    for w, way in variants:
        walls, cpus = results[(w, way)]
        print(f"W={w:<3} {way:5} wall {statistics.median(walls) * 1000:8.2f} ms   cpu {statistics.median(cpus) * 1000:8.2f} ms")


if __name__ == "__main__":
    main()

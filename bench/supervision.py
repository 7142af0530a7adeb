#!/usr/bin/env python3
"""The cost of the supervising process: 1,000 cases that do nothing, run by
build/trivial_cases with its cases in a worker process (the default) and in
the runner's own process (--force-run-in-process), at one and two workers,
with the report going to /dev/null and to a pipe that `cat` reads.

    bench/supervision.py [BUILD_DIR] [--runs N] [--baseline PROGRAM]

--baseline adds another trivial_cases (built from an earlier version, say)
run in its own way. The variants are run in turn, round after round, and
medians are printed: this machine's speed drifts between rounds more than
the differences being measured.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--baseline")
    args = parser.parse_args()
    program = os.path.join(args.build, "trivial_cases")
    if not os.access(program, os.X_OK):
        sys.exit(f"no {program}: build the project first")

    variants = []
    for workers in ("1", "2"):
        if args.baseline:
            variants.append((f"baseline, W={workers}", [args.baseline, "--test-threads", workers]))
        variants.append((f"supervised, W={workers}", [program, "--test-threads", workers]))
        variants.append((f"in process, W={workers}",
                         [program, "--test-threads", workers, "-Zunstable-options", "--force-run-in-process"]))
    environment = dict(os.environ, RUNNER_BOOTSTRAP="1", BENCH_CASES="1000")

    for sink in ("/dev/null", "pipe"):
        times = {name: [] for name, _ in variants}
        for _ in range(args.runs):
            for name, command in variants:
                start = time.perf_counter()
                if sink == "pipe":
                    reader = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
                    subprocess.run(command, stdout=reader.stdin, stderr=subprocess.DEVNULL, env=environment)
                    reader.stdin.close()
                    reader.wait()
                else:
                    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
                times[name].append(time.perf_counter() - start)
        print(f"report to {sink} (medians of {args.runs} runs):")
        for name, _ in variants:
            print(f"  {name:20} {statistics.median(times[name]) * 1000:7.1f} ms")


if __name__ == "__main__":
    main()

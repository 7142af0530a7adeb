#!/usr/bin/env python3
"""The 1,000-test suite (bench/thousand_work.hpp: the same names and bodies
on every framework): on GoogleTest, on Catch2 where it is installed (Debian's
catch2), and on the runner's GoogleTest front-end at --test-threads 2 in
worker processes (its default) and on threads, with trivial bodies, 33 us and
330 us of CPU each. Then one long test (0.3 s) last among 999 short ones
(0.3 ms), in worker processes with and without longest-first
(RUNNER_TIMINGS).

    bench/thousand_tests.py [BUILD_DIR] [--runs N]

The variants run in turn, round after round (this machine's speed drifts
between rounds more than the differences measured); medians of wall time
and of CPU time (user + system, the program and its children).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command, environment):
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed")
    return wall, usage.ru_utime + usage.ru_stime


def measure(variants, runs):
    times = {name: ([], []) for name, _, _ in variants}
    for _ in range(runs):
        for name, command, environment in variants:
            wall, cpu = timed(command, environment)
            times[name][0].append(wall)
            times[name][1].append(cpu)
    return {name: (statistics.median(w), statistics.median(c)) for name, (w, c) in times.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--runs", type=int, default=11)
    args = parser.parse_args()
    gtest = os.path.join(args.build, "thousand_tests_gtest")
    runner = os.path.join(args.build, "thousand_tests_runner")
    catch2 = os.path.join(args.build, "thousand_tests_catch2")
    for program in (gtest, runner):
        if not os.access(program, os.X_OK):
            sys.exit(f"no {program}: build the project first")
    if not os.access(catch2, os.X_OK):
        print("(no Catch2 build: install Debian's catch2 and configure again to compare with it)")
        catch2 = None
    base = {k: v for k, v in os.environ.items() if not k.startswith(("RUNNER_", "GTEST_"))}

    print(f"1,000 tests, medians of {args.runs} rounds: wall / CPU seconds, and wall against GoogleTest")
    for work in ("0", "33", "330"):
        environment = dict(base, BENCH_WORK_US=work)
        variants = [("GoogleTest", [gtest], environment)]
        if catch2:
            variants.append(("Catch2", [catch2], environment))
        variants += [
            ("processes, W=2", [runner, "--test-threads", "2"], environment),
            ("threads, W=2", [runner, "--test-threads", "2"], dict(environment, RUNNER_ISOLATION="thread")),
            ("processes, W=1", [runner, "--test-threads", "1"], dict(environment, RUNNER_ISOLATION="process")),
        ]
        results = measure(variants, args.runs)
        reference = results["GoogleTest"][0]
        print(f"  {work} us each:")
        for name, (wall, cpu) in results.items():
            print(f"    {name:16} {wall:6.3f} / {cpu:6.3f}   {wall / reference:5.2f}x")

    with tempfile.TemporaryDirectory() as directory:
        timings = os.path.join(directory, "timings")
        skewed = dict(base, BENCH_WORK_US="300", BENCH_LAST_US="300000", RUNNER_ISOLATION="process")
        timed([runner, "--test-threads", "2"], dict(skewed, RUNNER_TIMINGS=timings))
        variants = [
            ("in name order", [runner, "--test-threads", "2"], skewed),
            ("longest first", [runner, "--test-threads", "2"], dict(skewed, RUNNER_TIMINGS=timings)),
        ]
        results = measure(variants, args.runs)
        print("  one 0.3 s test last among 999 of 0.3 ms, worker processes, W=2:")
        for name, (wall, cpu) in results.items():
            print(f"    {name:16} {wall:6.3f} / {cpu:6.3f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Registration and start-up of 8,000 TEST_P instances on GoogleTest and on
the front-end: listing them, and running one filtered test. Round-robin,
medians of ROUNDS runs each.

    bench/registration.py BUILD_DIR [ROUNDS]
"""
import os
import statistics
import subprocess
import sys
import time

build = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 21
programs = {"GoogleTest": os.path.join(build, "many_instances_gtest"),
            "front-end": os.path.join(build, "many_instances_runner")}
tasks = {"list": ["--gtest_list_tests"], "one filtered test": ["--gtest_filter=Range/Instances.First/17"]}
times = {(p, t): [] for p in programs for t in tasks}
for _ in range(rounds):
    for task, args in tasks.items():
        for name, program in programs.items():
            start = time.perf_counter()
            subprocess.run([program] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            times[(name, task)].append(time.perf_counter() - start)
for task in tasks:
    reference = statistics.median(times[("GoogleTest", task)])
    mine = statistics.median(times[("front-end", task)])
    print(f"{task:18} GoogleTest {reference * 1000:7.2f} ms   front-end {mine * 1000:7.2f} ms   ratio {mine / reference:.2f}")

#!/usr/bin/env python3
"""The GoogleTest front-end against GoogleTest, on this project's own test
programs (each built both ways: build/tests/NAME and NAME_on_runner):

  - compile time: CPU seconds (user + sys) to compile each source of a
    program with its GoogleTest flags and with its front-end flags, taken
    from compile_commands.json;
  - binary size: the programs as built, and stripped;
  - run time: wall and CPU seconds of the whole program under GoogleTest,
    and on the runner at --test-threads 1 (the default) and 2.

    bench/gtest_frontend.py [BUILD_DIR] [--runs N] [--programs A,B,...]

Variants run in turn, round after round; medians are printed.
"""

import argparse
import json
import os
import resource
import shlex
import statistics
import subprocess
import sys
import time

DEFAULT_PROGRAMS = "grammar_tests,declare_tests,runner_tests,runner_run_tests,capture_tests"


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, cwd=None, env=None):
    cpu_before = cpu_of_children()
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, cpu_of_children() - cpu_before


def compile_commands(build, target):
    """The compile commands of TARGET's objects, from compile_commands.json."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    marker = f"CMakeFiles/{target}.dir/"
    found = []
    for entry in entries:
        command = entry.get("command") or " ".join(entry["arguments"])
        if marker in command:
            words = shlex.split(command)
            # Compile to nowhere: the measurement, not the object, matters.
            out = words.index("-o")
            words[out + 1] = "/dev/null"
            found.append((entry["directory"], words))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--programs", default=DEFAULT_PROGRAMS)
    args = parser.parse_args()
    programs = args.programs.split(",")
    tests = os.path.join(args.build, "tests")
    for name in programs:
        for program in (name, name + "_on_runner"):
            if not os.access(os.path.join(tests, program), os.X_OK):
                sys.exit(f"no {tests}/{program}: build the project (default preset) first")

    print("compile time, CPU seconds (median of %d):" % args.runs)
    total = {"GoogleTest": 0.0, "front-end": 0.0}
    for name in programs:
        variants = {"GoogleTest": compile_commands(args.build, name),
                    "front-end": compile_commands(args.build, name + "_on_runner")}
        seconds = {variant: [] for variant in variants}
        for _ in range(args.runs):
            for variant, commands in variants.items():
                seconds[variant].append(sum(timed(words, cwd=directory)[1] for directory, words in commands))
        medians = {variant: statistics.median(values) for variant, values in seconds.items()}
        for variant, value in medians.items():
            total[variant] += value
        print(f"  {name:18} GoogleTest {medians['GoogleTest']:6.2f}  front-end {medians['front-end']:6.2f}"
              f"  ({medians['front-end'] / medians['GoogleTest']:.2f}x)")
    print(f"  {'all':18} GoogleTest {total['GoogleTest']:6.2f}  front-end {total['front-end']:6.2f}"
          f"  ({total['front-end'] / total['GoogleTest']:.2f}x)")

    print("binary size, bytes (as built / stripped):")
    for name in programs:
        sizes = []
        for program in (name, name + "_on_runner"):
            path = os.path.join(tests, program)
            stripped = path + ".stripped"
            subprocess.run(["strip", "-o", stripped, path], check=True)
            sizes.append((os.path.getsize(path), os.path.getsize(stripped)))
            os.remove(stripped)
        print(f"  {name:18} GoogleTest {sizes[0][0]:>9} / {sizes[0][1]:>9}   front-end {sizes[1][0]:>9} / {sizes[1][1]:>9}")

    print("run time, wall / CPU seconds (median of %d):" % args.runs)
    environment = dict(os.environ, RUNNER_BOOTSTRAP="1")
    environment.pop("RUNNER_TEST_THREADS", None)
    for name in programs:
        variants = {
            "GoogleTest": [os.path.join(tests, name)],
            "W=1 (default)": [os.path.join(tests, name + "_on_runner")],
            "W=2": [os.path.join(tests, name + "_on_runner"), "--test-threads", "2"],
        }
        walls = {variant: [] for variant in variants}
        cpus = {variant: [] for variant in variants}
        for _ in range(args.runs):
            for variant, command in variants.items():
                wall, cpu = timed(command, env=environment)
                walls[variant].append(wall)
                cpus[variant].append(cpu)
        line = "  ".join(f"{variant} {statistics.median(walls[variant]):6.3f} / {statistics.median(cpus[variant]):6.3f}"
                         for variant in variants)
        print(f"  {name:18} {line}")


if __name__ == "__main__":
    main()

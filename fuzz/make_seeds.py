#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: the argument vectors of the 33
parse cases, the runner's options and settings, and the fixture's case names
and outputs. Run from the project root; the fuzzers grow the corpora from
these (merge what they find back with -merge=1)."""
import hashlib
import pathlib
import re

root = pathlib.Path(__file__).resolve().parent
source = (root.parent / "tests" / "cli_parse.cpp").read_text()


def write(target, data):
    folder = root / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed-" + hashlib.sha1(data).hexdigest()[:16])).write_bytes(data)


def words(*items):
    return b"\0".join(item.encode() if isinstance(item, str) else item for item in items)


vectors = []
for match in re.finditer(r'\{"trelk"((?:, "[^"]*")*)\}', source):
    vectors.append(re.findall(r'"([^"]*)"', match.group(1)))
for vector in vectors:
    write("fuzz_trelk_parse", words(*vector))
for extra in (["live", "pulse-wait", "-5"], ["help", "live"], ["--help"], [], ["sned"], ["-"], ["send", b"t\xff", "f"],
              ["list", "x\nerror: forged"], ["\x1b[31mred"], ["live", "--", "x"], ["poll", "id", "--pulse-interval=7"]):
    write("fuzz_trelk_parse", words(*extra))

options = [
    ["--list"], ["-q", "stop"], ["--exact", "parse_send"], ["--skip", "live", "--skip", "stop"],
    ["-Z", "unstable-options", "--format", "json", "--fail-fast"], ["-Zunstable-options", "--format=junit"],
    ["--test-threads", "+4"], ["--test-threads", "0"], ["--color", "always"], ["--ignored", "--include-ignored"],
    ["-Z", "unstable-options", "--shuffle-seed", "18446744073709551615"], ["--logfile", "x.log", "--nocapture"],
    ["-h"], ["--report-time", "--ensure-time"], ["-\xc3\xa9"], ["--", "--list"],
    ["\x01RUNNER_BOOTSTRAP=1", "-Z", "unstable-options", "--ensure-time", "\x01RUNNER_TEST_TIME_UNIT=1,18446744073709551615"],
    ["\x01RUNNER_BOOTSTRAP=1", "-Z", "unstable-options", "--shuffle", "\x01RUNNER_TEST_SHUFFLE_SEED=7"],
    ["\x01RUNNER_BOOTSTRAP=1", "-Zunstable-options", "--isolation", "process"],
    ["\x01RUNNER_BOOTSTRAP=1", "-Zunstable-options", "--isolation=threads"], ["--isolation", "process"],
    ["\x01RUNNER_ISOLATION=process", "--test-threads", "3"], ["\x01RUNNER_ISOLATION=fork"],
    ["\x01RUNNER_REPEAT=until-fail"], ["\x01RUNNER_REPEAT=0"], ["\x01RUNNER_REPEAT=18446744073709551616"],
    ["\x01RUNNER_TIMINGS=t.txt", "\x01RUNNER_REPEAT=3"],
    ["\x01RUNNER_TEST_NOCAPTURE=1", "\x01RUNNER_TEST_THREADS=2", "stop"],
    ["\x01RUNNER_BOOTSTRAP=1", "-Zunstable-options", "--report-time", "\x01RUNNER_TEST_TIME_INTEGRATION=500"],
    ["\x01RUNNER_BOOTSTRAP=1", "-Zunstable-options", "--report-time", "\x01RUNNER_REPORT_SLOWEST=1"],
    ["\x01RUNNER_REPORT_SLOWEST=0", "\x01RUNNER_TIMINGS=/dev/null"],
]
for option in options:
    write("fuzz_runner_options", words(*option))

fixture = (root.parent / "tests" / "runner_fixture.cpp").read_text(encoding="utf-8", errors="surrogateescape")
for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', fixture):
    write("fuzz_report_writers", literal.encode("utf-8", errors="surrogateescape").decode("unicode_escape").encode("latin-1", errors="replace"))
for text in [b"esc \"q\" \\ \tx\x1fy\x7fz \xc3\xa9", b"bad \xff\xfe bytes\n", b"a<![CDATA[\nb", b"x]]>y", b"<?xml?>",
             b"line1\nline2\n", b"\n\n", b"a\r\n\rb", b"\x1b[31mred\x1b[0m", b"\xef\xbf\xbe\xef\xbf\xbf", b"\xc2\x85\xc2\x9f",
             b"thread 'fail_message' (1) panicked at tests/runner_fixture.cpp:30:24:\nvalues differ: \"a\" & <b>\nsecond line\n"]:
    write("fuzz_report_writers", text)


def record(ran, start_ms, elapsed_us, parts, properties, suite_properties=(), run_properties=()):
    """A test's record as the front-end's workers write it (test_record.cpp)."""
    def number(value):
        return (value & 0xFFFFFFFFFFFFFFFF).to_bytes(8, "little")

    def text(value):
        return number(len(value)) + value
    out = bytes([1, 1 if ran else 0]) + number(start_ms) + number(elapsed_us) + number(len(parts))
    for kind, file, line, message in parts:
        out += bytes([kind]) + text(file) + number(line) + text(message)
    for listed in (properties, suite_properties, run_properties):
        out += number(len(listed))
        for key, value in listed:
            out += text(key) + text(value)
    return out


for seed in [record(True, 1767225600000, 30000, [], []),
             record(True, 1, 2, [(1, b"a.cpp", 40, b"Expected equality of these values:\n  1\n  2")], [(b"ticket", b"T-7")]),
             record(True, 0, 0, [(2, b"", -1, b"C++ exception with description \"x\" thrown in the test body.")], []),
             record(False, 0, 0, [(3, b"env.cpp", 168, b"the environment skips")], []),
             record(True, 5, 5, [(1, b"x", 1, b"a]]>b\x01"), (3, b"y", 2, b"")], [(b"k", b"<&>"), (b"k2", b"")]),
             record(True, 7, 7, [], [], [(b"dataset", b"small")], [(b"environment", b"staging")]),
             b"", b"\x01", b"\x02\x00", b"\x01\x01" + b"\xff" * 30]:
    write("fuzz_gtest_record", seed)

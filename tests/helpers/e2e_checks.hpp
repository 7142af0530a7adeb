#pragma once
// What the end-to-end tests ask of a run of a fixture program: how it ended,
// whether its JUnit document is whole, its lines; and repeating a run in a
// loop bounded in count and time.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/process.hpp"

namespace testing_support {

// A fixture run under the gate of the unstable options, with none of the
// runner's settings taken from the environment the tests run in.
inline ProcessOptions quiet_environment(std::chrono::milliseconds timeout) {
    ProcessOptions options;
    options.env["RUNNER_BOOTSTRAP"] = "1";
    for (const char* setting : {"RUNNER_TEST_THREADS", "RUNNER_TEST_NOCAPTURE", "RUNNER_BACKTRACE",
                                "RUNNER_TEST_TIMEOUT", "RUNNER_REQUIRE_MATCH", "RUNNER_SKIP_EXIT_CODE", "RUNNER_REPEAT",
                                "RUNNER_TIMINGS"})
        options.env[setting] = std::nullopt;
    options.timeout = timeout;
    return options;
}

// Repeats `run` up to `times` times, fewer once `budget` has passed (the
// sanitizer builds are slower); stops at the first run that fails.
inline void repeat(int times, std::chrono::seconds budget, const std::function<void()>& run) {
    const auto until = std::chrono::steady_clock::now() + budget;
    for (int i = 0; i < times && std::chrono::steady_clock::now() < until && !testing::Test::HasFailure(); ++i) run();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The run ended by itself (no signal, no timeout) with `status`.
inline testing::AssertionResult ended_with(const ProcessResult& r, int status) {
    if (r.timed_out || r.signal != 0 || r.exit_code != status)
        return testing::AssertionFailure() << "exit " << r.exit_code << ", signal " << r.signal
                                           << (r.timed_out ? ", timed out" : "") << "\nstdout: " << r.out
                                           << "\nstderr: " << r.err;
    return testing::AssertionSuccess();
}

// A JUnit document: one line, nothing before or after it, and well-formed
// for xmllint where it is installed (`xmllint` empty: not installed).
inline testing::AssertionResult junit_document(const std::string& out, const std::string& xmllint) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites>";
    const std::string tail = "</testsuites>\n";
    if (out.rfind(head, 0) != 0 || out.size() < head.size() + tail.size() ||
        out.compare(out.size() - tail.size(), tail.size(), tail) != 0 || std::count(out.begin(), out.end(), '\n') != 1)
        return testing::AssertionFailure() << "not one whole document:\n" << out;
    if (xmllint.empty()) return testing::AssertionSuccess();
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("junit_document_" + std::to_string(::getpid()) + ".xml");
    std::ofstream(file) << out;
    const ProcessResult lint = run_process(xmllint, {"--noout", file.string()});
    std::filesystem::remove(file);
    if (lint.exit_code != 0) return testing::AssertionFailure() << lint.err << "\nin:\n" << out;
    return testing::AssertionSuccess();
}

}  // namespace testing_support

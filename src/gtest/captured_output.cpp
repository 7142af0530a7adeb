// testing::internal::CaptureStdout and its kin: a file of the test's own put
// over descriptor 1 or 2 with dup2 (which capture follows for the calling
// test), then read back once the descriptor is restored. While tests run
// beside it in the process, the descriptor they share is left alone, and
// only what the test's own threads print goes to the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/registry.hpp"
#include "runner/front_end.hpp"

namespace caserunner::gtest {
namespace {

// A capture under way: the file, and the descriptor as it was (-1 while
// other tests run beside it: then only the test's own streams go to the
// file, and the descriptor they share is left alone).
struct Captured {
    const TestEntry* test = nullptr;
    int fd = -1;
    int file = -1;
    int saved = -1;
};

std::mutex g_mutex;
std::vector<Captured> g_captured;  // under g_mutex

void flush_streams() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

Captured* find(int fd) {
    const TestEntry* test = current_entry();
    for (Captured& captured : g_captured)
        if (captured.test == test && captured.fd == fd) return &captured;
    return nullptr;
}

void capture(int fd) {
    const std::lock_guard lock(g_mutex);
    if (find(fd) != nullptr) return;  // captured already, as GoogleTest allows once
    std::string name = ::testing::TempDir() + "captured_XXXXXX";
    const int file = ::mkostemp(name.data(), O_CLOEXEC);
    if (file < 0) {
        record(Severity::NonFatal, "unknown file", -1, "cannot make a file to capture descriptor " + std::to_string(fd));
        return;
    }
    ::unlink(name.c_str());
    flush_streams();
    Captured captured{current_entry(), fd, file, -1};
    if (tests_running() > 1 && front_end::redirect_case_stream(fd, file)) {
        g_captured.push_back(captured);
        return;
    }
    captured.saved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::dup2(file, fd);
    g_captured.push_back(captured);
}

std::string captured_text(int fd) {
    const std::lock_guard lock(g_mutex);
    Captured* found = find(fd);
    if (found == nullptr) return {};
    const Captured captured = *found;
    g_captured.erase(g_captured.begin() + (found - g_captured.data()));
    flush_streams();
    if (captured.saved >= 0) {
        ::dup2(captured.saved, fd);
        ::close(captured.saved);
    } else {
        front_end::end_case_stream(fd);
    }
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(captured.file, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    ::close(captured.file);
    return text;
}

}  // namespace
}  // namespace caserunner::gtest

namespace testing::internal {

void CaptureStdout() { ::caserunner::gtest::capture(STDOUT_FILENO); }
void CaptureStderr() { ::caserunner::gtest::capture(STDERR_FILENO); }
std::string GetCapturedStdout() { return ::caserunner::gtest::captured_text(STDOUT_FILENO); }
std::string GetCapturedStderr() { return ::caserunner::gtest::captured_text(STDERR_FILENO); }

}  // namespace testing::internal

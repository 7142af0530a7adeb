// Intercepting what assertions report (<gtest/gtest-spi.h>): the reporters
// of the calling thread and of every thread, and the check of
// EXPECT_FATAL_FAILURE and EXPECT_NONFATAL_FAILURE; and the few helpers of
// <gtest/internal/gtest-port.h> that need a body.
#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "gtest/registry.hpp"

namespace caserunner::gtest {
namespace {

// Null when nothing on this thread intercepts. Being thread-local, it needs no lock.
thread_local ::testing::TestPartResultReporterInterface* t_reporter = nullptr;
// The one for every thread; set and read under its mutex, since a thread
// may report while another test ends its interception.
std::mutex g_all_threads_mutex;
::testing::TestPartResultReporterInterface* g_all_threads = nullptr;

::testing::TestPartResult::Type type_of(Severity severity) {
    // There is no default case, so a compiler that checks switches over enums can point out a
    // severity added later.
    switch (severity) {
        case Severity::Fatal: return ::testing::TestPartResult::kFatalFailure;
        case Severity::NonFatal: return ::testing::TestPartResult::kNonFatalFailure;
        case Severity::Skip: return ::testing::TestPartResult::kSkip;
        case Severity::Success: break;
    }
    return ::testing::TestPartResult::kSuccess;
}

const char* kind_of(::testing::TestPartResult::Type type) {
    switch (type) {
        case ::testing::TestPartResult::kSuccess: return "Success";
        case ::testing::TestPartResult::kNonFatalFailure: return "Non-fatal failure";
        case ::testing::TestPartResult::kFatalFailure: return "Fatal failure";
        case ::testing::TestPartResult::kSkip: return "Skipped";
    }
    return "Unknown result type";
}

}  // namespace

// Offers a result to whoever is intercepting; true means it was taken and false that no reporter
// is installed. The calling thread's reporter comes first, even if one for all threads was
// installed later, and just one of them gets the result.
bool intercepted(Severity severity, const char* file, int line, const std::string& message) {
    if (t_reporter != nullptr) {
        t_reporter->ReportTestPartResult({type_of(severity), file, line, message.c_str()});
        return true;
    }
    // The lock is held during the report itself. The destructor of an all-threads reporter takes
    // the same mutex, so it waits until a report in progress is over, and reports from several
    // threads arrive one at a time. The reporter must not come back here on the same thread, since
    // std::mutex is not recursive.
    const std::lock_guard lock(g_all_threads_mutex);
    if (g_all_threads == nullptr) return false;
    g_all_threads->ReportTestPartResult({type_of(severity), file, line, message.c_str()});
    return true;
}

// Returns an empty string when there is exactly one result, of the given type, whose message
// contains the substring; otherwise the text to show. The order matters: the type and message are
// read from result 0, which exists once the count has been checked.
std::string single_failure_check(const ::testing::TestPartResultArray& results, ::testing::TestPartResult::Type type,
                                 const std::string& substring) {
    const bool fatal = type == ::testing::TestPartResult::kFatalFailure;
    std::string expected = std::string("Expected: 1 ") + (fatal ? "fatal" : "non-fatal") + " failure";
    const auto listed = [&results] {
        std::string text;
        for (int i = 0; i < results.size(); ++i) {
            std::ostringstream one;
            one << results.GetTestPartResult(i);
            if (i > 0) text += '\n';
            text += one.str();
        }
        return text;
    };
    // Two results where a fatal one was wanted give "Expected: 1 fatal failure", then "Actual: 2
    // failures" and both results. With none, the list is left out.
    if (results.size() != 1)
        return expected + "\n  Actual: " + std::to_string(results.size()) + " failures" +
               (results.size() == 0 ? std::string() : "\n" + listed());
    const ::testing::TestPartResult& result = results.GetTestPartResult(0);
    if (result.type() != type) return expected + "\n  Actual:\n" + listed();
    if (std::string(result.message()).find(substring) == std::string::npos)
        return expected + " containing \"" + substring + "\"\n  Actual:\n" + listed();
    return {};
}

}  // namespace caserunner::gtest

namespace testing {

// Gives for example "a.cc:12: Fatal failure:", then the message on the next line. A negative line
// drops just the number and keeps the file name, unlike TestPart::location.
std::ostream& operator<<(std::ostream& out, const TestPartResult& result) {
    const char* file = result.file_name();
    out << (file != nullptr ? file : "unknown file");
    if (file != nullptr && result.line_number() >= 0) out << ':' << result.line_number();
    return out << ": " << caserunner::gtest::kind_of(result.type()) << ":\n" << result.message() << '\n';
}

const TestPartResult& TestPartResultArray::GetTestPartResult(int index) const {
    // Checked while still signed: cast first, -1 would become a huge index.
    if (index < 0 || index >= size()) {
        std::cerr << "TestPartResultArray::GetTestPartResult: index " << index << " is out of range (size "
                  << size() << ")\n";
        std::abort();
    }
    return results_[static_cast<std::size_t>(index)];
}

ScopedFakeTestPartResultReporter::ScopedFakeTestPartResultReporter(TestPartResultArray* result)
    : ScopedFakeTestPartResultReporter(INTERCEPT_ONLY_CURRENT_THREAD, result) {}

// Remembers the reporter it replaces, so interceptions nest like a stack: with B made inside A,
// B's end brings A back. They must end in reverse order, or a pointer to a destroyed reporter
// would be put back.
ScopedFakeTestPartResultReporter::ScopedFakeTestPartResultReporter(InterceptMode mode, TestPartResultArray* result)
    : mode_(mode), result_(result) {
    if (mode_ == INTERCEPT_ALL_THREADS) {
        const std::lock_guard lock(caserunner::gtest::g_all_threads_mutex);
        previous_ = caserunner::gtest::g_all_threads;
        caserunner::gtest::g_all_threads = this;
    } else {
        previous_ = caserunner::gtest::t_reporter;
        caserunner::gtest::t_reporter = this;
    }
}

ScopedFakeTestPartResultReporter::~ScopedFakeTestPartResultReporter() {
    if (mode_ == INTERCEPT_ALL_THREADS) {
        const std::lock_guard lock(caserunner::gtest::g_all_threads_mutex);
        caserunner::gtest::g_all_threads = previous_;
    } else {
        // This restores the variable of the thread that runs the destructor, so a current-thread
        // reporter must end on the thread that made it.
        caserunner::gtest::t_reporter = previous_;
    }
}

void ScopedFakeTestPartResultReporter::ReportTestPartResult(const TestPartResult& result) {
    // With no array the result is dropped, but intercepted still counts it as taken.
    if (result_ != nullptr) result_->Append(result);
}

namespace internal {

bool AlwaysTrue() {
    // Never false, and never known to be by the compiler.
    static volatile bool value = true;
    return value;
}

// Writes the prefix at once; the message is expected on std::cerr after it, before the object is
// destroyed. severity must not be null, as a std::string is built from it.
LogLine::LogLine(const char* severity, const char* file, int line) : fatal_(std::string(severity) == "FATAL") {
    const std::string name = severity;
    const char* label = name == "INFO"      ? "[  INFO ]"
                        : name == "WARNING" ? "[WARNING]"
                        : name == "ERROR"   ? "[ ERROR ]"
                                            : "[ FATAL ]";
    std::cerr << '\n' << label << ' ' << file << ':' << line << ":: ";
}

LogLine::~LogLine() {
    std::cerr << std::endl;
    // The abort waits for the destructor so that the message and its line end are written before
    // the process stops.
    if (fatal_) std::abort();
}

}  // namespace internal
}  // namespace testing

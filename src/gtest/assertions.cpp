// What an assertion records, and the texts of the failures of each family.
#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "gtest/registry.hpp"

namespace caserunner::gtest {
namespace {

// One entry of a SCOPED_TRACE. The file pointer is stored as given and the characters are not
// copied, so the string has to outlive the entry, as a string literal does.
struct Trace {
    const char* file;
    int line;
    std::string message;
};
// SCOPED_TRACE's entries are the recording thread's own.
thread_local std::vector<Trace> t_traces;

// The place as a report prints it: "a.cpp" and 12 give "a.cpp:12". A null file or a negative line
// gives "unknown file", which callers without a source position rely on by passing nullptr and -1.
std::string site(const char* file, int line) {
    if (file == nullptr || line < 0) return "unknown file";
    return std::string(file) + ":" + std::to_string(line);
}

}  // namespace

void write_out(const std::string& text) {
    // Through stdout, so the text lands in the test's captured output in
    // order with what the test printed.
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed at once: text left in the stdio buffer would come out after anything written
    // straight to the descriptor, and would be lost if the process ended through _exit.
    std::fflush(stdout);
}

// Passes one result along a chain in which the first taker ends the matter: an interceptor, then
// record_in_phase, then the run of the test on this thread, and last the stray failures. The order
// matters, because an intercepted failure must leave no mark on the test and print nothing.
void record(Severity severity, const char* file, int line, std::string_view text) {
    // The message as GoogleTest keeps it: the text, then the trace.
    std::string message(text);
    // A skip is not a failure, so it carries no trace.
    if (severity != Severity::Skip && !t_traces.empty()) {
        message += "\nGoogle Test trace:";
        // Walked from the back, so the innermost scope is listed first.
        for (auto it = t_traces.rbegin(); it != t_traces.rend(); ++it)
            message += "\n" + site(it->file, it->line) + ": " + it->message;
    }
    // What an interceptor (<gtest/gtest-spi.h>) takes is not the test's.
    if (intercepted(severity, file, line, message)) return;
    // Successes are dropped only here, after the interceptor has had its chance to see them, and
    // they leave neither a test part nor output.
    if (severity == Severity::Success) return;
    std::string shown = site(file, line) + (severity == Severity::Skip ? ": Skipped\n" : ": Failure\n");
    shown += message;
    shown += '\n';
    // Gets both forms: the bare text, and the full report with site and trace. When it returns
    // true the result is dealt with, and nothing below may count or print it again.
    if (record_in_phase(severity, file, line, text, shown)) return;
    TestEntry* entry = current_entry();
    // Stays false in two cases, no entry on this thread and an entry whose run is null; both lead
    // to the stray branch below.
    bool counted = false;
    if (entry != nullptr) {
        // Guards the run's fields, which the Has... queries read under the same mutex. It is
        // released at the end of this block, so the printing further down happens without it.
        const std::lock_guard lock(run_mutex());
        if (TestRun* run = entry->run) {
            counted = true;
            TestPart::Kind kind = TestPart::Kind::NonFatal;
            switch (severity) {
                case Severity::Fatal:
                    run->fatal = true;
                    kind = TestPart::Kind::Fatal;
                    break;
                case Severity::NonFatal: run->nonfatal = true; break;
                case Severity::Skip:
                    // The first skip message wins, so this test has to come before the flag is set
                    // on the next line.
                    if (!run->skipped) run->skip_message = std::string(text);
                    run->skipped = true;
                    kind = TestPart::Kind::Skip;
                    break;
                case Severity::Success: break;
            }
            // Skips are left out, since this list is of failures.
            if (severity != Severity::Skip) run->failure_sites.push_back(site(file, line));
            // The message is moved away here and must not be read afterwards; the printed report
            // already holds its own copy. An unknown place is stored as an empty file name, with
            // the line number as it came.
            run->record.parts.push_back({kind, file != nullptr && line >= 0 ? file : "", line, std::move(message)});
        }
    }
    // A skip outside any run is not noted as a failure; it falls through and is merely printed.
    if (!counted && severity != Severity::Skip) {
        // No test is running on this thread (a static constructor, a thread
        // no test started, a thread that outlived its test): no test
        // answers for it, so the run does.
        shown += "(this failure happened outside any running test)\n";
        std::fwrite(shown.data(), 1, shown.size(), stderr);
        note_stray_failure(site(file, line));
        return;
    }
    write_out(shown);
}

// Assignment binds looser than <<, so everything streamed into the message is already in it when
// this runs.
void Reporter::operator=(const ::testing::Message& message) const {
    const std::string user = message.GetString();
    // A skip reports the streamed text alone; the stored assertion text is left out.
    if (severity_ == Severity::Skip) {
        record(severity_, file_, line_, user);
        return;
    }
    std::string text(text_);
    if (!user.empty()) {
        // The newline goes in only between two non-empty parts: "Failed" and "x" give "Failed\nx",
        // while an empty first part gives just "x".
        if (!text.empty()) text += '\n';
        text += user;
    }
    record(severity_, file_, line_, text);
}

// --- failure texts ---------------------------------------------------------------------
std::string equality_failure(const char* left_text, const char* right_text, const std::string& left,
                             const std::string& right, bool ignoring_case) {
    std::string text = "Expected equality of these values:\n  ";
    text += left_text;
    // The value gets its own line only when it reads differently from the expression. With 5
    // compared to n, where n is 4, the 5 stands alone and n is followed by "Which is: 4".
    if (left != left_text) text += "\n    Which is: " + left;
    text += "\n  ";
    text += right_text;
    if (right != right_text) text += "\n    Which is: " + right;
    if (ignoring_case) text += "\nIgnoring case";
    return text;
}

std::string comparison_failure(const char* left_text, const char* right_text, const char* op, const std::string& left,
                               const std::string& right) {
    // For the operator < with values 3 and 2 this reads "Expected: (a) < (b), actual: 3 vs 2".
    return std::string("Expected: (") + left_text + ") " + op + " (" + right_text + "), actual: " + left + " vs " +
           right;
}

std::string boolean_failure(const ::testing::AssertionResult& result, const char* text, const char* actual,
                            const char* expected) {
    std::string out = std::string("Value of: ") + text + "\n  Actual: " + actual;
    // The result's own message is optional, and without this test an empty one would leave a bare
    // pair of brackets.
    if (result.message()[0] != '\0') out += std::string(" (") + result.message() + ")";
    out += std::string("\nExpected: ") + expected;
    return out;
}

namespace {
// Every float and double fits a long double exactly, so one function serves both. In the stream's
// default notation the precision counts significant digits, not decimals, and trailing zeros are
// dropped.
std::string with_digits(long double value, int digits) {
    std::ostringstream out;
    out.precision(digits);
    out << value;
    return out.str();
}
}  // namespace

// Gives 6 + 2 = 8 significant digits for float; the double version below gives 15 + 2 = 17, which
// is enough to tell any two different doubles apart.
std::string precise_text(float value) { return with_digits(value, std::numeric_limits<float>::digits10 + 2); }
std::string precise_text(double value) { return with_digits(value, std::numeric_limits<double>::digits10 + 2); }

std::string near_failure(const char* a_text, const char* b_text, const char* error_text, double a, double b,
                         double error) {
    const double difference = std::fabs(a - b);
    // A bound below the distance between neighbouring doubles here makes the
    // check one of equality: said so, with the numbers at their usual width.
    const double nearest = std::min(std::fabs(a), std::fabs(b));
    // The gap to the next double above the smaller magnitude. Near 1e16 neighbouring doubles are 2
    // apart, so a bound of 0.5 is below the step and takes the branch that follows. If both values
    // are infinite the step is NaN, the comparison with it is false, and the ordinary text is
    // used.
    const double step = std::nextafter(nearest, std::numeric_limits<double>::infinity()) - nearest;
    if (!std::isnan(a) && !std::isnan(b) && error > 0 && error < step) {
        return std::string("The difference between ") + a_text + " and " + b_text + " is " + shown(difference) +
               ", where\n" + a_text + " evaluates to " + shown(a) + ",\n" + b_text + " evaluates to " + shown(b) +
               ".\nThe abs_error parameter " + error_text + " evaluates to " + shown(error) +
               " which is smaller than the minimum distance between doubles for numbers of this magnitude which is " +
               shown(step) + ", thus making this EXPECT_NEAR check equivalent to EXPECT_EQUAL. Consider using "
               "EXPECT_DOUBLE_EQ instead.";
    }
    const auto wide = [](double value) { return with_digits(value, std::numeric_limits<double>::digits10 + 2); };
    return std::string("The difference between ") + a_text + " and " + b_text + " is " + wide(difference) +
           ", which exceeds " + error_text + ", where\n" + a_text + " evaluates to " + wide(a) + ",\n" + b_text +
           " evaluates to " + wide(b) + ", and\n" + error_text + " evaluates to " + wide(error) + ".";
}

// The two lists run in parallel, the expressions' texts and their values, and must have the same
// length.
std::string predicate_failure(const char* predicate_text, std::initializer_list<const char*> texts,
                              std::initializer_list<std::string> values) {
    std::string out = std::string(predicate_text) + "(";
    bool first = true;
    for (const char* t : texts) {
        if (!first) out += ", ";
        out += t;
        first = false;
    }
    out += ") evaluates to false, where";
    auto value = values.begin();
    // Advances the values without an end check, so a list shorter than the texts would be read
    // past its end.
    for (const char* t : texts) out += std::string("\n") + t + " evaluates to " + *value++;
    return out;
}

// --- C strings ---------------------------------------------------------------------------
namespace {
template <class Char>
bool same_text(const Char* a, const Char* b, bool ignoring_case) {
    // Null equals only null; a null pointer and an empty string differ. It also keeps null away
    // from the library calls below, which do not accept it.
    if (a == nullptr || b == nullptr) return a == b;
    if constexpr (sizeof(Char) == 1) {
        return ignoring_case ? ::strcasecmp(a, b) == 0 : std::strcmp(a, b) == 0;
    } else {
        if (!ignoring_case) return std::wcscmp(a, b) == 0;
        for (;; ++a, ++b) {
            // Compared before the end is tested, so a shorter string stops the loop in time: for
            // "ab" and "abc" the terminator meets 'c' and the result is false. Reaching the next
            // line means both characters match, and a zero there ends both strings.
            if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
            if (*a == 0) return true;
        }
    }
}

template <class Char>
::testing::AssertionResult compare_texts(const char* a_text, const char* b_text, const Char* a, const Char* b,
                                         bool want_equal, bool ignoring_case) {
    // One test serves both directions: two different strings give false, which is success when
    // want_equal is false and failure when it is true.
    if (same_text(a, b, ignoring_case) == want_equal) return ::testing::AssertionSuccess();
    const std::string a_shown = shown(a);
    const std::string b_shown = shown(b);
    if (want_equal) return ::testing::AssertionFailure() << equality_failure(a_text, b_text, a_shown, b_shown, ignoring_case);
    return ::testing::AssertionFailure() << "Expected: (" << a_text << ") != (" << b_text << ")"
                                         << (ignoring_case ? " (ignoring case)" : "") << ", actual: " << a_shown
                                         << " vs " << b_shown;
}
}  // namespace

::testing::AssertionResult compare_c_strings(const char* a_text, const char* b_text, const char* a, const char* b,
                                             bool want_equal, bool ignoring_case) {
    return compare_texts(a_text, b_text, a, b, want_equal, ignoring_case);
}

::testing::AssertionResult compare_c_strings(const char* a_text, const char* b_text, const wchar_t* a, const wchar_t* b,
                                             bool want_equal, bool ignoring_case) {
    return compare_texts(a_text, b_text, a, b, want_equal, ignoring_case);
}

// --- floating point --------------------------------------------------------------------
namespace {
// Maps the floating values onto unsigned integers in the order of the
// values, so that the distance between two is their distance in ULPs.
template <class Bits, class Float>
Bits biased(Float value) {
    // Bits has to be an unsigned type of the same size as Float, since the copy takes sizeof bits
    // bytes from the value.
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    constexpr Bits sign = Bits(1) << (sizeof(Bits) * 8 - 1);
    // Negative values are negated and others get the top bit, which makes the two halves meet at
    // zero. For float, +0.0 (0x00000000) and -0.0 (0x80000000) both become 0x80000000, and the
    // smallest negative value (0x80000001) becomes 0x7fffffff, just below.
    return (bits & sign) != 0 ? ~bits + 1 : bits | sign;
}

template <class Bits, class Float>
bool within_ulps(Float a, Float b) {
    // Needed because a NaN's bits map to an integer like any others, and a NaN would then equal
    // itself.
    if (std::isnan(a) || std::isnan(b)) return false;
    const Bits x = biased<Bits>(a);
    const Bits y = biased<Bits>(b);
    // The smaller is taken from the larger, as the unsigned difference would otherwise wrap. A
    // distance of 4 still counts as equal and 5 does not; infinity lies one step beyond the
    // largest finite value, so those two compare equal.
    return (x >= y ? x - y : y - x) <= 4;
}
}  // namespace

bool almost_equal(float a, float b) { return within_ulps<std::uint32_t>(a, b); }
bool almost_equal(double a, double b) { return within_ulps<std::uint64_t>(a, b); }

#if defined(__cpp_exceptions)
// Rethrows the exception being handled to learn its type, so it may be called only from inside a
// handler: with no exception in flight, the bare throw ends the program. The text starts with a
// space to be appended to a sentence, and is empty for anything not derived from std::exception.
std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& error) {
        return std::string(" ") + readable_type(typeid(error).name()) + " with description \"" + error.what() + "\"";
    } catch (...) {
        return {};
    }
}
#endif

}  // namespace caserunner::gtest

namespace testing {

namespace {
template <class T>
AssertionResult floating_le(const char* a_text, const char* b_text, T a, T b) {
    // Lets a exceed b by up to 4 ULPs. A NaN on either side fails both tests and so is reported as
    // a failure.
    if (a < b || ::caserunner::gtest::almost_equal(a, b)) return AssertionSuccess();
    return AssertionFailure() << "Expected: (" << a_text << ") <= (" << b_text << ")\n  Actual: "
                              << ::caserunner::gtest::shown(a) << " vs " << ::caserunner::gtest::shown(b);
}
}  // namespace

AssertionResult FloatLE(const char* a_text, const char* b_text, float a, float b) {
    return floating_le(a_text, b_text, a, b);
}
AssertionResult DoubleLE(const char* a_text, const char* b_text, double a, double b) {
    return floating_le(a_text, b_text, a, b);
}

void ScopedTrace::push(const char* file, int line, std::string message) {
    ::caserunner::gtest::t_traces.push_back({file, line, std::move(message)});
}

ScopedTrace::~ScopedTrace() {
    // Removes the newest entry of the thread it runs on, whichever that is, so traces must be
    // destroyed on the thread that made them and in reverse order.
    if (!::caserunner::gtest::t_traces.empty()) ::caserunner::gtest::t_traces.pop_back();
}

Test::Test() = default;
Test::~Test() = default;
void Test::SetUp() {}
void Test::TearDown() {}

namespace {
// Answers false where no test is running on the thread, and otherwise reads the run under the
// mutex that record holds while writing it.
template <class Read>
bool read_run(Read&& read) {
    ::caserunner::gtest::TestEntry* entry = ::caserunner::gtest::current_entry();
    if (entry == nullptr) return false;
    const std::lock_guard lock(::caserunner::gtest::run_mutex());
    return entry->run != nullptr && read(*entry->run);
}
}  // namespace

// Reflects what record has stored so far; a failure taken by an interceptor or by record_in_phase
// returns before this flag is set there.
bool Test::HasFatalFailure() {
    return read_run([](const ::caserunner::gtest::TestRun& run) { return run.fatal; });
}
bool Test::HasNonfatalFailure() {
    return read_run([](const ::caserunner::gtest::TestRun& run) { return run.nonfatal; });
}
bool Test::HasFailure() {
    return read_run([](const ::caserunner::gtest::TestRun& run) { return run.fatal || run.nonfatal; });
}
bool Test::IsSkipped() {
    return read_run([](const ::caserunner::gtest::TestRun& run) { return run.skipped; });
}

void Test::RecordProperty(const std::string& key, const std::string& value) {
    // GoogleTest's report files use these names themselves.
    static constexpr const char* kReserved[] = {"name", "status", "time", "classname", "type_param", "value_param",
                                                "file", "line"};
    for (const char* reserved : kReserved) {
        // An exact, case-sensitive comparison: "name" is refused, "Name" is stored. A reserved key
        // becomes a non-fatal failure at an unknown place and the property is not recorded.
        if (key == reserved) {
            ::caserunner::gtest::record(::caserunner::gtest::Severity::NonFatal, nullptr, -1,
                                        "Failed\nReserved key used in RecordProperty(): " + key +
                                            " ('classname', 'name', 'status', 'time', 'type_param', "
                                            "'value_param', 'file', and 'line' are reserved by Google Test)");
            return;
        }
    }
    ::caserunner::gtest::record_property(key, value);
}
// Goes through the string version, so the reserved names are refused here too.
void Test::RecordProperty(const std::string& key, long long value) { RecordProperty(key, std::to_string(value)); }

}  // namespace testing

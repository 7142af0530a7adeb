// GoogleTest's console: "[ RUN      ]" … "[       OK ]" blocks, each written
// whole when its test ends (tests that ran side by side never interleave),
// the suites' and the environments' lines, and the closing summary; its
// colours, and its brief form.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gtest/reports/reports.hpp"
#include "gtest/reports/results.hpp"

namespace caserunner::gtest {
namespace {

// The values are the last digit of the ANSI foreground codes 31, 32 and 33; paint() writes them
// into the escape sequence as characters.
enum class Paint : char { Red = '1', Green = '2', Yellow = '3' };

// Only exactly 1 takes the singular, so zero reads "0 tests".
std::string count_text(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
std::string tests_text(std::size_t n) { return count_text(n, "test", "tests"); }

// The runner's note in a test report's words: its cases are tests here.
std::string in_tests_words(std::string note) {
    // The search resumes after the inserted word, so replaced text is not scanned again. "2 cases
    // left, 1 case lost" becomes "2 tests left, 1 test lost".
    for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"cases", "tests"}, {"case", "test"}})
        for (std::size_t at = 0; (at = note.find(from, at)) != std::string::npos; at += to.size())
            note.replace(at, from.size(), to);
    // One final newline is dropped because the caller puts the note on a line of its own and adds
    // the newline there.
    if (!note.empty() && note.back() == '\n') note.pop_back();
    return note;
}
std::string suites_text(std::size_t n) { return count_text(n, "test suite", "test suites"); }

// Builds its text from ResultBook: case_started() and case_finished() feed the book, and the plan
// inside it gives names, counts and positions. Tests are kept as positions in plan.tests, suites
// as positions in plan.suites.
class ConsoleReport final : public ::caserunner::Reporter {
public:
    explicit ConsoleReport(const front_end::ReportSetup& setup)
        : out_(setup.output),
          colour_(setup.colour),
          brief_(::testing::FLAGS_gtest_brief),
          print_time_(::testing::FLAGS_gtest_print_time),
          repetitions_(setup.repetitions),
          repetition_(setup.repetition),
          book_(setup.cases),
          suites_(book_.plan().suites.size()) {}

    IoResult discovery_started() override { return std::nullopt; }
    IoResult case_discovered(const CaseDescriptor&, std::string_view) override { return std::nullopt; }
    IoResult discovery_finished(const DiscoverySummary&) override { return std::nullopt; }

    // Writes the opening lines in one call. In brief form with a single repetition nothing is
    // added, and the text written is empty.
    IoResult run_started(std::size_t, std::optional<std::uint64_t> seed) override {
        std::string text;
        if (repetitions_ != 1) text += "\nRepeating all tests (iteration " + std::to_string(repetition_) + ") . . .\n\n";
        if (!brief_) {
            if (::testing::FLAGS_gtest_filter != "*")
                text += paint(Paint::Yellow, "Note: Google Test filter = " + ::testing::FLAGS_gtest_filter + "\n");
            if (const std::optional<std::string> shard = shard_note()) text += paint(Paint::Yellow, *shard);
            if (seed)
                text += paint(Paint::Yellow,
                              "Note: Randomizing tests' orders with a seed of " + std::to_string(*seed) + " .\n");
            const RunPlan& plan = book_.plan();
            text += paint(Paint::Green, "[==========] ") + "Running " + tests_text(plan.to_run) + " from " +
                    suites_text(plan.suites_to_run) + ".\n";
            text += paint(Paint::Green, "[----------] ") + "Global test environment set-up.\n";
        }
        return out_.write(text);
    }

    // Prints nothing, since the "[ RUN" line belongs to the block written at the end. The book
    // still needs the start time, to time a test that leaves no record.
    IoResult case_started(const CaseDescriptor& descriptor) override {
        book_.started(descriptor);
        return std::nullopt;
    }

    IoResult case_running_long(const CaseDescriptor& descriptor) override {
        // One line, so that it never splits a block.
        return out_.write(paint(Paint::Yellow, "[ RUNNING  ] ") + std::string(descriptor.name) +
                          " has been running for over 60 seconds\n");
    }

    // Books the result first, then builds the test's whole block in one string and hands it to a
    // single write. A suite's heading goes into the block of whichever of its tests finishes
    // first.
    IoResult case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                           const std::optional<Duration>& exec_time, std::string_view output,
                           const RunSummary&) override {
        const std::optional<std::size_t> index = book_.finished(descriptor, outcome, exec_time);
        // The plan has no such test, so there is nothing to name or count.
        if (!index) return std::nullopt;
        const RunPlan& plan = book_.plan();
        const TestFacts& facts = plan.tests[*index];
        const TestResult& result = *book_.result(*index);
        const std::size_t suite_index = plan.suite_of[*index];
        const SuitePlan& suite = plan.suites[suite_index];
        SuiteProgress& progress = suites_[suite_index];
        // A suite that runs no test shows nothing, as under GoogleTest.
        if (suite.to_run == 0) return std::nullopt;
        std::string text;
        if (!brief_ && !progress.begun) {
            text += paint(Paint::Green, "[----------] ") + tests_text(suite.to_run) + " from " + suite.name;
            if (suite.has_type_param) text += ", where TypeParam = " + suite.type_param;
            text += '\n';
        }
        // Set in brief form too, although no heading was written there.
        progress.begun = true;
        // Adds up the tests' own times. Two tests of 300 ms that ran side by side give 600 ms, not
        // the 300 ms that passed on the clock.
        progress.elapsed_ms += result.elapsed_ms;
        switch (result.state) {
            case TestResult::State::Disabled:
                if (!brief_) text += paint(Paint::Yellow, "[ DISABLED ] ") + facts.full_name + '\n';
                break;
            case TestResult::State::Passed:
            case TestResult::State::Failed:
            case TestResult::State::Skipped: {
                if (!brief_) text += paint(Paint::Green, "[ RUN      ] ") + facts.full_name + '\n';
                // The captured output stands between the "[ RUN" line and the result line. It does
                // not depend on brief_, so a passing test's output still shows in brief form.
                text += output;
                // Only the parts that ResultBook::finished() made up itself are printed here. It
                // appends them after the recorded ones, so with 3 parts and added_parts of 1 the
                // loop starts at position 2.
                for (std::size_t i = result.parts.size() - result.added_parts; i < result.parts.size(); ++i) {
                    const TestPart& part = result.parts[i];
                    text += part.location() + (part.kind == TestPart::Kind::Skip ? ": Skipped\n" : ": Failure\n") +
                            part.message + '\n';
                }
                text += result_line(facts, result);
                break;
            }
        }
        // A disabled test enters none of the three tallies; the closing summary takes its number
        // from the plan.
        if (result.state == TestResult::State::Passed) ++passed_;
        if (result.state == TestResult::State::Failed) failed_.push_back(*index);
        if (result.state == TestResult::State::Skipped) skipped_.push_back(*index);
        // The increment comes first in the condition so that it happens whatever the flags are. It
        // counts disabled tests as well: with 3 tests, 1 of them disabled, the closing line
        // follows the third report and says "2 tests".
        if (++progress.reported == suite.tests.size() && !brief_ && print_time_)
            text += paint(Paint::Green, "[----------] ") + tests_text(suite.to_run) + " from " + suite.name + " (" +
                    std::to_string(progress.elapsed_ms) + " ms total)\n\n";
        return out_.write(text);
    }

    // Writes the closing summary from the tallies of case_finished(). The verdict comes from the
    // runner's summary, not from failed_, so errors outside tests are left to the summary to
    // judge.
    RunVerdict run_finished(const RunSummary& summary) override {
        const RunPlan& plan = book_.plan();
        std::string text;
        // What the runner noticed, and the run's failures that no test answers for.
        for (const std::string& note : summary.notes) text += paint(Paint::Yellow, "Note: " + in_tests_words(note) + "\n");
        for (const std::string& error : summary.run_errors) text += error + '\n';
        if (!brief_) text += paint(Paint::Green, "[----------] ") + "Global test environment tear-down\n";
        // This total and the "[  PASSED  ]" line are written in brief form as well.
        text += paint(Paint::Green, "[==========] ") + tests_text(plan.to_run) + " from " +
                suites_text(plan.suites_to_run) + " ran.";
        if (print_time_ && summary.exec_time)
            text += " (" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*summary.exec_time).count()) +
                    " ms total)";
        text += '\n';
        text += paint(Paint::Green, "[  PASSED  ] ") + tests_text(passed_) + ".\n";
        // Tests were added in the order they finished, which can differ between runs when they run
        // side by side. Sorting the positions lists them in plan order.
        std::sort(skipped_.begin(), skipped_.end());
        std::sort(failed_.begin(), failed_.end());
        // Errors of the run count as a failure here even when every test passed; the list below
        // then has the heading "0 tests" and no names.
        const bool failed = !failed_.empty() || !summary.run_errors.empty();
        // Brief form gives just the number of skipped tests. Failed ones are not listed again,
        // since result_line() named each of them when it ended.
        if (brief_) {
            if (!skipped_.empty()) text += paint(Paint::Green, "[  SKIPPED ] ") + tests_text(skipped_.size()) + ".\n";
        } else {
            if (!skipped_.empty()) {
                text += paint(Paint::Green, "[  SKIPPED ] ") + tests_text(skipped_.size()) + ", listed below:\n";
                for (std::size_t test : skipped_)
                    text += paint(Paint::Green, "[  SKIPPED ] ") + plan.tests[test].full_name + '\n';
            }
            if (failed) {
                text += paint(Paint::Red, "[  FAILED  ] ") + tests_text(failed_.size()) + ", listed below:\n";
                for (std::size_t test : failed_)
                    text += paint(Paint::Red, "[  FAILED  ] ") + plan.tests[test].full_name +
                            parameter_comment(plan.tests[test]) + '\n';
                const std::string count = std::to_string(failed_.size());
                // Pads the count to two columns: 3 gives " 3 FAILED TESTS", 12 gives "12 FAILED
                // TESTS". The test on size() keeps the unsigned subtraction from wrapping for
                // counts of three digits or more.
                text += "\n" + std::string(count.size() < 2 ? 2 - count.size() : 0, ' ') + count + " FAILED " +
                        (failed_.size() == 1 ? "TEST" : "TESTS") + "\n";
            }
        }
        if (plan.disabled > 0) {
            // Sets the notice apart with a blank line when no list of failures comes before it.
            if (!failed && !brief_) text += '\n';
            text += paint(Paint::Yellow, "  YOU HAVE " + std::to_string(plan.disabled) + " DISABLED " +
                                             (plan.disabled == 1 ? "TEST" : "TESTS") + "\n\n");
        }
        return {out_.write(text), summary.succeeded()};
    }

private:
    // One per suite of the plan, at the same position as in plan.suites. `reported` counts
    // finished tests, disabled ones included, so that the last one can be recognised.
    struct SuiteProgress {
        bool begun = false;
        std::size_t reported = 0;
        std::int64_t elapsed_ms = 0;
    };

    // Without colour the text is returned unchanged. With it, green "x" becomes ESC[0;32m, then x,
    // then ESC[m, which resets the terminal.
    std::string paint(Paint colour, const std::string& text) const {
        if (!colour_) return text;
        return std::string("\033[0;3") + static_cast<char>(colour) + "m" + text + "\033[m";
    }

    // Brief form drops the lines of passed and skipped tests but keeps failures. Only a failure
    // also names its type and value parameters.
    std::string result_line(const TestFacts& facts, const TestResult& result) const {
        const std::string time = print_time_ ? " (" + std::to_string(result.elapsed_ms) + " ms)" : "";
        switch (result.state) {
            case TestResult::State::Passed:
                return brief_ ? std::string() : paint(Paint::Green, "[       OK ] ") + facts.full_name + time + '\n';
            case TestResult::State::Failed:
                return paint(Paint::Red, "[  FAILED  ] ") + facts.full_name + parameter_comment(facts) + time + '\n';
            case TestResult::State::Skipped:
                return brief_ ? std::string() : paint(Paint::Green, "[  SKIPPED ] ") + facts.full_name + time + '\n';
            case TestResult::State::Disabled: break;
        }
        return {};
    }

    // Takes the first pair of variables of which both are set. The index counts from 0 and the
    // note from 1: index 0 with a total of 4 reads "test shard 1 of 4".
    static std::optional<std::string> shard_note() {
        for (const auto& [total, index] : {std::pair{"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"},
                                           std::pair{"TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX"}}) {
            const char* shards = std::getenv(total);
            const char* shard = std::getenv(index);
            if (shards == nullptr || shard == nullptr) continue;
            char* end = nullptr;
            const long number = std::strtol(shard, &end, 10);
            // An index that is empty or has trailing characters gives no note at all; the second
            // pair is not tried then. The total is quoted as it stands, without parsing.
            if (end == shard || *end != '\0') return std::nullopt;
            return "Note: This is test shard " + std::to_string(number + 1) + " of " + shards + ".\n";
        }
        return std::nullopt;
    }

    Output out_;
    bool colour_;
    bool brief_;
    bool print_time_;
    std::size_t repetitions_;
    std::size_t repetition_;
    // Must stay declared before suites_: members are initialised in order of declaration, and
    // suites_ takes its size from the book's plan.
    ResultBook book_;
    std::vector<SuiteProgress> suites_;
    std::size_t passed_ = 0;
    std::vector<std::size_t> failed_;
    std::vector<std::size_t> skipped_;
};

// Set as soon as a console report is made, before any of its output, and nothing sets it back to
// false.
bool g_console_made = false;

}  // namespace

std::unique_ptr<::caserunner::Reporter> make_console_report(const front_end::ReportSetup& setup) {
    g_console_made = true;
    return std::make_unique<ConsoleReport>(setup);
}

bool console_report_made() noexcept { return g_console_made; }

}  // namespace caserunner::gtest

#pragma once
// The result of one case, and what a case run hands back to the runner core.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "caserunner/case.hpp"
#include "runner/options/options.hpp"

namespace caserunner {

using Duration = std::chrono::nanoseconds;

// Nanoseconds per iteration of a measured benchmark.
struct BenchSamples {
    std::uint64_t median = 0;
    std::uint64_t deviation = 0;
    std::uint64_t sum = 0;
    std::uint64_t mib_per_second = 0;  // 0 when no throughput was measured
};

struct CaseOutcome {
    enum class Kind : std::uint8_t { Ok, Failed, FailedWithMessage, Ignored, Bench, TimeLimitExceeded };
    Kind kind = Kind::Ok;
    std::string text;  // the note of FailedWithMessage, the samples text of Bench
    BenchSamples samples;
    // What a front-end recorded of the case as it ran (front_end::set_case_detail),
    // for its own reports; the runner's reports never read it.
    std::string detail = {};

    static CaseOutcome ok() { return {Kind::Ok, {}, {}}; }
    static CaseOutcome failed() { return {Kind::Failed, {}, {}}; }
    static CaseOutcome failed_with(std::string note) { return {Kind::FailedWithMessage, std::move(note), {}}; }
    static CaseOutcome ignored() { return {Kind::Ignored, {}, {}}; }
    // Skipped at run time; the reason is the text.
    static CaseOutcome skipped(std::string reason) { return {Kind::Ignored, std::move(reason), {}}; }
    static CaseOutcome time_limit_exceeded() { return {Kind::TimeLimitExceeded, {}, {}}; }

    bool counts_as_failure() const noexcept {
        return kind == Kind::Failed || kind == Kind::FailedWithMessage || kind == Kind::TimeLimitExceeded;
    }
};

struct CompletedCase {
    std::size_t id = 0;
    CaseDescriptor descriptor;
    CaseOutcome outcome;
    std::optional<Duration> exec_time;
    std::string output;
};

enum class TimeClass : std::uint8_t { Normal, Warn, Critical };

// Where a case is declared: "path:line:col", or nothing without a path.
std::string declaration_site(const CaseDescriptor& d);

// The outcome of a case that ran, from its descriptor, how it ended and its time.
struct CaseEnding {
    bool aborted = false;
    bool text = true;          // the abort carried text
    std::string message;       // that text
    std::string type_name;     // the payload type of a non-text abort
    bool skipped = false;      // by skip(), with `message` as the reason
    // For a case that expects an exception type: whether the abort was one,
    // and the demangled type of what was thrown (empty: nothing was).
    bool type_matched = false;
    std::string thrown_type = {};
};
CaseOutcome determine_outcome(const CaseDescriptor& descriptor, const CaseEnding& ending,
                              const std::optional<CaseTimeSettings>& time_settings,
                              const std::optional<Duration>& exec_time);

// The reason an ignored case shows: the one its skip() gave at run time,
// else its declaration's; nothing for a plain ignore.
std::optional<std::string_view> ignore_reason(const CaseDescriptor& descriptor, const CaseOutcome& outcome) noexcept;

// Thresholds of the case's kind; a case of unknown kind uses 60 s / 120 s.
TimeThresholds thresholds_for(CaseKind kind, const CaseTimeSettings& settings) noexcept;
TimeClass classify_time(const CaseDescriptor& descriptor, Duration exec_time, const CaseTimeSettings& settings) noexcept;

}  // namespace caserunner

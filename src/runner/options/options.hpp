#pragma once
// The runner's own command line and environment settings, read into one
// RunnerOptions record, a request for help, or a one-line error message.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/number.hpp"

namespace caserunner {

class Reporter;
namespace front_end {
struct ReportSetup;
// A front-end's own report (front_end.hpp).
using MakeReporter = std::unique_ptr<Reporter> (*)(const ReportSetup& setup);
}  // namespace front_end

struct CaseDescriptor;

enum class IgnoredMode : std::uint8_t { Honour, Only, Include };
enum class ReportFormat : std::uint8_t { Pretty, Terse, Json, Junit };
enum class ColorMode : std::uint8_t { Auto, Always, Never };
// Thread: the cases run on threads of one worker process (the default).
// Process: each of the workers is a process that runs one case at a time.
enum class Isolation : std::uint8_t { Thread, Process };

// Thresholds hold the whole unsigned 64-bit range of the settings.
using Milliseconds = std::chrono::duration<std::uint64_t, std::milli>;

struct TimeThresholds {
    Milliseconds warn;
    Milliseconds critical;
};

struct CaseTimeSettings {
    bool fail_on_excess = false;
    TimeThresholds unit{Milliseconds(50), Milliseconds(100)};
    TimeThresholds integration{Milliseconds(500), Milliseconds(1000)};
    TimeThresholds doc{Milliseconds(500), Milliseconds(1000)};
};

// One part of a run split across several processes or machines: the cases
// whose position in the selection modulo `total` is `index`.
struct Shard {
    std::size_t index = 0;
    std::size_t total = 1;
    // Touched to tell the test driver that the split was honoured.
    std::optional<std::string> status_file;
};

struct RunnerOptions {
    bool list = false;
    std::vector<std::string> filters;
    bool exact = false;
    std::vector<std::string> skip;
    IgnoredMode ignored_mode = IgnoredMode::Honour;
    bool run_cases = true;
    bool run_benchmarks = false;
    std::optional<std::string> logfile;
    bool no_capture = false;
    ColorMode color = ColorMode::Auto;
    ReportFormat format = ReportFormat::Pretty;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::optional<std::size_t> test_threads;
    // --isolation (gated), else RUNNER_ISOLATION; else the front-end's
    // default, else thread.
    std::optional<Isolation> isolation;
    std::optional<CaseTimeSettings> time_settings;
    bool fail_fast = false;
    bool force_run_in_process = false;
    bool exclude_should_panic = false;
    bool show_output = false;
    // RUNNER_LIST_DETAILS: a terse listing adds each case's kind and whether
    // it is ignored, for tools that register the cases one by one.
    bool list_details = false;
    // RUNNER_REQUIRE_MATCH: a run whose filters select no case fails, naming
    // the filters (what a test registered for one case needs).
    bool require_match = false;
    // TEST_TOTAL_SHARDS and TEST_SHARD_INDEX (or their GTEST_ names): a run
    // takes only its shard of the selected cases; a listing lists them all.
    std::optional<Shard> shard;
    // RUNNER_SKIP_EXIT_CODE: the exit status of a run whose cases were all
    // ignored or skipped (none passed, none failed), for test drivers that
    // show such a test as skipped.
    std::optional<int> skip_exit_code;
    // XML_OUTPUT_FILE: a run also writes its JUnit document to this file.
    std::optional<std::string> xml_output_file;
    // Set by a front-end only (it names the setting in its errors): a run
    // also writes its JSON stream to this file.
    std::optional<std::string> json_output_file;
    std::string_view xml_output_setting = "XML_OUTPUT_FILE";
    std::string_view json_output_setting;
    // RUNNER_REPEAT: how many times the selection runs, one report each
    // (0: until a repetition fails).
    std::size_t repeat = 1;
    // RUNNER_TIMINGS: where each case's time is kept from run to run; the
    // longest cases start first.
    std::optional<std::string> timings_file;
    // RUNNER_REPORT_SLOWEST: with a time option, the pretty report ends
    // with the ten slowest cases (the fixed report has no such section).
    bool report_slowest = false;
    // Cases a front-end's own filter left out before the table reached the runner.
    std::size_t filtered_before = 0;
    // A front-end's groups: cases of one group (a nonzero number) run one
    // after another, in order, in one worker. 0 for a case of no group.
    std::size_t (*group_of)(const CaseDescriptor&) = nullptr;
    // In worker processes, one directory per worker for its whole life
    // instead of one per case.
    bool directory_per_worker = false;
    // --format or --quiet was given: the runner's own console report.
    bool format_chosen = false;
    // A front-end's own reports, and whether a failure text its cases
    // return goes unreported by the runner (front_end::TableSettings).
    front_end::MakeReporter console_reporter = nullptr;
    front_end::MakeReporter xml_reporter = nullptr;
    front_end::MakeReporter json_reporter = nullptr;
    bool quiet_returned_failures = false;
};

struct HelpRequested {
    std::string program_name;
};

struct OptionError {
    std::string message;  // one line, without "error: "
};

using ParsedOptions = std::variant<RunnerOptions, HelpRequested, OptionError>;

// Reads one environment setting; nothing when it is unset or not valid UTF-8.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> process_environment(std::string_view name);

// Element 0 is the program name. Malformed environment values of the
// settings that are read abort (support::abort_with) rather than return.
ParsedOptions parse_runner_options(std::span<const std::string_view> args,
                                   const Environment& environment = process_environment);

// Name of the environment setting that names the default worker count.
inline constexpr std::string_view kThreadsVariable = "RUNNER_TEST_THREADS";

// The texts of the three number-reading errors.
std::string_view number_error_text(support::NumberError error) noexcept;

}  // namespace caserunner

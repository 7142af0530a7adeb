#include "caserunner/core.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "caserunner/support/text.hpp"
#include "runner/execution/abort_report.hpp"
#include "runner/capture/case_context.hpp"
#include "runner/reports/console.hpp"
#include "runner/execution/execution.hpp"
#include "runner/execution/process_endings.hpp"
#include "runner/options/help.hpp"
#include "runner/output/io.hpp"
#include "runner/reports/json_reporter.hpp"
#include "runner/reports/junit_reporter.hpp"
#include "runner/options/options.hpp"
#include "runner/reports/pretty_reporter.hpp"
#include "runner/reports/reporter.hpp"
#include "runner/execution/run_guard.hpp"
#include "runner/selection/selection.hpp"
#include "runner/output/standard_streams.hpp"
#include "runner/supervision/supervisor.hpp"
#include "runner/supervision/worker_start.hpp"
#include "runner/front_end.hpp"
#include "runner/isolation/case_directories.hpp"
#include "runner/selection/timings.hpp"
#include "support/listing.hpp"
#include "runner/reports/tee_reporter.hpp"
#include "runner/reports/terse_reporter.hpp"

namespace caserunner {
namespace {

// The front-end's look at failures outside any case, in the reporting process.
std::atomic<front_end::OutsideFailures> g_outside_failures{nullptr};
std::optional<std::string> outside_failures() {
    if (const front_end::OutsideFailures hook = g_outside_failures.load()) return hook();
    return std::nullopt;
}

using support::concat;

void write_error_line(std::string_view message) { (void)report_err().write(concat("error: ", message, "\n")); }

// Reports a failed write as one error line; the process then ends with 101.
int io_failure(std::string_view context, const IoError& error) {
    write_error_line(concat(context, render(error)));
    return failing_status();
}

[[noreturn]] void end_process(int status) {
    // Threads of abandoned cases may still run: leave without running
    // destructors under their feet, and without waiting for a stream lock
    // one of them may hold. The runner's own output is never buffered.
    flush_stdio_without_waiting();
    exit_now(status);
}

std::unique_ptr<Reporter> make_reporter(ReportFormat format, bool colour, std::size_t name_width, bool multi_worker,
                                        const std::optional<CaseTimeSettings>& time_settings) {
    const Output out = report_out();
    switch (format) {
        case ReportFormat::Pretty:
            return std::make_unique<PrettyReporter>(Console(out, colour), name_width, multi_worker, time_settings);
        case ReportFormat::Terse: return std::make_unique<TerseReporter>(Console(out, colour), name_width, multi_worker);
        case ReportFormat::Json: return std::make_unique<JsonReporter>(out);
        case ReportFormat::Junit: return std::make_unique<JUnitReporter>(out);
    }
    return nullptr;
}

// The log line of a result: "ok parse_list", "failed: NOTE name <0.004s>", ...
std::string log_line(const CompletedCase& c) {
    std::string word;
    switch (c.outcome.kind) {
        case CaseOutcome::Kind::Ok: word = "ok"; break;
        case CaseOutcome::Kind::Failed: word = "failed"; break;
        case CaseOutcome::Kind::FailedWithMessage: word = concat("failed: ", c.outcome.text); break;
        case CaseOutcome::Kind::Ignored: {
            const std::optional<std::string_view> reason = ignore_reason(c.descriptor, c.outcome);
            word = reason ? concat("ignored: ", *reason) : "ignored";
            break;
        }
        case CaseOutcome::Kind::Bench: word = c.outcome.text; break;
        case CaseOutcome::Kind::TimeLimitExceeded: word = "failed (time limit exceeded)"; break;
    }
    std::string line = concat(word, " ", c.descriptor.name);
    if (c.exec_time) line += concat(" <", seconds_text(*c.exec_time, 3), "s>");
    line += '\n';
    return line;
}

// Keeps the ten slowest cases, slowest first.
void note_time(RunSummary& summary, const CompletedCase& completed) {
    constexpr std::size_t kSlowest = 10;
    if (!completed.exec_time || completed.outcome.kind == CaseOutcome::Kind::Ignored) return;
    auto& slowest = summary.slowest;
    const auto at = std::find_if(slowest.begin(), slowest.end(),
                                 [&](const auto& entry) { return entry.first < *completed.exec_time; });
    if (at == slowest.end() && slowest.size() >= kSlowest) return;
    slowest.emplace(at, *completed.exec_time, completed.descriptor.name);
    if (slowest.size() > kSlowest) slowest.pop_back();
}

void count(RunSummary& summary, CompletedCase completed) {
    if (summary.show_slowest) note_time(summary, completed);
    CaseRecord record{completed.descriptor, std::move(completed.output)};
    switch (completed.outcome.kind) {
        case CaseOutcome::Kind::Ok:
            ++summary.passed;
            // Only --show-output reads the successes back; a long run of
            // passing cases holds nothing per case otherwise.
            if (summary.show_output) summary.successes.push_back(std::move(record));
            break;
        case CaseOutcome::Kind::Failed:
            ++summary.failed;
            summary.failures.push_back(std::move(record));
            break;
        case CaseOutcome::Kind::FailedWithMessage:
            ++summary.failed;
            record.output += concat("note: ", completed.outcome.text);
            summary.failures.push_back(std::move(record));
            break;
        case CaseOutcome::Kind::Ignored:
            ++summary.ignored;
            if (!completed.outcome.text.empty()) record.skip_reason = std::move(completed.outcome.text);
            summary.ignored_cases.push_back(std::move(record));
            break;
        case CaseOutcome::Kind::Bench: ++summary.measured; break;
        case CaseOutcome::Kind::TimeLimitExceeded:
            ++summary.failed;
            summary.time_failures.push_back(std::move(record));
            break;
    }
}

// Every event of the run, handled on the main thread (or on the thread that
// ends the process in the middle of the run), one at a time under the
// report lock.
class RunEvents final : public ExecutionEvents {
public:
    RunEvents(RunSummary& summary, Reporter& reporter, std::mutex& lock, Timings* timings, std::size_t ids)
        : summary_(summary), reporter_(reporter), lock_(lock), timings_(timings) {
        if (timings_ != nullptr) started_.resize(ids);
    }

    IoResult case_started(const SelectedCase& selected) override {
        const std::lock_guard hold(lock_);
        if (selected.id < started_.size()) started_[selected.id] = std::chrono::steady_clock::now();
        return reporter_.case_started(selected.descriptor);
    }
    IoResult case_running_long(const SelectedCase& selected) override {
        const std::lock_guard hold(lock_);
        return reporter_.case_running_long(selected.descriptor);
    }
    IoResult case_finished(CompletedCase completed) override {
        const std::lock_guard hold(lock_);
        return report(std::move(completed));
    }
    IoResult run_note(std::string text) override {
        const std::lock_guard hold(lock_);
        summary_.notes.push_back(std::move(text));
        return std::nullopt;
    }
    // The same with the report lock already held.
    IoResult report(CompletedCase completed) {
        if (timings_ != nullptr && completed.outcome.kind != CaseOutcome::Kind::Ignored && completed.id < started_.size())
            timings_->record(completed.descriptor.name,
                             completed.exec_time ? *completed.exec_time
                                                 : std::chrono::steady_clock::now() - started_[completed.id]);
        if (summary_.log)
            if (IoResult failed = summary_.log->write(log_line(completed))) return failed;
        if (IoResult failed = reporter_.case_finished(completed.descriptor, completed.outcome, completed.exec_time,
                                                      completed.output, summary_))
            return failed;
        count(summary_, std::move(completed));
        return std::nullopt;
    }

private:
    RunSummary& summary_;
    Reporter& reporter_;
    std::mutex& lock_;
    Timings* timings_;
    std::vector<std::chrono::steady_clock::time_point> started_;  // by id
};

// Creates the log file of the logfile option, when there is one.
IoResult open_log(const RunnerOptions& options, std::optional<OutputFile>& log) {
    if (!options.logfile) return std::nullopt;
    auto created = OutputFile::create(*options.logfile);
    if (auto* error = std::get_if<IoError>(&created)) return *error;
    log = std::get<OutputFile>(std::move(created));
    return std::nullopt;
}

std::string_view kind_name(CaseKind kind) {
    switch (kind) {
        case CaseKind::Unit: return "unit";
        case CaseKind::Integration: return "integration";
        case CaseKind::Doc: return "doc";
        case CaseKind::Unknown: break;
    }
    return "unknown";
}

// A name in the detailed listing: control characters written \u{...} so
// that every case keeps one line, and each byte that is not UTF-8 written
// \x{..}, so that a tool can tell a name it cannot pass on exactly.
void append_listed_name(std::string& out, std::string_view name) {
    for (std::size_t pos = 0; pos < name.size();) {
        const support::Utf8Step step = support::decode_utf8_step(name, pos);
        if (!step.valid) {
            for (std::size_t i = 0; i < step.length; ++i) {
                static constexpr char kHex[] = "0123456789abcdef";
                const auto byte = static_cast<unsigned char>(name[pos + i]);
                out += "\\x{";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
                out += '}';
            }
        } else {
            support::append_shown(out, name.substr(pos, step.length));
        }
        pos += step.length;
    }
}

// The terse listing with details: "NAME: test (KIND)" or "NAME: test (KIND,
// ignored)", one line per case.
IoResult list_case_details(std::span<const CaseDescriptor> registered, const RunnerOptions& options) {
    std::string text;
    for (const CaseDescriptor& d : select(registered, options)) {
        append_listed_name(text, d.name);
        text += concat(": ", d.entry.is_benchmark() ? "benchmark" : "test", " (",
                        kind_name(d.kind), d.ignore ? ", ignored)\n" : ")\n");
    }
    return report_out().write(text);
}

IoResult list_cases(std::span<const CaseDescriptor> registered, const RunnerOptions& options) {
    if (options.list_details && options.format == ReportFormat::Terse) return list_case_details(registered, options);
    const ReportFormat format = options.format == ReportFormat::Junit ? ReportFormat::Pretty : options.format;
    const std::unique_ptr<Reporter> reporter = make_reporter(format, false, 0, false, std::nullopt);
    DiscoverySummary summary;
    if (IoResult failed = open_log(options, summary.log)) return failed;
    if (IoResult failed = reporter->discovery_started()) return failed;
    for (const CaseDescriptor& d : select(registered, options)) {
        const std::string_view kind_word = d.entry.is_benchmark() ? "benchmark" : "test";
        ++(d.entry.is_benchmark() ? summary.benchmarks : summary.tests);
        if (d.ignore) ++summary.ignored;
        if (IoResult failed = reporter->case_discovered(d, kind_word)) return failed;
        if (summary.log)
            if (IoResult failed = summary.log->write(concat(kind_word, " ", d.name, "\n"))) return failed;
    }
    return reporter->discovery_finished(summary);
}

// The file a test driver's setting names, opened for writing; or nothing,
// after an error line that names the setting, the path and the error.
std::optional<OutputFile> open_setting_file(std::string_view variable, const std::string& path, bool keep_contents) {
    auto opened = OutputFile::create(path, keep_contents);
    if (const auto* error = std::get_if<IoError>(&opened)) {
        write_error_line(concat("cannot create ", variable, " ", support::debug_quoted(path), ": ", render(*error)));
        return std::nullopt;
    }
    return std::get<OutputFile>(std::move(opened));
}

// "no case matches "a"" or "no case is named "a" or "b"" for a run that
// selects nothing though it must.
std::string no_match_message(const RunnerOptions& options) {
    std::string filters;
    for (const std::string& filter : options.filters) {
        if (!filters.empty()) filters += " or ";
        filters += support::debug_quoted(filter);
    }
    if (filters.empty()) return "no case is selected";
    return concat(options.exact ? "no case is named " : "no case matches ", filters);
}

// The rest of the report when a case ends the process in the middle of the run.
void finish_after_process_end(RunEvents& events, Reporter& reporter, RunSummary& summary,
                              std::chrono::steady_clock::time_point start, CaseContext* ending, std::string_view how) {
    std::string who = "a thread that works for no case";
    if (ending != nullptr) {
        who = concat("the case '", support::shown(ending->descriptor().name), "'");
        if (!ending->finished()) {
            CompletedCase completed;
            completed.id = ending->id();
            completed.descriptor = ending->descriptor();
            completed.outcome = CaseOutcome::failed_with(concat("the case ended the process with ", how));
            completed.output = ending->output_so_far();
            (void)events.report(std::move(completed));
        }
    }
    summary.exec_time = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start);
    (void)reporter.run_finished(summary);
    write_error_line(concat(who, " ended the process with ", how, " while the run was under way"));
}

// Cases run in a worker process while capture is on, unless asked to run in
// this one (--force-run-in-process).
bool supervised(const RunnerOptions& options) { return !options.no_capture && !options.force_run_in_process; }

// Which run of the selection this is, when it runs more than once.
struct Repetition {
    std::size_t number = 1;
    std::size_t of = 1;  // 0: until one fails
    bool write_xml = true;     // no earlier repetition failed: its document is still the one to keep
    bool append_json = false;  // the JSON stream file continues the earlier repetitions'
};

// "repetition 3 of 5", "repetition 3 (until one fails)"
std::string repetition_text(std::size_t number, std::size_t of) {
    return concat("repetition ", std::to_string(number),
                  of == 0 ? std::string(" (until one fails)") : concat(" of ", std::to_string(of)));
}

// Where lines about the repetitions go: with the report on a console, on
// standard error when standard output carries a document.
Output repetition_output(const RunnerOptions& options) {
    return options.format == ReportFormat::Pretty || options.format == ReportFormat::Terse ? report_out()
                                                                                          : report_err();
}

RunVerdict run_cases(std::span<const CaseDescriptor> registered, const RunnerOptions& options,
                     std::string_view program, const Repetition& repetition, Timings* timings) {
    // The settings of the run are read before anything is written: a
    // malformed one aborts with no report begun.
    const std::size_t workers = worker_count(options);
    ExecutionLimits limits;
    limits.time_limit = case_time_limit();
    std::size_t matched = 0;
    std::vector<SelectedCase> cases = select_numbered(registered, options, &matched);
    // Decided on the whole selection: one shard may hold none of the cases a
    // filter names, but a name that matches no case fails in every shard.
    if (matched == 0 && options.require_match) {
        write_error_line(no_match_message(options));
        return {std::nullopt, false};
    }
    // The driver reads the status file's existence as "this program honours the split".
    if (options.shard && options.shard->status_file &&
        !open_setting_file("TEST_SHARD_STATUS_FILE", *options.shard->status_file, true))
        return {std::nullopt, false};
    if (options.run_cases) {
        if (std::optional<std::string> error = open_run_directory(program)) {
            write_error_line(*error);
            return {std::nullopt, false};
        }
    }
    // Removed once the run has ended; kept with its cases' when one failed.
    struct CloseRunDirectory {
        bool keep = true;
        bool open = true;
        void close() {
            if (open) close_run_directory(keep);
            open = false;
        }
        ~CloseRunDirectory() { close(); }
    } run_directory;
    // Outlives the reporter that writes into it.
    std::optional<OutputFile> xml_file;
    std::optional<OutputFile> json_file;
    // A front-end's reports are handed the run's cases and the repetition.
    std::vector<CaseDescriptor> descriptors;
    front_end::ReportSetup setup{report_out(), colour_wanted(options), {}, repetition.number, repetition.of};
    if (options.console_reporter != nullptr || options.xml_reporter != nullptr || options.json_reporter != nullptr) {
        descriptors.reserve(cases.size());
        for (const SelectedCase& c : cases) descriptors.push_back(c.descriptor);
        setup.cases = descriptors;
    }
    std::unique_ptr<Reporter> reporter =
        options.console_reporter != nullptr
            ? options.console_reporter(setup)
            : make_reporter(options.format, colour_wanted(options), name_width_of(cases), workers > 1,
                            options.time_settings);
    const auto file_setup = [&](const OutputFile& file) {
        front_end::ReportSetup with_file = setup;
        with_file.output = file.output();
        with_file.colour = false;
        return with_file;
    };
    if (options.xml_output_file && (repetition.write_xml || options.xml_reporter != nullptr)) {
        xml_file = open_setting_file(options.xml_output_setting, *options.xml_output_file, false);
        if (!xml_file) return {std::nullopt, false};
        reporter = std::make_unique<TeeReporter>(std::move(reporter),
                                                 options.xml_reporter != nullptr
                                                     ? options.xml_reporter(file_setup(*xml_file))
                                                     : std::make_unique<JUnitReporter>(xml_file->output()));
    }
    if (options.json_output_file) {
        // A front-end's document is one per repetition, the last one kept.
        const bool append = repetition.append_json && options.json_reporter == nullptr;
        json_file = open_setting_file(options.json_output_setting, *options.json_output_file, append);
        if (!json_file) return {std::nullopt, false};
        if (append) json_file->to_end();
        reporter = std::make_unique<TeeReporter>(std::move(reporter),
                                                 options.json_reporter != nullptr
                                                     ? options.json_reporter(file_setup(*json_file))
                                                     : std::make_unique<JsonReporter>(json_file->output()));
    }

    RunSummary summary;
    summary.show_output = options.show_output;
    summary.show_slowest = options.report_slowest && options.time_settings && options.format == ReportFormat::Pretty;
    if (IoResult failed = open_log(options, summary.log)) return {failed};
    const auto start = std::chrono::steady_clock::now();

    summary.filtered_out = registered.size() - cases.size() + options.filtered_before;
    // Each repetition in an order of its own (the seed it shows replays it).
    std::optional<std::uint64_t> seed = shuffle_seed_for(options);
    if (seed) *seed += repetition.number - 1;
    summary.total = cases.size();
    if (timings != nullptr && !seed) timings->order_longest_first(cases);
    if (repetition.of != 1 && options.console_reporter == nullptr)
        if (IoResult failed = repetition_output(options).write(concat("\n", repetition_text(repetition.number, repetition.of))))
            return {failed};
    if (IoResult failed = reporter->run_started(cases.size(), seed)) return {failed};
    if (seed) shuffle_cases(*seed, cases);
    gather_groups(cases, options.group_of, seed.has_value());

    std::mutex report_lock;
    RunEvents events(summary, *reporter, report_lock, timings, registered.size());
    RunGuard guard(report_lock, [&](CaseContext* ending, std::string_view how) {
        finish_after_process_end(events, *reporter, summary, start, ending, how);
    });
    IoResult failed;
    std::vector<std::string> run_errors;
    // Released (the worker waited for) once the report is written.
    std::shared_ptr<void> finishing_worker;
    bool interrupted = false;
    if (supervised(options)) {
        SupervisedRun supervision = supervise(cases, options, workers, events, limits);
        interrupted = supervision.interrupted_by != 0;
        failed = supervision.error;
        run_errors = std::move(supervision.errors);
        finishing_worker = std::move(supervision.finishing);
    } else {
        failed = execute(cases, options, workers, events, limits);
        if (!failed)
            if (std::optional<std::string> error = front_end::after_last_case()) run_errors.push_back(std::move(*error));
    }
    if (!failed)
        if (std::optional<std::string> error = outside_failures()) run_errors.push_back(std::move(*error));
    const std::lock_guard hold(report_lock);
    if (failed) {
        guard.decided(false);
        return {failed};
    }
    // A worker that died in a way no case answers for fails the run (an
    // error line has said why), and every report says so.
    summary.run_errors = std::move(run_errors);
    summary.exec_time = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start);
    RunVerdict verdict = reporter->run_finished(summary);
    guard.decided(verdict.success && !verdict.error);
    run_directory.keep = !verdict.success || summary.failed > 0;
    // While a worker that is done ends (its memory torn down), not after.
    run_directory.close();
    verdict.interrupted = interrupted;
    verdict.only_ignored = summary.ignored > 0 && summary.passed == 0 && summary.failed == 0 && summary.measured == 0;
    return verdict;
}

int run(std::span<const CaseDescriptor> table, std::span<const std::string_view> args,
        const front_end::TableSettings* settings) {
    ParsedOptions parsed = parse_runner_options(args);
    if (const auto* error = std::get_if<OptionError>(&parsed)) {
        // Option errors quote the command line as it was typed.
        write_error_line(support::shown(error->message));
        return failing_status();
    }
    if (const auto* help = std::get_if<HelpRequested>(&parsed)) {
        if (IoResult failed = report_out().write(runner_help_text(help->program_name)))
            return io_failure("io error when writing the help text: ", *failed);
        return 0;
    }
    RunnerOptions& options = std::get<RunnerOptions>(parsed);
    if (settings != nullptr) front_end::apply(*settings, options);
    // Started anew as a worker of a run: the same cases, found again.
    if (std::optional<WorkerHandoff> handoff = take_worker_handoff()) {
        std::vector<SelectedCase> selected = select_numbered(table, options);
        if (options.group_of != nullptr)
            for (SelectedCase& c : selected) c.group = options.group_of(c.descriptor);
        work_as_started(*handoff, selected, options);
    }
    const std::string_view io_context = options.list ? "io error when listing tests: " : "io error when running tests: ";
    if (options.logfile) {
        // A console run report begins with a line break of its own, so the
        // warning may lead it on stdout. A listing or a JSON or JUnit document
        // is read by tools: there the warning is a line of its own on stderr.
        const bool console_run = !options.list && (options.format == ReportFormat::Pretty ||
                                                   options.format == ReportFormat::Terse);
        if (!console_run) {
            (void)report_err().write("warning: `--logfile` is deprecated\n");
        } else if (IoResult failed = report_out().write("warning: `--logfile` is deprecated")) {
            return io_failure(io_context, *failed);
        }
    }

    if (options.list) {
        if (IoResult failed = list_cases(table, options)) return io_failure(io_context, *failed);
        return 0;
    }
    if (!threads_can_start()) {
        write_error_line(
            "no case can run: this program is linked statically without the C library's `__pthread_create`; "
            "link it with `-Wl,-u,__pthread_create` (the CMake package's `caserunner_STATIC_LINK_OPTIONS` "
            "give `-static` with it)");
        return failing_status();
    }
    if (options.no_capture) {
        keep_case_output_in_order(true);
    } else if (!supervised(options)) {
        install_capture_safeguards();
        divert_raw_standard_output();
    }
    // Threads started by a case work for it: a case that ends the process
    // from one of them is named.
    inherit_case_in_new_threads();
    // The table outlives the run (the caller holds it through run_case_table)
    // and abandoned cases hold copies of their own descriptors.
    const std::string_view program = args.empty() ? std::string_view() : args.front();
    // Read once, kept through the repetitions, written once; named from
    // where the run began, as a case in this process may change the
    // current directory.
    std::optional<Timings> timings;
    std::string timings_path;
    if (options.timings_file) {
        std::error_code error;
        timings_path = std::filesystem::absolute(*options.timings_file, error).string();
        if (error) timings_path = *options.timings_file;
        timings = Timings::load(timings_path);
    }
    // The selection once, or again and again, each run a report of its own;
    // the run fails when any repetition did, and says which.
    std::vector<std::size_t> failed;
    RunVerdict verdict;
    std::size_t number = 1;
    for (;; ++number) {
        const Repetition repetition{number, options.repeat, failed.empty(), number > 1};
        verdict = run_cases(table, options, program, repetition, timings ? &*timings : nullptr);
        if (verdict.error) return io_failure(io_context, *verdict.error);
        if (!verdict.success) failed.push_back(number);
        if (verdict.interrupted || (!failed.empty() && (options.repeat == 0 || options.fail_fast))) break;
        if (number == options.repeat) break;
    }
    if (timings && timings->changed())
        if (std::optional<std::string> error = timings->save(timings_path))
            (void)report_err().write(concat("warning: cannot write RUNNER_TIMINGS ",
                                            support::debug_quoted(*options.timings_file), ": ", *error, "\n"));
    // A front-end's console speaks for each repetition itself.
    if (options.repeat != 1 && options.console_reporter == nullptr) {
        std::string ending = concat(std::to_string(number), number == 1 ? " repetition" : " repetitions", " run");
        if (failed.empty()) {
            ending += "; none failed\n";
        } else {
            ending += concat("; ", std::to_string(failed.size()), " failed: ");
            support::append_listed(ending, failed.size(),
                                   [&](std::size_t i) { return repetition_text(failed[i], options.repeat); });
            ending += "\n";
        }
        if (IoResult error = repetition_output(options).write(ending)) return io_failure(io_context, *error);
    }
    if (!failed.empty()) return failing_status();
    if (settings != nullptr && settings->only_ignored != nullptr) *settings->only_ignored = verdict.only_ignored;
    return verdict.only_ignored && options.skip_exit_code ? *options.skip_exit_code : 0;
}

// Runs the table; a failed run ends the process, unless the caller takes
// the status back (a front-end whose run returns, as RUN_ALL_TESTS does).
int run_table(std::span<const CaseDescriptor> table, std::span<const std::string_view> args,
              const front_end::TableSettings* settings, bool returning) {
    // A closed pipe is a failed write, reported like any other.
    const auto previous_pipe = std::signal(SIGPIPE, SIG_IGN);
    take_report_streams();
    set_thread_name("main");
    configure_backtraces();
    const std::terminate_handler previous_terminate = std::get_terminate();
    set_between_runs(false);
    // Before the run starts a thread of its own.
    decide_worker_start();
    int status = failing_status();
    try {
        status = run(table, args, settings);
    } catch (...) {
        const AbortInfo info = describe_abort(std::current_exception());
        (void)report_err().write(abort_report(info, "an unknown location"));
        end_process(failing_status());
    }
    // A case stopped at its time limit in this process runs on: the code
    // after the run would run under its feet.
    if (!returning || case_threads_abandoned()) {
        if (status != 0) end_process(status);
        return status;
    }
    // What the program does next goes where it would without the run.
    flush_stdio_without_waiting();
    restore_raw_standard_output();
    set_between_runs(true);
    std::set_terminate(previous_terminate);
    if (previous_pipe != SIG_ERR) std::signal(SIGPIPE, previous_pipe);
    return status;
}

}  // namespace

void run_case_table(std::span<const CaseDescriptor> table, std::span<const std::string_view> args) {
    (void)run_table(table, args, nullptr, false);
}

namespace front_end {

void write_outside_cases(std::string_view text) noexcept { write_unowned(text); }

void apply(const TableSettings& settings, RunnerOptions& options) {
    if (!options.isolation && settings.process_isolation_by_default) options.isolation = Isolation::Process;
    // Worker processes default to one per processor; threads, to the front-end's count.
    const bool processes = options.isolation == Isolation::Process && supervised(options);
    if (!options.test_threads && !processes && settings.default_threads && !process_environment(kThreadsVariable))
        options.test_threads = settings.default_threads;
    if (settings.xml_output_file) {
        options.xml_output_file = settings.xml_output_file;
        options.xml_output_setting = settings.output_setting;
    }
    if (settings.json_output_file) {
        options.json_output_file = settings.json_output_file;
        options.json_output_setting = settings.output_setting;
    }
    options.filtered_before = settings.filtered_out;
    // The front-end's own flags for these are not gated.
    if (settings.shuffle) options.shuffle = true;
    if (settings.shuffle_seed) {
        options.shuffle = true;
        options.shuffle_seed = settings.shuffle_seed;
    }
    if (settings.fail_fast) options.fail_fast = true;
    options.group_of = settings.group_of;
    options.directory_per_worker = settings.directory_per_worker;
    if (!options.format_chosen) options.console_reporter = settings.console_reporter;
    options.xml_reporter = settings.xml_reporter;
    options.json_reporter = settings.json_reporter;
    // The runner's own console, when chosen, reads as it always has.
    options.quiet_returned_failures = settings.quiet_returned_failures && !options.format_chosen;
    if (settings.repeat && !process_environment("RUNNER_REPEAT")) options.repeat = *settings.repeat;
}

int run_case_table(std::span<const CaseDescriptor> table, std::span<const std::string_view> args,
                   const TableSettings& settings) {
    if (settings.failing_status != 0) set_failing_status(settings.failing_status);
    return run_table(table, args, &settings, settings.returns);
}

namespace {
std::atomic<AfterLastCase> g_after_last_case{nullptr};
}  // namespace

void set_outside_failures(OutsideFailures hook) noexcept { g_outside_failures = hook; }

namespace {
// The phase running outside any case, for what a hung after_last_case names.
std::mutex g_phase_mutex;
std::string g_phase_outside_cases;  // under g_phase_mutex
}  // namespace

UnchargedPhase::UnchargedPhase(std::string phase) : context_(current_case()) {
    if (context_ != nullptr) {
        static_cast<CaseContext*>(context_)->begin_uncharged(std::move(phase));
        return;
    }
    const std::lock_guard lock(g_phase_mutex);
    g_phase_outside_cases = std::move(phase);
}

UnchargedPhase::~UnchargedPhase() {
    if (context_ != nullptr) {
        static_cast<CaseContext*>(context_)->end_uncharged();
        return;
    }
    const std::lock_guard lock(g_phase_mutex);
    g_phase_outside_cases.clear();
}

bool redirect_case_stream(int fd, int target) noexcept { return caserunner::redirect_case_stream(fd, target); }
void end_case_stream(int fd) noexcept { caserunner::end_case_stream(fd); }

void report_to_standard_streams() noexcept { take_report_streams(); }

void set_after_last_case(AfterLastCase hook) noexcept { g_after_last_case = hook; }

std::optional<std::string> after_last_case(std::chrono::milliseconds limit, void (*on_hang)(const std::string& error)) {
    const AfterLastCase hook = g_after_last_case.load();
    if (hook == nullptr) return std::nullopt;
    struct Watch {
        std::mutex mutex;
        std::condition_variable over;
        bool done = false;
    };
    const auto watch = std::make_shared<Watch>();
    const auto bound = kUnchargedLimitFactor * limit;
    std::thread watchdog([watch, bound, on_hang] {
        std::unique_lock lock(watch->mutex);
        if (watch->over.wait_for(lock, bound, [&] { return watch->done; })) return;
        std::string phase;
        {
            const std::lock_guard phase_lock(g_phase_mutex);
            phase = g_phase_outside_cases.empty() ? std::string("the tear-down after the last case")
                                                  : g_phase_outside_cases;
        }
        on_hang(concat(phase, " ran for over ",
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()),
                       " seconds (", std::to_string(kUnchargedLimitFactor),
                       " times the time limit) after the last case and was stopped; the run fails"));
    });
    std::optional<std::string> error = hook();
    {
        const std::lock_guard lock(watch->mutex);
        watch->done = true;
    }
    watch->over.notify_one();
    watchdog.join();
    return error;
}

std::optional<std::string> after_last_case() {
    // Once per repetition in the process that ran the cases.
    if (const AfterLastCase hook = g_after_last_case.load()) return hook();
    return std::nullopt;
}

bool cases_side_by_side() noexcept { return ::caserunner::cases_side_by_side(); }

bool set_case_detail(std::string detail) noexcept {
    CaseContext* context = current_case();
    if (context == nullptr) return false;
    try {
        context->set_detail(std::move(detail));
    } catch (...) {
        return false;
    }
    return true;
}

const CaseDescriptor* running_case() noexcept {
    const CaseContext* context = current_case();
    return context != nullptr ? &context->descriptor() : nullptr;
}

}  // namespace front_end
}  // namespace caserunner

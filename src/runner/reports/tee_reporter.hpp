/*
 * Passes a run's events on to two reporters that it owns. The event methods go through both(),
 * which takes the call as a lambda and runs it on the first reporter and then on the second.
 * run_finished stands apart because it returns a RunVerdict, whose fields have to be merged rather
 * than picked as a whole.
 */
#pragma once
// One run reported in two formats at once: every event goes to both
// reporters; the first one's verdict decides, and an error of either fails.

#include <memory>

#include "runner/reports/reporter.hpp"

namespace caserunner {

class TeeReporter final : public Reporter {
public:
    // Takes ownership of both reporters. Neither may be null, since events dereference them
    // without a check.
    TeeReporter(std::unique_ptr<Reporter> first, std::unique_ptr<Reporter> second) noexcept
        : first_(std::move(first)), second_(std::move(second)) {}

    IoResult discovery_started() override { return both([&](Reporter& r) { return r.discovery_started(); }); }
    IoResult case_discovered(const CaseDescriptor& descriptor, std::string_view kind_word) override {
        return both([&](Reporter& r) { return r.case_discovered(descriptor, kind_word); });
    }
    IoResult discovery_finished(const DiscoverySummary& summary) override {
        return both([&](Reporter& r) { return r.discovery_finished(summary); });
    }
    IoResult run_started(std::size_t count, std::optional<std::uint64_t> seed) override {
        return both([&](Reporter& r) { return r.run_started(count, seed); });
    }
    IoResult case_started(const CaseDescriptor& descriptor) override {
        return both([&](Reporter& r) { return r.case_started(descriptor); });
    }
    IoResult case_running_long(const CaseDescriptor& descriptor) override {
        return both([&](Reporter& r) { return r.case_running_long(descriptor); });
    }
    IoResult case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                           const std::optional<Duration>& exec_time, std::string_view output,
                           const RunSummary& summary) override {
        return both([&](Reporter& r) { return r.case_finished(descriptor, outcome, exec_time, output, summary); });
    }
    RunVerdict run_finished(const RunSummary& summary) override {
        RunVerdict verdict = first_->run_finished(summary);
        // The second finishes its report even when the first returned an error.
        const RunVerdict second = second_->run_finished(summary);
        // The second's error is taken over only when the first has none. The success flag stays
        // the first's and can be true beside that error, so a caller has to look at error before
        // success.
        if (!verdict.error) verdict.error = second.error;
        return verdict;
    }

private:
    // The second hears every event even when the first failed to write it.
    template <class Event>
    IoResult both(Event event) {
        IoResult first = event(*first_);
        IoResult second = event(*second_);
        // When both fail, the first's error is returned and the second's is dropped.
        return first ? first : second;
    }

    std::unique_ptr<Reporter> first_;
    std::unique_ptr<Reporter> second_;
};

}  // namespace caserunner

/*
 * Turns the way a case ended into its outcome, and its running time into a time class.
 * determine_outcome() settles a skip first, then holds the ending against the should-panic mode,
 * and last may turn an Ok into TimeLimitExceeded by way of classify_time(), which takes its limits
 * from thresholds_for(). The functions keep no state and work from their arguments alone.
 */
#include "runner/execution/outcome.hpp"

#include <string>

#include "caserunner/support/abort.hpp"
#include "caserunner/support/text.hpp"

namespace caserunner {
namespace {

using support::concat;

// Whether a time has reached a limit, for every limit up to 2^64 - 1 ms:
// t ns >= L ms exactly when the whole milliseconds of t are at least L, which
// compares without multiplying L into overflow.
bool reaches(Duration time, Milliseconds limit) noexcept {
    // For a limit of 100 ms, 99'999'999 ns gives 99 and falls short, while 100'000'000 ns gives
    // 100 and reaches it. A negative time counts as 0, which reaches only a limit of 0.
    const auto whole_millis = time.count() < 0 ? 0 : static_cast<std::uint64_t>(time.count()) / 1'000'000;
    return limit.count() <= whole_millis;
}

std::string location_suffix(const CaseDescriptor& d) {
    // Brings its own " at ", so that a message for a case without a path ends cleanly.
    std::string site = declaration_site(d);
    return site.empty() ? site : concat(" at ", site);
}

}  // namespace

std::string declaration_site(const CaseDescriptor& d) {
    if (d.source_path.empty()) return {};
    return concat(d.source_path, ":", std::to_string(d.start_line), ":", std::to_string(d.start_col));
}

TimeThresholds thresholds_for(CaseKind kind, const CaseTimeSettings& settings) noexcept {
    switch (kind) {
        case CaseKind::Unit: return settings.unit;
        case CaseKind::Integration: return settings.integration;
        case CaseKind::Doc: return settings.doc;
        case CaseKind::Unknown: break;
    }
    // Reached for Unknown, and for a value outside the enumeration.
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

TimeClass classify_time(const CaseDescriptor& descriptor, Duration exec_time,
                        const CaseTimeSettings& settings) noexcept {
    const TimeThresholds limits = thresholds_for(descriptor.kind, settings);
    // Critical is tested first, since a time past it is normally past the warning as well. For an
    // unknown kind, 60 s is already Warn and 130 s is Critical.
    if (reaches(exec_time, limits.critical)) return TimeClass::Critical;
    if (reaches(exec_time, limits.warn)) return TimeClass::Warn;
    return TimeClass::Normal;
}

std::optional<std::string_view> ignore_reason(const CaseDescriptor& descriptor, const CaseOutcome& outcome) noexcept {
    // A skip without a reason falls through to the declaration's. The view returned here points
    // into `outcome`, which must outlive it.
    if (outcome.kind == CaseOutcome::Kind::Ignored && !outcome.text.empty()) return outcome.text;
    return descriptor.ignore_message;
}

CaseOutcome determine_outcome(const CaseDescriptor& d, const CaseEnding& ending,
                              const std::optional<CaseTimeSettings>& time_settings,
                              const std::optional<Duration>& exec_time) {
    // A skip ends the case before it could pass, fail or abort as expected.
    if (ending.skipped) return CaseOutcome::skipped(ending.message);
    CaseOutcome outcome;
    switch (d.should_panic.mode) {
        case ShouldPanic::Mode::No:
            outcome = ending.aborted ? CaseOutcome::failed() : CaseOutcome::ok();
            break;
        case ShouldPanic::Mode::Yes:
        case ShouldPanic::Mode::YesWithMessage: {
            if (!ending.aborted) {
                outcome = CaseOutcome::failed_with(concat("test did not panic as expected", location_suffix(d)));
                break;
            }
            // Checked before the two modes part, so a wrong type fails the case whether or not a
            // message is expected too, and the text is then not looked at.
            if (d.should_panic.type != nullptr && !ending.type_matched) {
                outcome = CaseOutcome::failed_with(
                    concat("panic was not of the expected type\n   thrown type: ",
                           ending.thrown_type.empty() ? std::string("none (the process ended)")
                                                      : concat("`", ending.thrown_type, "`"),
                           "\n expected type: `", support::readable_type_name(*d.should_panic.type), "`"));
                break;
            }
            if (d.should_panic.mode == ShouldPanic::Mode::Yes) {
                outcome = CaseOutcome::ok();
                break;
            }
            const std::string_view expected = d.should_panic.expected;
            // A payload without text has nothing to search, so the note names its type instead.
            if (!ending.text) {
                outcome = CaseOutcome::failed_with(concat("expected panic with string value,\n found non-string value: `",
                                                          ending.type_name, "`\n     expected substring: ",
                                                          support::debug_quoted(expected)));
            } else if (ending.message.find(expected) != std::string::npos) {
                // A substring is enough: "out of range" accepts "index 7 out of range", and an
                // empty expectation accepts any text.
                outcome = CaseOutcome::ok();
            } else {
                outcome = CaseOutcome::failed_with(concat(
                    "panic did not contain expected string\n      panic message: ", support::debug_quoted(ending.message),
                    "\n expected substring: ", support::debug_quoted(expected)));
            }
            break;
        }
    }
    // Only an Ok is overridden, so a case that failed keeps its own note however long it took. An
    // expected panic that comes too late is caught here as well. A time in the Warn class changes
    // nothing, nor does a case whose time was not measured.
    if (outcome.kind == CaseOutcome::Kind::Ok && time_settings && time_settings->fail_on_excess && exec_time &&
        classify_time(d, *exec_time, *time_settings) == TimeClass::Critical)
        outcome = CaseOutcome::time_limit_exceeded();
    return outcome;
}

}  // namespace caserunner

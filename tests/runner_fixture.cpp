// runner_fixture: the case runner over synthetic cases that take every path
// of the runner: passing, failing, ignored, expected aborts, output on both
// streams and from a child thread, odd names, every kind, slow cases.
#include <array>
#include <chrono>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "runner/capture.hpp"
#include "runner/core.hpp"
#include "support/abort.hpp"

namespace {

using runner::CaseDescriptor;
using runner::CaseKind;
using runner::ShouldPanic;

void returns() {}

void fail_invalid_utf8() {
    std::cout << "bad \xFF\xFE bytes\n";
    support::abort_with("invalid bytes above");
}

void fail_message() {
    std::cout << "about to fail\n";
    support::abort_with("values differ: \"a\" & <b>\nsecond line");
}

void ignored_plain() { std::cout << "ignored_plain ran\n"; }

void long_running() { std::this_thread::sleep_for(std::chrono::seconds(61)); }

void pass_prints() {
    std::cout << "line one\nline two\n";
    std::cerr << "to stderr\n";
}

void pass_thread_prints() {
    std::thread child = runner::start_thread([] { std::cout << "from child thread\n"; });
    child.join();
}

void should_panic_any() { support::abort_with("expected abort"); }
void should_panic_message_mismatch() { support::abort_with("haystack \"only\""); }
void should_panic_message_ok() { support::abort_with("a needle in it"); }
void should_panic_non_text() { support::abort_with_value(42); }
void slow_unit() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

constexpr std::string_view kSourcePath = "tests/runner_fixture.cpp";

template <void (*Body)()>
constexpr CaseDescriptor fixture_case(std::string_view name, std::uint32_t line, CaseKind kind,
                                      ShouldPanic should_panic = ShouldPanic::no(), bool ignore = false,
                                      std::optional<std::string_view> ignore_message = std::nullopt) {
    CaseDescriptor d;
    d.name = name;
    d.ignore = ignore;
    d.ignore_message = ignore_message;
    d.source_path = kSourcePath;
    d.start_line = d.end_line = line;
    d.start_col = 5;
    d.end_col = 5 + static_cast<std::uint32_t>(name.size());
    d.should_panic = should_panic;
    d.kind = kind;
    d.entry = runner::CaseEntry::of_case(&runner::run_case_entry<Body>);
    return d;
}

// In ascending byte order of names.
constexpr std::array kFixtureCases = {
    fixture_case<returns>("esc \"q\" \\ \tx\x1Fy\x7Fz \xC3\xA9", __LINE__, CaseKind::Integration),
    fixture_case<fail_invalid_utf8>("fail_invalid_utf8", __LINE__, CaseKind::Integration),
    fixture_case<fail_message>("fail_message", __LINE__, CaseKind::Integration),
    fixture_case<returns>("guide.md - sample (line 7)", __LINE__, CaseKind::Doc),
    fixture_case<ignored_plain>("ignored_plain", __LINE__, CaseKind::Integration, ShouldPanic::no(), true),
    fixture_case<returns>("ignored_reason", __LINE__, CaseKind::Integration, ShouldPanic::no(), true, "needs network"),
    fixture_case<long_running>("long_running", __LINE__, CaseKind::Integration, ShouldPanic::no(), true,
                               "runs for 61 seconds"),
    fixture_case<returns>("mod_a::inner::unit_pass", __LINE__, CaseKind::Unit),
    fixture_case<pass_prints>("pass_prints", __LINE__, CaseKind::Integration),
    fixture_case<returns>("pass_quiet", __LINE__, CaseKind::Integration),
    fixture_case<pass_thread_prints>("pass_thread_prints", __LINE__, CaseKind::Integration),
    fixture_case<should_panic_any>("should_panic_any", __LINE__, CaseKind::Integration, ShouldPanic::yes()),
    fixture_case<should_panic_message_mismatch>("should_panic_message_mismatch", __LINE__, CaseKind::Integration,
                                                ShouldPanic::with_message("needle")),
    fixture_case<should_panic_message_ok>("should_panic_message_ok", __LINE__, CaseKind::Integration,
                                          ShouldPanic::with_message("needle")),
    fixture_case<returns>("should_panic_no_abort", __LINE__, CaseKind::Integration, ShouldPanic::yes()),
    fixture_case<should_panic_non_text>("should_panic_non_text", __LINE__, CaseKind::Integration,
                                        ShouldPanic::with_message("needle")),
    fixture_case<slow_unit>("slow_unit", __LINE__, CaseKind::Unit),
    fixture_case<returns>("unknown_kind_pass", __LINE__, CaseKind::Unknown),
};

constexpr bool strictly_ascending() {
    for (std::size_t i = 1; i < kFixtureCases.size(); ++i)
        if (!(kFixtureCases[i - 1].name < kFixtureCases[i].name)) return false;
    return true;
}
static_assert(strictly_ascending(), "registration order is ascending byte order of names");

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv, argv + argc);
    runner::run_case_table(kFixtureCases, args);
    return 0;
}

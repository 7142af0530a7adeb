// runner_fixture: the case runner over synthetic cases that take every path
// of the runner: passing, failing, ignored, expected aborts, output on both
// streams and from a child thread, odd names, every kind, slow cases.
#include <array>
#include <chrono>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "caserunner/cases.hpp"
#include "caserunner/capture.hpp"
#include "caserunner/support/abort.hpp"

namespace {
namespace support = caserunner::support;
// The bodies come first, at the lines the abort reports in the tests' expected
// output name; the case declarations follow. The program's main is the
// runner's own (CaseRunner::main).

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
    std::thread child = caserunner::start_thread([] { std::cout << "from child thread\n"; });
    child.join();
}

void should_panic_any() { support::abort_with("expected abort"); }
void should_panic_message_mismatch() { support::abort_with("haystack \"only\""); }
void should_panic_message_ok() { support::abort_with("a needle in it"); }
void should_panic_non_text() { support::abort_with_value(42); }
void slow_unit() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

// Every fixture case is declared as FIX(body, options...) at the start of
// its line, so the runner records column 5, the body's name, for each. Most
// cases are integration cases; `returns` backs every case that only has to
// return, under names that need not be C++ identifiers.
#define FIX(BODY, ...) RUNNER_CASE_FUNCTION_AS(FIX, (caserunner::kind::integration), BODY, __VA_ARGS__)

// The declarations below keep fixed lines: the tests' expected reports name
// them (should_panic_no_abort is declared on line 92).
// Registration sorts them by name; they are written in that order anyway.
//
// What they cover:
// - a name with quotes, a backslash, a tab, C0 and DEL bytes and non-ASCII
//   text, for the escaping of every report;
// - failures with output before them, one with bytes that are not UTF-8;
// - a doc-kind name with blanks and parentheses, a unit-kind name with `::`;
// - ignored cases with and without a reason, one that would run for a minute
//   (the long-running notice);
// - passing cases quiet, printing on both streams and from a child thread;
// - every expected-abort outcome: any abort, the message found, the message
//   missing, no abort at all, and an abort that carries no text;
// - a slow unit case (the timing classes) and a case of unknown kind.
// The bodies above run in the cases' threads, so their aborts report there.
FIX(returns, caserunner::named("esc \"q\" \\ \tx\x1Fy\x7Fz \xC3\xA9"));
FIX(fail_invalid_utf8);
FIX(fail_message);
FIX(returns, caserunner::named("guide.md - sample (line 7)"), caserunner::kind::doc);
FIX(ignored_plain, caserunner::ignore);
FIX(returns, caserunner::named("ignored_reason"), caserunner::ignore("needs network"));
FIX(long_running, caserunner::ignore("runs for 61 seconds"));

FIX(returns, caserunner::named("mod_a::inner::unit_pass"), caserunner::kind::unit);
FIX(pass_prints);
FIX(returns, caserunner::named("pass_quiet"));
FIX(pass_thread_prints);
FIX(should_panic_any, caserunner::should_panic);
FIX(should_panic_message_mismatch, caserunner::should_panic("needle"));

FIX(should_panic_message_ok, caserunner::should_panic("needle"));

FIX(returns, caserunner::named("should_panic_no_abort"), caserunner::should_panic);
FIX(should_panic_non_text, caserunner::should_panic("needle"));

FIX(slow_unit, caserunner::kind::unit);
FIX(returns, caserunner::named("unknown_kind_pass"), caserunner::kind::unknown);

#undef FIX

}  // namespace

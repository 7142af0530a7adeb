// capture_fixture: the runner over cases that print by every means a C++
// program has (threads started any way, C stdio) and fail in every way
// (a returned failure text, output XML cannot hold). The capture tests run it.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "caserunner/core.hpp"
#include "caserunner/support/abort.hpp"

namespace {

using caserunner::CaseDescriptor;

// std::launch::async forces a separate thread; a deferred task would run on the calling thread
// inside get(). The get() also waits, so the text is written before the case ends.
void async_prints() {
    std::async(std::launch::async, [] { std::cout << "from std::async\n"; }).get();
}

// The numbers give the order of the writes. C++ streams and C stdio alternate on purpose, so a
// buffer kept by one of them would show up as lines out of order.
void c_stdio() {
    std::cout << "cout 1\n";
    std::printf("printf %d\n", 2);
    std::puts("puts 3");
    std::fputs("fputs 4\n", stdout);
    // Nine is the length of "fwrite 5\n" without its terminating zero.
    std::fwrite("fwrite 5\n", 1, 9, stdout);
    std::putchar('6');
    std::putchar('\n');
    std::fprintf(stderr, "stderr 7\n");
    std::cerr << "cerr 8\n";
    std::thread([] { std::printf("thread printf 9\n"); }).join();
}

// The printed text opens what looks like a CDATA section, never closes it and ends without a line
// break, so the failure report has to start its own line.
void cdata_output() {
    std::cout << "a<![CDATA[\nb";
    caserunner::support::abort_with("fails after CDATA-like output");
}

void esc_output() {
    std::cout << "\x1b[31mred\x1b[0m\n";
    caserunner::support::abort_with("fails after \x1b[1mESC\x1b[0m output");
}

void jthread_prints() {
    // The destructor of std::jthread joins, so the child has finished by the time the function
    // returns.
    std::jthread child([] { std::cout << "from std::jthread\n"; });
}

void many_threads() {
    std::vector<std::thread> threads;
    // Each thread copies t, as the loop goes on changing it. A line is written by a single printf
    // call, so lines may change places but are not expected to split.
    for (int t = 0; t < 50; ++t)
        threads.emplace_back([t] { std::printf("%s\n", ("line " + std::to_string(t)).c_str()); });
    for (std::thread& thread : threads) thread.join();
}

void nested_threads() {
    // Each level joins the one below, so the grandchild's text is out before the case returns.
    std::thread([] { std::thread([] { std::cout << "from a grandchild\n"; }).join(); }).join();
}

// Has the signature of a case entry already, so the table takes its address directly instead of
// going through body.
std::optional<std::string> returns_failure_text() {
    std::cout << "before returning\n";
    return "a returned failure text";
}

void quiet() {}

void std_thread_prints() {
    std::thread([] { std::cout << "from std::thread\n"; }).join();
}

constexpr std::string_view kSourcePath = "tests/capture_fixture.cpp";

// Describes a case as a one-line span. The end column is exclusive: "c_stdio" has 7 characters and
// runs from column 5 to 12.
constexpr CaseDescriptor fixture_case(std::string_view name, std::uint32_t line, caserunner::CaseFunction entry) {
    CaseDescriptor d;
    d.name = name;
    d.source_path = kSourcePath;
    d.start_line = d.end_line = line;
    // The capture tests look for this column in the reported failure location, so the two must
    // change together.
    d.start_col = 5;
    d.end_col = 5 + static_cast<std::uint32_t>(name.size());
    d.kind = caserunner::CaseKind::Integration;
    d.entry = caserunner::CaseEntry::of_case(entry);
    return d;
}

// Turns a function that returns nothing into a case entry, with one run_case_entry instantiation
// per function.
template <void (*Body)()>
constexpr caserunner::CaseFunction body() {
    return &caserunner::run_case_entry<Body>;
}

// In ascending byte order of names.
constexpr std::array kCases = {
    fixture_case("async_prints", __LINE__, body<async_prints>()),
    fixture_case("c_stdio", __LINE__, body<c_stdio>()),
    fixture_case("cdata_output", __LINE__, body<cdata_output>()),
    fixture_case("esc_output", __LINE__, body<esc_output>()),
    fixture_case("jthread_prints", __LINE__, body<jthread_prints>()),
    fixture_case("many_threads", __LINE__, body<many_threads>()),
    fixture_case("nested_threads", __LINE__, body<nested_threads>()),
    fixture_case("returns_failure_text", __LINE__, &returns_failure_text),
    fixture_case("std_thread_prints", __LINE__, body<std_thread_prints>()),
    // A name that is not valid UTF-8, with a tab and a carriage return.
    fixture_case("zz_bytes \xFF\t\r", __LINE__, body<quiet>()),
};

}  // namespace

int main(int argc, char** argv) {
    // The views point into argv, which outlives the run; the program name is passed on as the
    // first element.
    std::vector<std::string_view> args(argv, argv + argc);
    caserunner::run_case_table(kCases, args);
}

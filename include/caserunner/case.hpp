#pragma once
// One registered case: what the runner needs to select, run and report it.
// Descriptors are constexpr data, so a case table costs no start-up work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

namespace caserunner {

enum class CaseKind : std::uint8_t { Unit, Integration, Doc, Unknown };

// Whether a case is expected to abort, with which text in its message, and
// with an exception of which type.
struct ShouldPanic {
    enum class Mode : std::uint8_t { No, Yes, YesWithMessage };
    Mode mode = Mode::No;
    std::string_view expected;  // for YesWithMessage
    // With an expected type: whether the exception being handled is one,
    // and that type's name.
    bool (*type_matches)() noexcept = nullptr;
    const std::type_info* type = nullptr;

    static constexpr ShouldPanic no() { return {}; }
    static constexpr ShouldPanic yes() { return {Mode::Yes, {}}; }
    static constexpr ShouldPanic with_message(std::string_view text) { return {Mode::YesWithMessage, text}; }
    static constexpr ShouldPanic of_type(bool (*matches)() noexcept, const std::type_info* type) {
        return {Mode::Yes, {}, matches, type};
    }
    constexpr ShouldPanic with_message_too(std::string_view text) const {
        return {Mode::YesWithMessage, text, type_matches, type};
    }
    constexpr bool expects_abort() const noexcept { return mode != Mode::No; }
};

// A case function returns nothing on success; a failure text counts as an
// abort with that text. Benchmarks are a separate kind of entry.
using CaseFunction = std::optional<std::string> (*)();
using BenchmarkFunction = void (*)();

struct CaseEntry {
    CaseFunction run_case = nullptr;
    BenchmarkFunction run_benchmark = nullptr;

    static constexpr CaseEntry of_case(CaseFunction f) { return {f, nullptr}; }
    static constexpr CaseEntry of_benchmark(BenchmarkFunction f) { return {nullptr, f}; }
    constexpr bool is_benchmark() const noexcept { return run_benchmark != nullptr; }
};

// The wrapper a case descriptor runs: calls the body; returning is success,
// and an abort passes through to the runner unchanged.
template <void (*Body)()>
std::optional<std::string> run_case_entry() {
    Body();
    return std::nullopt;
}

struct CaseDescriptor {
    std::string_view name;
    bool ignore = false;
    std::optional<std::string_view> ignore_message;
    std::string_view source_path;
    std::uint32_t start_line = 0;
    std::uint32_t start_col = 0;
    std::uint32_t end_line = 0;
    std::uint32_t end_col = 0;
    ShouldPanic should_panic;
    bool compile_fail = false;
    bool no_run = false;
    CaseKind kind = CaseKind::Unknown;
    CaseEntry entry;
    // Whatever the code that built the table attaches to the case; the
    // runner passes it through untouched.
    const void* context = nullptr;
};

}  // namespace caserunner

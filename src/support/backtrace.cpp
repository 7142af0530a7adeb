#include "caserunner/support/backtrace.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#if defined(CASERUNNER_HAVE_LIBBACKTRACE)
// The library carries its own copy of libbacktrace, with its entry points
// renamed, so that a program that links another copy meets no clash.
#define backtrace_create_state caserunner_backtrace_create_state
#define backtrace_pcinfo caserunner_backtrace_pcinfo
#define backtrace_syminfo caserunner_backtrace_syminfo
#include <backtrace.h>
#endif

namespace caserunner::support {
namespace {

struct Frame {
    std::string function;
    std::string file;  // empty without line information
    int line = 0;
    std::string fallback;  // the C library's form, when nothing better is known
};

// "binary(mangled+0x1f) [0x...]" as "function (binary+0x1f)".
std::string readable_symbol_line(std::string line) {
    const auto open = line.find('(');
    const auto plus = line.find('+', open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
        const std::string mangled = line.substr(open + 1, plus - open - 1);
        line = demangled_name(mangled.c_str()) + " (" + line.substr(0, open) + line.substr(plus, line.find(')', plus) - plus) + ")";
    }
    return line;
}

bool is_abort_machinery(std::string_view function) {
    for (std::string_view own :
         {"caserunner::support::Abort::Abort", "caserunner::support::ValueAbort", "caserunner::support::abort_with",
          "caserunner::support::current_backtrace"})
        if (function.find(own) != std::string_view::npos) return true;
    return false;
}

#if defined(CASERUNNER_HAVE_LIBBACKTRACE)

void ignore_error(void*, const char*, int) {}

backtrace_state* state() {
    // Created once and kept: it caches the debug information it has read.
    static backtrace_state* const shared = backtrace_create_state(nullptr, /*threaded=*/1, ignore_error, nullptr);
    return shared;
}

struct Lookup {
    std::vector<Frame>* frames;
    bool found = false;
};

int on_source_line(void* data, std::uintptr_t, const char* file, int line, const char* function) {
    auto* lookup = static_cast<Lookup*>(data);
    if (function == nullptr) return 0;
    lookup->found = true;
    lookup->frames->push_back({demangled_name(function), file != nullptr ? file : "", line, {}});
    return 0;
}

void on_symbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
    auto* lookup = static_cast<Lookup*>(data);
    if (symbol == nullptr) return;
    lookup->found = true;
    lookup->frames->push_back({demangled_name(symbol), {}, 0, {}});
}

#endif

// Every frame of the stack, inlined calls as frames of their own, innermost first.
std::vector<Frame> resolve(const Backtrace& addresses) {
    std::vector<Frame> frames;
    // The C library's form, asked for only when a frame has nothing better.
    std::unique_ptr<char*, void (*)(void*)> symbols(nullptr, std::free);
    const auto fallback = [&](std::size_t i) {
        if (!symbols) symbols.reset(::backtrace_symbols(addresses.data(), static_cast<int>(addresses.size())));
        return readable_symbol_line(symbols ? symbols.get()[i] : "?");
    };
    for (std::size_t i = 0; i < addresses.size(); ++i) {
#if defined(CASERUNNER_HAVE_LIBBACKTRACE)
        if (backtrace_state* const shared = state()) {
            // A return address points past its call; look up the call itself.
            const auto pc = reinterpret_cast<std::uintptr_t>(addresses[i]) - (i == 0 ? 0 : 1);
            Lookup lookup{&frames};
            const std::size_t start = frames.size();
            backtrace_pcinfo(shared, pc, on_source_line, ignore_error, &lookup);
            // Line tables name a function briefly ("run_case"); the symbol
            // table has its qualified name, for the function the address is
            // in (the last of its inlined chain).
            std::vector<Frame> symbol;
            Lookup by_symbol{&symbol};
            backtrace_syminfo(shared, pc, on_symbol, ignore_error, &by_symbol);
            if (!lookup.found && by_symbol.found) frames.push_back(std::move(symbol.front()));
            else if (lookup.found && by_symbol.found && frames.size() > start) frames.back().function = symbol.front().function;
            if (lookup.found || by_symbol.found) continue;
        }
#endif
        frames.push_back({{}, {}, 0, fallback(i)});
    }
    return frames;
}

}  // namespace

std::string demangled_name(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

bool backtraces_name_source_lines() noexcept {
#if defined(CASERUNNER_HAVE_LIBBACKTRACE)
    return true;
#else
    return false;
#endif
}

std::string describe_backtrace(const Backtrace& addresses, std::span<const std::string_view> stop_at) {
    const std::vector<Frame> frames = resolve(addresses);
    // The list starts below the abort facility's last frame: above it there
    // is only the capture itself (and a sanitizer's interceptor of it).
    std::size_t first = 0;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (is_abort_machinery(frames[i].function.empty() ? frames[i].fallback : frames[i].function)) first = i + 1;
    std::string out;
    for (std::size_t i = first, number = 0; i < frames.size(); ++i, ++number) {
        const Frame& frame = frames[i];
        const std::string_view name = frame.function.empty() ? std::string_view(frame.fallback) : frame.function;
        bool stop = false;
        for (std::string_view marker : stop_at) stop = stop || name.find(marker) != std::string_view::npos;
        if (stop && number > 0) break;
        out += std::to_string(number).insert(0, number < 10 ? "   " : "  ");
        out += ": ";
        out += name;
        if (!frame.file.empty()) {
            out += " at ";
            out += frame.file;
            out += ':';
            out += std::to_string(frame.line);
        }
        out += '\n';
    }
    return out;
}

}  // namespace caserunner::support

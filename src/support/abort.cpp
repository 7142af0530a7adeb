#include "support/abort.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace support {
namespace {

std::atomic<bool> g_capture_backtraces{false};

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

}  // namespace

void capture_backtraces(bool enabled) noexcept { g_capture_backtraces = enabled; }

bool capturing_backtraces() noexcept { return g_capture_backtraces; }

Backtrace current_backtrace() {
    if (!g_capture_backtraces) return {};
    Backtrace frames(64);
    const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    frames.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    return frames;
}

std::string describe_backtrace(const Backtrace& frames) {
    std::string out;
    if (frames.empty()) return out;
    std::unique_ptr<char*, void (*)(void*)> symbols(
        ::backtrace_symbols(frames.data(), static_cast<int>(frames.size())), std::free);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // "binary(mangled+0x1f) [0x...]": show the function readably.
        std::string line = symbols ? symbols.get()[i] : "?";
        const auto open = line.find('(');
        const auto plus = line.find('+', open);
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
            const std::string mangled = line.substr(open + 1, plus - open - 1);
            line = demangled(mangled.c_str()) + " (" + line.substr(0, open) + line.substr(plus, line.find(')', plus) - plus) + ")";
        }
        out += std::to_string(i).insert(0, i < 10 ? "   " : "  ");
        out += ": ";
        out += line;
        out += '\n';
    }
    return out;
}

Abort::Abort(std::string message, support::SourceLocation where)
    : message_(std::move(message)), where_(where), backtrace_(current_backtrace()) {}

std::string ValueAbort::type_name() const { return readable_type_name(*type_); }

void abort_with(std::string message, support::SourceLocation where) {
    throw Abort(std::move(message), where);
}

std::string readable_type_name(const std::type_info& type) { return demangled(type.name()); }

}  // namespace support

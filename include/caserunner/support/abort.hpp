#pragma once
// The program's one way to abort: a case check that fails, a definition/access
// mismatch in the parser, or a fatal runner setting. An abort is a C++
// exception. A text abort is anything derived from std::exception (its what()
// is the message); `abort_with` throws one that also carries the call site.
// A non-text abort is any other thrown value; `abort_with_value` throws one
// that carries the call site too.

#include <any>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "caserunner/support/backtrace.hpp"
#include "caserunner/support/source_location.hpp"

namespace caserunner::support {

// Return addresses of the call stack where an abort was raised (Backtrace);
// empty unless backtraces are being captured.

// Whether aborts capture their call stack from now on (off by default).
void capture_backtraces(bool enabled) noexcept;
bool capturing_backtraces() noexcept;
Backtrace current_backtrace();

// A text abort that knows where it was raised.
class Abort : public std::exception {
public:
    Abort(std::string message, support::SourceLocation where);
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }
    const support::SourceLocation& where() const noexcept { return where_; }
    const Backtrace& backtrace() const noexcept { return backtrace_; }

private:
    std::string message_;
    support::SourceLocation where_;
    Backtrace backtrace_;
};

// A non-text abort: the payload is an arbitrary value, not a message.
class ValueAbort {
public:
    template <class T>
    ValueAbort(T payload, support::SourceLocation where)
        : payload_(std::move(payload)), type_(&typeid(T)), where_(where), backtrace_(current_backtrace()) {}
    const std::any& payload() const noexcept { return payload_; }
    // Readable name of the payload's type, such as "int".
    std::string type_name() const;
    const support::SourceLocation& where() const noexcept { return where_; }
    const Backtrace& backtrace() const noexcept { return backtrace_; }

private:
    std::any payload_;
    const std::type_info* type_;
    support::SourceLocation where_;
    Backtrace backtrace_;
};

[[noreturn]] void abort_with(std::string message,
                             support::SourceLocation where = support::SourceLocation::current());

template <class T>
[[noreturn]] void abort_with_value(T payload,
                                   support::SourceLocation where = support::SourceLocation::current()) {
    throw ValueAbort(std::move(payload), where);
}

// Readable name of a type_info, demangled where the platform can.
std::string readable_type_name(const std::type_info& type);


}  // namespace caserunner::support

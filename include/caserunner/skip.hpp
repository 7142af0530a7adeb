#pragma once
// Ending a case at run time as ignored, when what it needs is not there:
//
//   if (!device_present()) caserunner::skip("no device attached");
//
// The case is reported as an ignored case is ("ignored, no device attached"),
// counts as ignored, not as a failure, and its output is not shown.

#include <string>
#include <string_view>

namespace caserunner {

// What skip() throws. It derives from no standard exception, so that code
// under test that catches std::exception does not swallow it.
class Skipped {
public:
    explicit Skipped(std::string reason) : reason_(std::move(reason)) {}
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

[[noreturn]] inline void skip(std::string_view reason = {}) { throw Skipped(std::string(reason)); }

}  // namespace caserunner

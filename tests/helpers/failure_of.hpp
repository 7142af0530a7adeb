#pragma once
// The failure text of a check: the message of the abort it raised, or
// "(no abort)" when it passed.

#include <functional>
#include <string>

#include "caserunner/support/abort.hpp"

namespace testing_support {

inline std::string failure_of(const std::function<void()>& check) {
    try {
        check();
    } catch (const caserunner::support::Abort& abort) {
        return abort.message();
    }
    return "(no abort)";
}

}  // namespace testing_support

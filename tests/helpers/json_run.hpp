#pragma once
// A run's JSON report read whole, for the end-to-end tests of runs that
// misbehave: every line an object, exactly one result per case, and the
// closing suite line.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "helpers/e2e_checks.hpp"
#include "helpers/json_line.hpp"

namespace testing_support {

// A JSON report read whole: every line an object, exactly one result per
// case, and the closing suite line.
struct JsonRun {
    std::map<std::string, JsonObject> results;
    JsonObject suite;
};

inline testing::AssertionResult read_json_run(const std::string& out, JsonRun& run) {
    if (out.empty() || out.back() != '\n') return testing::AssertionFailure() << "cut report:\n" << out;
    for (const std::string& line : lines_of(out)) {
        auto object = read_json_object(line);
        if (!object) return testing::AssertionFailure() << "not a JSON object: " << line << "\nin:\n" << out;
        if ((*object)["type"] == "suite" && (*object)["event"] != "started") run.suite = *object;
        if ((*object)["type"] != "test" || (*object)["event"] == "started") continue;
        const std::string name = (*object)["name"];
        if (!run.results.emplace(name, *object).second)
            return testing::AssertionFailure() << name << " is reported twice:\n" << out;
    }
    if (run.suite.empty()) return testing::AssertionFailure() << "no closing suite line:\n" << out;
    return testing::AssertionSuccess();
}

}  // namespace testing_support

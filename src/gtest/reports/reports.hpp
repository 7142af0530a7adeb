#pragma once
// GoogleTest's reports of a run, as the runner's reporters: its console,
// its XML document and its JSON document; and its listing documents.

#include <memory>
#include <string>
#include <vector>

#include "runner/front_end.hpp"

namespace caserunner::gtest {

struct TestEntry;

std::unique_ptr<::caserunner::Reporter> make_console_report(const front_end::ReportSetup& setup);
// Whether the last run's console was GoogleTest's (not a runner format the
// command line chose).
bool console_report_made() noexcept;
std::unique_ptr<::caserunner::Reporter> make_xml_report(const front_end::ReportSetup& setup);
std::unique_ptr<::caserunner::Reporter> make_json_report(const front_end::ReportSetup& setup);

// The documents --gtest_list_tests writes with --gtest_output: every suite
// of the program, each with its tests the filter selects.
std::string xml_listing(const std::vector<const TestEntry*>& selected);
std::string json_listing(const std::vector<const TestEntry*>& selected);

}  // namespace caserunner::gtest

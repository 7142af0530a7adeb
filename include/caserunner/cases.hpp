#pragma once
// Everything a file of cases needs: declaration (RUNNER_CASE and its
// options), checks (CHECK, caserunner::check_eq), and caserunner::start_thread for
// cases that start threads of their own.

#include "caserunner/capture.hpp"
#include "caserunner/case_directory.hpp"
#include "caserunner/check.hpp"
#include "caserunner/declare.hpp"
#include "caserunner/skip.hpp"

#pragma once
// A directory of the case's own, for files a case makes: named after it,
// fresh (made the first time the case asks for it, or before it starts where
// the environment names it), removed when it passes and kept (its path in
// the report) when it fails and holds something.
//
//   const std::string db = caserunner::case_directory() + "/store.db";
//
// Threads the case starts get the same one. The cases' children see it as
// TEST_TMPDIR and TMPDIR whenever their process runs one case at a time
// (process isolation, or one test thread).

#include <string>

namespace caserunner {

// The calling thread's case's directory, without a trailing slash; empty on
// a thread that works for no case.
std::string case_directory();

}  // namespace caserunner

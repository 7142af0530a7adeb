#pragma once
// The run's directory, and one directory per case under it. The run's is
// made once, under RUNNER_TMPDIR, else TEST_TMPDIR, else TMPDIR, else /tmp,
// before any worker starts; a case's is made before the case starts (fresh:
// what an earlier attempt left is removed), removed when the case passes and
// kept when it fails holding something. Its path is a function of the run's
// and the case's name, so the process that reports a case whose worker died
// finds it too.

#include <optional>
#include <string>
#include <string_view>

namespace caserunner {

// Makes the run's directory; the error line (without "error: ") when it cannot.
std::optional<std::string> open_run_directory(std::string_view program);
// In a worker started anew: the run's directory is the supervisor's.
void adopt_run_directory(const std::string& path);
// Removes the run's directory: what a passing run left in it with it, and
// nothing when a case's directory was kept. The environment is restored.
void close_run_directory(bool keep_contents);
// The run's directory; empty before it is opened.
const std::string& run_directory() noexcept;

// The directory of the case of this name.
std::string case_directory_path(std::string_view case_name);
// Makes it fresh; false when it cannot be made (the case then has none).
bool make_case_directory(const std::string& path);
// How a case's directory ends: removed after a pass (or when empty), else
// kept; the line that tells where, or nothing.
std::optional<std::string> settle_case_directory(const std::string& path, bool failed);

// One directory for the whole life of a worker process (a front-end's
// choice, as GoogleTest gives one temporary directory per process): every
// case the worker runs has it as its own, and the environment names it from
// the worker's start. Named after the worker's process id, so that the
// supervisor finds it when the worker dies.
std::string worker_directory_path(long pid);
// Makes the calling worker's; false when it cannot (its cases then get
// directories of their own).
bool open_worker_directory();
// The calling worker's; empty when it has none.
const std::string& worker_directory() noexcept;
// A case in it failed: it is kept, unless it is empty.
void keep_worker_directory() noexcept;
// Removed unless a case in it failed and left something there, which a
// note on standard error then names.
void close_worker_directory();
// The note that names a dead worker's directory, which stays unless it is
// empty; nothing when it is gone.
std::optional<std::string> settle_dead_worker_directory(long pid);

// TEST_TMPDIR and TMPDIR name `path` from now on in this process (the
// values before are restored by close_run_directory).
void point_temporary_directory_at(const std::string& path);

}  // namespace caserunner

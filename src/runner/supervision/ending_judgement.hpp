#pragma once
// Judging how a worker ended: its cause in words ("signal SIGSEGV (11)",
// "exit(3)"), the note a case's failure carries for it, and the cases that
// may have brought it down.

#include <span>
#include <string>
#include <vector>

#include "runner/selection/selection.hpp"
#include "runner/supervision/lane.hpp"

namespace caserunner {

// The cause of a worker's death: "signal SIGSEGV (11)", "exit(3)".
std::string death_cause(const Lane& lane, int status);
// The same in the words of a failure note.
std::string death_note(const Lane& lane, int status);
// The cases that may have brought the worker down, by what it shows (a
// case's fault marks the lane Damaged when its board names suspects).
std::vector<CaseId> death_candidates(Lane& lane, int status, std::span<const SelectedCase> cases,
                                     const std::vector<bool>& reported);

}  // namespace caserunner

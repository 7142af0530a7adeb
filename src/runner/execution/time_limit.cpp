#include "runner/execution/time_limit.hpp"

#include <algorithm>

namespace caserunner {

LimitCheck check_time_limit(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::duration limit,
                            std::chrono::steady_clock::duration grace, const ChargedTime& charged,
                            std::chrono::steady_clock::time_point now) {
    const auto due = start + limit + grace + charged.uncharged;
    if (!charged.phase_since) return {now >= due, false, due};
    // The case's own clock stands while the phase runs: it is looked at
    // again when the phase reaches its own limit, or when the case would
    // reach its if the phase ended now, whichever comes first.
    const auto phase_due = *charged.phase_since + kUnchargedLimitFactor * limit + grace;
    if (now >= phase_due) return {true, true, phase_due};
    const auto due_after_phase = due + (now - *charged.phase_since);
    return {false, false, std::min(phase_due, std::max(due_after_phase, now + std::chrono::milliseconds(1)))};
}

}  // namespace caserunner

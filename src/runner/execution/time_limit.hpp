#pragma once
// A case's time limit by what the case is charged for. A phase run inside
// the case that is not its own (a front-end's suite set-up or tear-down)
// does not count against it, and has a limit of its own, kUnchargedLimitFactor
// times the case's. The worker that runs the case keeps the limit; the
// supervisor looks on the same terms, a grace later, as a backstop.

#include <chrono>
#include <optional>

namespace caserunner {

// How many times a case's time limit a phase run inside the case that is
// not its own may take.
inline constexpr int kUnchargedLimitFactor = 10;

struct ChargedTime {
    std::chrono::steady_clock::duration uncharged{};  // the phases that ended
    // When the phase running now began (none: no phase runs).
    std::optional<std::chrono::steady_clock::time_point> phase_since;
};

struct LimitCheck {
    bool over = false;        // past the limit (or the phase past its own)
    bool phase_over = false;  // the phase running is what went past
    // When to look again while not over: the earliest moment it could be.
    std::chrono::steady_clock::time_point next;
};

LimitCheck check_time_limit(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::duration limit,
                            std::chrono::steady_clock::duration grace, const ChargedTime& charged,
                            std::chrono::steady_clock::time_point now);

}  // namespace caserunner

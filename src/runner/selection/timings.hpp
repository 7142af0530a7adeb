#pragma once
// Each case's duration, kept in a file from one run to the next
// (RUNNER_TIMINGS), so that a run starts its longest cases first: the last
// case to start is then a short one, and the run ends sooner. One line per
// case: the nanoseconds, a space, the name. Names with a line break in them
// are not kept.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runner/selection/selection.hpp"

namespace caserunner {

class Timings {
public:
    // What the file holds; nothing when it does not exist yet. Lines that do
    // not read are passed over.
    static Timings load(const std::string& path);

    // The longest known cases first, then in their order the ones not known
    // (which may be long too), then the rest, longest first.
    void order_longest_first(std::vector<SelectedCase>& cases) const;

    void record(std::string_view name, std::chrono::nanoseconds duration);
    // Whether a duration was recorded since the file was read.
    bool changed() const noexcept { return changed_; }

    // Writes every duration known (this run's over the earlier ones) to a new
    // file that then replaces the old; the error when it cannot.
    std::optional<std::string> save(const std::string& path) const;

private:
    std::unordered_map<std::string, std::uint64_t> nanoseconds_;
    bool changed_ = false;
};

}  // namespace caserunner

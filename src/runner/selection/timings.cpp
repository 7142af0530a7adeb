/*
 * Keeps a map from case name to nanoseconds, filled from a text file, used to reorder the cases
 * and written back whole. Names loaded but not recorded again keep their old duration in the next
 * save. Ordering sees only what the map holds at that moment, so later calls to record do not
 * affect it.
 */
#include "runner/selection/timings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "caserunner/support/text.hpp"
#include "runner/output/io.hpp"
#include "runner/output/replacement_file.hpp"
#include "support/number.hpp"

namespace caserunner {

Timings Timings::load(const std::string& path) {
    Timings timings;
    // A FIFO or a device there is never opened (its save says what it is).
    if (not_a_regular_file(path)) return timings;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        // Only the first space separates, so a name may hold spaces: "120 parses a b" gives 120
        // and "parses a b".
        const std::size_t space = line.find(' ');
        if (space == std::string::npos || space + 1 >= line.size()) continue;
        const support::DecimalNumber number = support::read_decimal(std::string_view(line).substr(0, space));
        if (!number) continue;
        // When a name appears twice, the later line wins.
        timings.nanoseconds_[line.substr(space + 1)] = number.value;
    }
    return timings;
}

void Timings::order_longest_first(std::vector<SelectedCase>& cases) const {
    if (nanoseconds_.empty()) return;
    std::vector<std::pair<std::uint64_t, std::size_t>> keys;  // (known duration + 1, or max when unknown), position
    keys.reserve(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto known = nanoseconds_.find(std::string(cases[i].descriptor.name));
        keys.emplace_back(known == nanoseconds_.end() ? UINT64_MAX : known->second, i);
    }
    // Cases without a duration share the largest key and so come first, in their incoming order,
    // which the stable sort keeps: 5, unknown, 9 becomes unknown, 9, 5.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<SelectedCase> ordered;
    ordered.reserve(cases.size());
    for (const auto& [duration, position] : keys) ordered.push_back(std::move(cases[position]));
    cases = std::move(ordered);
}

void Timings::record(std::string_view name, std::chrono::nanoseconds duration) {
    // A line break would split the entry in two when loaded, and load skips an empty name.
    if (name.find('\n') != std::string_view::npos || name.empty()) return;
    // A negative count, if cast unclamped, would wrap to a huge value and sort near the front.
    nanoseconds_[std::string(name)] = static_cast<std::uint64_t>(std::max<std::int64_t>(duration.count(), 0));
    changed_ = true;
}

std::optional<std::string> Timings::save(const std::string& path) const {
    std::vector<std::pair<std::string_view, std::uint64_t>> entries(nanoseconds_.begin(), nanoseconds_.end());
    // The map's iteration order is unspecified; sorting by name makes equal contents give equal
    // text.
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& [name, nanoseconds] : entries) text += support::concat(std::to_string(nanoseconds), " ", name, "\n");
    // A file of its own first, then renamed over the old: a run that is
    // stopped halfway, or two runs at once, never leave half a file.
    ReplacementFile file;
    if (std::optional<FileProblem> problem = ReplacementFile::open(path, false, file)) return problem->why;
    if (const IoResult failed = write_all(file.fd(), text)) return std::strerror(failed->code);
    if (std::optional<std::string> problem = file.commit()) return problem;
    return std::nullopt;
}

}  // namespace caserunner

#include "parser/suggest.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace caserunner::parser {

namespace {

// The distance when it is at most `limit`, else some value above `limit`:
// a row whose every cell exceeds the limit can only lead to more.
std::size_t bounded_edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
    const std::size_t n = a.size(), m = b.size();
    // Three rows of the optimal-string-alignment table, on the stack for the
    // short words that command lines are made of.
    constexpr std::size_t kStackColumns = 64;
    std::array<std::size_t, 3 * kStackColumns> stack_rows;
    std::vector<std::size_t> heap_rows;
    std::size_t* rows = stack_rows.data();
    if (m + 1 > kStackColumns) {
        heap_rows.resize(3 * (m + 1));
        rows = heap_rows.data();
    }
    std::size_t* before = rows;
    std::size_t* previous = rows + (m + 1);
    std::size_t* current = rows + 2 * (m + 1);
    for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = i;
        std::size_t row_min = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            std::size_t cell = std::min(previous[j] + 1, current[j - 1] + 1);
            cell = std::min(cell, previous[j - 1] + cost);
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                cell = std::min(cell, before[j - 2] + 1);
            current[j] = cell;
            row_min = std::min(row_min, cell);
        }
        // A swap reaches back two rows, so stop only when both exceed the limit.
        if (row_min > limit && i > 1) {
            std::size_t previous_min = previous[0];
            for (std::size_t j = 1; j <= m; ++j) previous_min = std::min(previous_min, previous[j]);
            if (previous_min > limit) return limit + 1;
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

// A cheap lower bound of the distance: each character kind (folded into 64
// buckets, which can only lower the count) that one word has and the other
// lacks needs an edit of its own.
std::size_t distance_lower_bound(std::string_view a, std::string_view b) {
    const auto kinds = [](std::string_view word) {
        std::uint64_t mask = 0;
        for (const char c : word) mask |= std::uint64_t{1} << (static_cast<unsigned char>(c) & 63u);
        return mask;
    };
    const std::uint64_t in_a = kinds(a), in_b = kinds(b);
    return static_cast<std::size_t>(std::max(std::popcount(in_a & ~in_b), std::popcount(in_b & ~in_a)));
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
    return bounded_edit_distance(a, b, a.size() + b.size());
}

std::optional<std::string_view> closest_name(std::string_view word,
                                             std::span<const std::string_view> candidates) {
    if (word.empty()) return std::nullopt;
    const std::size_t allowed = word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : 3;
    std::optional<std::string_view> best;
    std::size_t best_distance = allowed + 1;
    for (std::string_view candidate : candidates) {
        // The distance is at least the difference in length.
        const std::size_t gap = word.size() > candidate.size() ? word.size() - candidate.size()
                                                               : candidate.size() - word.size();
        if (gap >= best_distance || distance_lower_bound(word, candidate) >= best_distance) continue;
        const std::size_t distance = bounded_edit_distance(word, candidate, best_distance - 1);
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    if (best) return best;
    // A beginning of exactly one name ("cleanup" for "cleanup-session").
    std::optional<std::string_view> prefix_of;
    if (word.size() >= 3) {
        for (std::string_view candidate : candidates) {
            if (!candidate.starts_with(word)) continue;
            if (prefix_of) return std::nullopt;
            prefix_of = candidate;
        }
    }
    return prefix_of;
}

}  // namespace caserunner::parser

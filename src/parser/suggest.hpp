#pragma once
// Suggestions for misspelt words: the closest known name, when one is close.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace caserunner::parser {

// Edits (insert, delete, replace, swap of neighbours) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate closest to the word, if it is near enough to be a likely
// typo or an unambiguous beginning of it; ties go to the earlier candidate.
std::optional<std::string_view> closest_name(std::string_view word,
                                             std::span<const std::string_view> candidates);

}  // namespace caserunner::parser

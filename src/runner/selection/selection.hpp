#pragma once
// Which registered cases take part in a run or a listing, their sequence
// numbers, and the seeded, reproducible shuffle of their order.

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "caserunner/case.hpp"
#include "runner/options/options.hpp"
#include "support/siphash.hpp"

namespace caserunner {

using CaseId = std::size_t;

struct SelectedCase {
    CaseId id;
    CaseDescriptor descriptor;
};

// Filters, skip patterns, should-panic exclusion and the ignored modes, in
// that order; keeps registration order and adjusts `ignore` flags.
std::vector<CaseDescriptor> select(std::span<const CaseDescriptor> registered, const RunnerOptions& options);

// The same selection, numbered in registration order, for a run: this
// shard's part of it. `matched`, when given, receives how many cases the
// whole selection holds, across every shard.
std::vector<SelectedCase> select_numbered(std::span<const CaseDescriptor> registered, const RunnerOptions& options,
                                          std::size_t* matched = nullptr);

// The seed of the run: the given one, the wall clock when shuffling without
// one, or none.
std::optional<std::uint64_t> shuffle_seed_for(const RunnerOptions& options);

// Permutes the cases in place; depends only on the seed and the names.
void shuffle_cases(std::uint64_t seed, std::vector<SelectedCase>& cases);


}  // namespace caserunner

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
    // Cases of one nonzero group run one after another in one worker.
    std::size_t group = 0;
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

// Gives each case its group (options.group_of) and brings the cases of a
// group together where the first of them stands, in registration order
// unless `keep_order` (a shuffled run keeps the shuffled one).
void gather_groups(std::vector<SelectedCase>& cases, std::size_t (*group_of)(const CaseDescriptor&), bool keep_order);

// Where each unit of work starts: a group's run of cases, or one case of
// none. Ends with cases.size().
std::vector<std::size_t> unit_starts(std::span<const SelectedCase> cases);


}  // namespace caserunner

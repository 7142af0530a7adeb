/*
 * Turns the registered cases into the list a run works through. Filters, skips and the ignored
 * mode decide what is kept, and select_numbered then takes this shard's share and gives ids in
 * registration order. shuffle_cases permutes that list in place, gather_groups pulls the members
 * of a group together, and unit_starts marks where each unit begins. unit_starts compares
 * neighbours alone, so it needs the groups gathered first.
 */
#include "runner/selection/selection.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "caserunner/support/text.hpp"
#include "caserunner/support/abort.hpp"

namespace caserunner {
namespace {

bool matches(std::string_view name, std::string_view pattern, bool exact) {
    // Without `exact`, an empty pattern is found in every name.
    return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return matches(name, pattern, exact); });
}

// One matching filter is enough to keep a case, but a matching skip pattern drops it even then.
bool kept(const CaseDescriptor& d, const RunnerOptions& options) {
    if (!options.filters.empty() && !matches_any(d.name, options.filters, options.exact)) return false;
    if (!options.skip.empty() && matches_any(d.name, options.skip, options.exact)) return false;
    if (options.exclude_should_panic && d.should_panic.expects_abort()) return false;
    return options.ignored_mode != IgnoredMode::Only || d.ignore;
}

// A kept descriptor with its `ignore` flag as the ignored mode sets it.
CaseDescriptor as_selected(const CaseDescriptor& d, const RunnerOptions& options) {
    CaseDescriptor selected = d;
    // Both other modes clear the flag; kept must therefore test the registered descriptor, not
    // this copy.
    if (options.ignored_mode != IgnoredMode::Honour) selected.ignore = false;
    return selected;
}

}  // namespace

// Applies no shard, unlike select_numbered.
std::vector<CaseDescriptor> select(std::span<const CaseDescriptor> registered, const RunnerOptions& options) {
    std::vector<CaseDescriptor> selected;
    for (const CaseDescriptor& d : registered)
        if (kept(d, options)) selected.push_back(as_selected(d, options));
    return selected;
}

std::vector<SelectedCase> select_numbered(std::span<const CaseDescriptor> registered, const RunnerOptions& options,
                                          std::size_t* matched) {
    // Counted first, so the run holds one exactly sized list of what it runs.
    // A shard keeps every total-th of the selected cases, from its index on:
    // the same split in every shard, whatever order the run then takes.
    std::vector<bool> keep(registered.size());
    std::size_t count = 0;
    std::size_t position = 0;
    for (std::size_t i = 0; i < registered.size(); ++i) {
        if (!kept(registered[i], options)) continue;
        // Position counts kept cases, not registered ones: with total 3 and index 1, seven kept
        // cases give this shard positions 1 and 4. Indexes start at 0.
        keep[i] = !options.shard || position % options.shard->total == options.shard->index;
        ++position;
        if (keep[i]) ++count;
    }
    // The number of cases kept before the shard split, not the length of the returned list.
    if (matched != nullptr) *matched = position;
    std::vector<SelectedCase> numbered;
    numbered.reserve(count);
    for (std::size_t i = 0; i < registered.size(); ++i)
        if (keep[i]) numbered.push_back({numbered.size(), as_selected(registered[i], options)});
    return numbered;
}

std::optional<std::uint64_t> shuffle_seed_for(const RunnerOptions& options) {
    // A given seed counts even when `shuffle` is off.
    if (options.shuffle_seed) return options.shuffle_seed;
    if (!options.shuffle) return std::nullopt;
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0)
        support::abort_with("Failed to get system time: the clock reads earlier than 1970-01-01 00:00:00 UTC");
    // Nanoseconds since 1970, modulo 2^64.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

void gather_groups(std::vector<SelectedCase>& cases, std::size_t (*group_of)(const CaseDescriptor&), bool keep_order) {
    if (group_of == nullptr) return;
    bool any = false;
    // `|=` does not short-circuit, so every case gets its group even after the first nonzero one.
    // Group 0 means the case stands alone.
    for (SelectedCase& c : cases) any |= (c.group = group_of(c.descriptor)) != 0;
    if (!any) return;
    // Each group's members, gathered at its first member's place.
    std::unordered_map<std::size_t, std::vector<SelectedCase>> members;
    // Copied rather than moved, as the loop below still walks `cases`.
    for (const SelectedCase& c : cases)
        if (c.group != 0) members[c.group].push_back(c);
    std::vector<SelectedCase> gathered;
    gathered.reserve(cases.size());
    for (SelectedCase& c : cases) {
        if (c.group == 0) {
            gathered.push_back(std::move(c));
            continue;
        }
        const auto found = members.find(c.group);
        // The group's entry is erased once placed, so later members find nothing here. Groups 0,
        // 7, 0, 7 for cases A, B, C, D give the order A, B, D, C.
        if (found == members.end()) continue;  // placed with its first member
        std::vector<SelectedCase>& group = found->second;
        // Ids follow registration order, so sorting by them undoes a shuffle inside the group
        // while the group keeps its shuffled place.
        if (!keep_order)
            std::stable_sort(group.begin(), group.end(),
                             [](const SelectedCase& a, const SelectedCase& b) { return a.id < b.id; });
        for (SelectedCase& member : group) gathered.push_back(std::move(member));
        members.erase(found);
    }
    cases = std::move(gathered);
}

std::vector<std::size_t> unit_starts(std::span<const SelectedCase> cases) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (i == 0 || cases[i].group == 0 || cases[i].group != cases[i - 1].group) starts.push_back(i);
    // The end marker lets unit k span starts[k] to starts[k + 1]: groups 0, 5, 5, 0 give 0, 1, 3,
    // 4. An empty list gives just 0.
    starts.push_back(cases.size());
    return starts;
}

void shuffle_cases(std::uint64_t seed, std::vector<SelectedCase>& cases) {
    const std::size_t n = cases.size();
    // The names are hashed in their incoming order, before any swap, so a seed repeats an order
    // only for the same list in the same sequence.
    SipHasher13 names;
    names.write_u64(n);
    for (const SelectedCase& c : cases) {
        names.write_u64(2);
        names.write(c.descriptor.name);
        names.write_u8(0xFF);
        names.write_u64(0);
    }
    const std::uint64_t digest = names.finish();
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        SipHasher13 step;
        step.write_u64(state);
        step.write_u64(digest);
        state = step.finish();
        // Picks from the places not yet settled: with n = 5 and i = 3, j is 3 or 4. n - i is at
        // least 1, so the modulo never divides by zero.
        const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
        std::swap(cases[i], cases[j]);
    }
}

}  // namespace caserunner

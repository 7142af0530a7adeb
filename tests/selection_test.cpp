// Selection, numbering and the seeded shuffle.

#include <gtest/gtest.h>

#include <set>

#include "runner/selection/selection.hpp"
#include "cli_parse.hpp"

namespace {

using caserunner::CaseDescriptor;
using caserunner::RunnerOptions;

// Copies the names into owned strings in the order given, so comparing the result with a list of
// literals checks which cases were kept and also where each one stands.
std::vector<std::string> names_of(const std::vector<CaseDescriptor>& cases) {
    std::vector<std::string> names;
    for (const auto& d : cases) names.emplace_back(d.name);
    return names;
}

// Selects from case_table, so the counts expected below, such as 33 in all and 15 for "live", have
// to be updated when cases in that table are added, removed or renamed.
std::vector<std::string> selected(RunnerOptions options) { return names_of(caserunner::select(case_table, options)); }

// The one exact flag governs both lists: it makes filters and skip patterns alike compare against
// whole names instead of substrings.
RunnerOptions with_filters(std::vector<std::string> filters, std::vector<std::string> skip = {}, bool exact = false) {
    RunnerOptions options;
    options.filters = std::move(filters);
    options.skip = std::move(skip);
    options.exact = exact;
    return options;
}

TEST(Selection, FiltersMatchSubstringsOrWholeNames) {
    // Every name containing "live", parse_deliver included.
    EXPECT_EQ(selected(with_filters({"live"})).size(), 15u);
    // Exact matching needs a case named just "live", and there is none, so the 15 substring
    // matches drop to zero.
    EXPECT_EQ(selected(with_filters({"live"}, {}, true)).size(), 0u);
    EXPECT_EQ(selected(with_filters({"stop"})),
              (std::vector<std::string>{"parse_live_stop", "parse_live_stop_all", "parse_stop_all", "parse_stop_id"}));
    EXPECT_EQ(selected(with_filters({"parse_stop_id"}, {}, true)), std::vector<std::string>{"parse_stop_id"});
    // A union in registration order, each case once.
    EXPECT_EQ(selected(with_filters({"stop_id", "parse_live_stop", "stop_id"})),
              (std::vector<std::string>{"parse_live_stop", "parse_live_stop_all", "parse_stop_id"}));
    EXPECT_EQ(selected(with_filters({""})).size(), 33u);
}

TEST(Selection, SkipPatternsDropCases) {
    // The 15 names that contain "live" go, and 33 - 15 leaves 18.
    EXPECT_EQ(selected(with_filters({}, {"live"})).size(), 18u);
    // With exact set, the skip pattern has to equal a whole name, so "live" drops nothing and all
    // 33 stay.
    EXPECT_EQ(selected(with_filters({}, {"live"}, true)).size(), 33u);
    // A skip pattern wins over a filter: "stop" picks four names, then "all" takes out
    // parse_live_stop_all and parse_stop_all.
    EXPECT_EQ(selected(with_filters({"stop"}, {"all"})), (std::vector<std::string>{"parse_live_stop", "parse_stop_id"}));
}

TEST(Selection, IgnoredModesAndShouldPanicExclusion) {
    // The four cases cover each combination of ignored or not and expecting a panic or not, so a
    // wrong rule shows up as a wrong name in the lists below.
    std::vector<CaseDescriptor> cases(4);
    cases[0].name = "a_plain";
    cases[1].name = "b_ignored";
    cases[1].ignore = true;
    cases[2].name = "c_panics";
    cases[2].should_panic = caserunner::ShouldPanic::yes();
    cases[3].name = "d_ignored_panics";
    cases[3].ignore = true;
    cases[3].should_panic = caserunner::ShouldPanic::with_message("x");

    RunnerOptions options;
    // In the default mode an ignored case is still selected and keeps its ignore flag; the flag,
    // not its absence from the list, marks it as one not to run.
    auto kept = caserunner::select(cases, options);
    EXPECT_EQ(names_of(kept), (std::vector<std::string>{"a_plain", "b_ignored", "c_panics", "d_ignored_panics"}));
    EXPECT_TRUE(kept[1].ignore);

    options.ignored_mode = caserunner::IgnoredMode::Include;
    kept = caserunner::select(cases, options);
    EXPECT_EQ(kept.size(), 4u);
    // Include clears the flag on the selected copies, which turns b_ignored and d_ignored_panics
    // into ordinary cases.
    for (const auto& d : kept) EXPECT_FALSE(d.ignore) << d.name;

    options.ignored_mode = caserunner::IgnoredMode::Only;
    kept = caserunner::select(cases, options);
    // Only drops the cases without the flag and clears it on those that remain, so they will run.
    EXPECT_EQ(names_of(kept), (std::vector<std::string>{"b_ignored", "d_ignored_panics"}));
    for (const auto& d : kept) EXPECT_FALSE(d.ignore) << d.name;

    // The mode is still Only here, as the same options object is reused: b_ignored and
    // d_ignored_panics are left, and the second goes because it expects a panic, even though it
    // does so through a message.
    options.exclude_should_panic = true;
    EXPECT_EQ(names_of(caserunner::select(cases, options)), std::vector<std::string>{"b_ignored"});

    // None of the 33 is ignored or expects an abort.
    RunnerOptions only;
    only.ignored_mode = caserunner::IgnoredMode::Only;
    EXPECT_TRUE(selected(only).empty());
    RunnerOptions include;
    include.ignored_mode = caserunner::IgnoredMode::Include;
    include.exclude_should_panic = true;
    EXPECT_EQ(selected(include).size(), 33u);
}

// Each shard runs every total-th selected case; together the shards run the
// selection once, in the same split whatever the filters left.
TEST(Selection, ShardsSplitTheSelectionDisjointly) {
    // A total of 1 is no split at all, 33 gives each shard one case of the full table, and 40
    // leaves the shards from index 33 on empty. With the 15 "live" cases and a total of 2, the
    // shards hold 8 and 7.
    for (const std::size_t total : {1u, 2u, 3u, 5u, 33u, 40u}) {
        for (const std::vector<std::string>& filters : {std::vector<std::string>{}, {"live"}}) {
            RunnerOptions all = with_filters(filters);
            const auto everything = caserunner::select_numbered(case_table, all);
            // A multiset keeps duplicates, so a case handed to two shards makes the comparison
            // below fail where a plain set would hide it.
            std::multiset<std::string> seen;
            for (std::size_t index = 0; index < total; ++index) {
                RunnerOptions options = all;
                options.shard = caserunner::Shard{index, total, std::nullopt};
                const auto shard = caserunner::select_numbered(case_table, options);
                for (std::size_t i = 0; i < shard.size(); ++i) {
                    // Ids start again at 0 within each shard; they are not positions in the whole
                    // selection.
                    EXPECT_EQ(shard[i].id, i);
                    // For total 3 and index 1, the shard's entries 0, 1 and 2 are entries 1, 4 and
                    // 7 of the unsplit selection.
                    EXPECT_EQ(shard[i].descriptor.name, everything[index + i * total].descriptor.name);
                }
                for (const auto& c : shard) seen.emplace(c.descriptor.name);
                // A listing is never split.
                EXPECT_EQ(caserunner::select(case_table, options).size(), everything.size());
            }
            std::multiset<std::string> expected;
            for (const auto& c : everything) expected.emplace(c.descriptor.name);
            EXPECT_EQ(seen, expected) << total;
        }
    }
}

std::vector<caserunner::SelectedCase> numbered(const std::vector<std::string>& names) {
    // Static, so the strings outlive this call and the returned descriptors still have names to
    // look at.
    static std::vector<std::string> storage;  // descriptors view their names
    storage = names;
    std::vector<CaseDescriptor> cases(storage.size());
    for (std::size_t i = 0; i < storage.size(); ++i) cases[i].name = storage[i];
    return caserunner::select_numbered(cases, RunnerOptions{});
}

std::vector<std::string> order_of(const std::vector<caserunner::SelectedCase>& cases) {
    std::vector<std::string> names;
    for (const auto& c : cases) names.emplace_back(c.descriptor.name);
    return names;
}

TEST(Shuffle, SeedOnePermutesAsPublished) {
    auto abc = numbered({"a", "b", "c"});
    // The shuffle reorders the vector in place. The exact result is pinned, so a change in how
    // random numbers are derived or drawn fails here even if the new order is just as random.
    caserunner::shuffle_cases(1, abc);
    EXPECT_EQ(order_of(abc), (std::vector<std::string>{"b", "c", "a"}));
    // Ids follow selection order, wherever the shuffle puts a case.
    EXPECT_EQ(abc[0].id, 1u);
    EXPECT_EQ(abc[1].id, 2u);
    EXPECT_EQ(abc[2].id, 0u);

    auto all = caserunner::select_numbered(case_table, RunnerOptions{});
    caserunner::shuffle_cases(1, all);
    EXPECT_EQ(all[0].descriptor.name, "parse_live_start");
    EXPECT_EQ(all[1].descriptor.name, "parse_live_list_psyches");
    EXPECT_EQ(all[2].descriptor.name, "parse_live_start_period");
}

TEST(Shuffle, SameSeedSameOrderAndTheDigestCoversTheWholeList) {
    auto first = numbered({"w", "x", "y", "z"});
    // Copied before the first shuffle, so both lists start from the same order and the seed is the
    // sole input they share.
    auto second = first;
    caserunner::shuffle_cases(42, first);
    caserunner::shuffle_cases(42, second);
    EXPECT_EQ(order_of(first), order_of(second));
    auto other = numbered({"w", "x", "y", "z"});
    // Four names have just 24 orders, so two different seeds can agree by chance; 42 and 43 are a
    // pair whose orders differ.
    caserunner::shuffle_cases(43, other);
    EXPECT_NE(order_of(first), order_of(other));
    auto empty = numbered({});
    caserunner::shuffle_cases(7, empty);
    EXPECT_TRUE(empty.empty());
}

TEST(Shuffle, SeedChoice) {
    RunnerOptions options;
    // Without a seed and without the shuffle flag there is no seed, which means no shuffling.
    EXPECT_EQ(caserunner::shuffle_seed_for(options), std::nullopt);
    options.shuffle_seed = 7;
    EXPECT_EQ(caserunner::shuffle_seed_for(options), 7u);
    // The explicit seed is removed first, so the value checked next can come from the shuffle flag
    // alone. Its number is not checked, just that there is one.
    options.shuffle_seed.reset();
    options.shuffle = true;
    EXPECT_TRUE(caserunner::shuffle_seed_for(options).has_value());
}

TEST(SipHash, ReferenceVectors) {
    // SipHash-2-4 with the key 00 01 .. 0f, from the reference paper's test vectors.
    constexpr std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    // Entry n is the hash of the n bytes 00, 01 .. n-1, so the first entry belongs to the empty
    // message. The key halves above are the key bytes read as little-endian words.
    const std::uint64_t expected[] = {0x726fdb47dd0e0e31ULL, 0x74f839c593dc67fdULL, 0x0d6c8009d9a94f5aULL,
                                      0x85676696d7fb7e2dULL, 0xcf2794e0277187b7ULL, 0x18765564cd99a68dULL,
                                      0xcbc9466e58fee3ceULL, 0xab0200f58b01d137ULL, 0x93f5f5799a932462ULL};
    for (std::size_t length = 0; length < std::size(expected); ++length) {
        // A new hasher for each length keeps bytes of the previous message out. Lengths 0 to 7
        // stay within the final partial block, and length 8 is the first to fill a whole 8-byte
        // word.
        caserunner::SipHasher<2, 4> hasher(k0, k1);
        for (std::size_t i = 0; i < length; ++i) hasher.write_u8(static_cast<std::uint8_t>(i));
        EXPECT_EQ(hasher.finish(), expected[length]) << length;
    }
}

}  // namespace

/*
 * Collects the program's tests in one process-wide Registry and finds the running test's entry
 * again. A plain test goes through register_test straight into add(), which files it under its
 * suite. Parameterised tests wait: add_pattern and defer_instantiation only record, resolve()
 * later runs the deferred steps once, and add_instances combines instances with the patterns
 * recorded by then, so patterns must come first. Mistakes in instances are gathered in the
 * registry's errors and do not stop the registration. The registry takes no lock of its own.
 */
#include "gtest/registry.hpp"

#include <algorithm>

#include "runner/front_end.hpp"

namespace caserunner::gtest {

::testing::TestInfo* TestAccess::make_info(const TestDeclaration& declaration) {
    auto* info = new ::testing::TestInfo;
    info->suite_ = declaration.suite;
    info->name_ = declaration.name;
    info->type_param_ = declaration.type_param;
    info->value_param_ = declaration.value_param;
    info->file_ = declaration.file;
    info->line_ = declaration.line;
    return info;
}

// Never deleted, so it can still be locked while static destructors run.
std::mutex& run_mutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

Registry& Registry::get() {
    // Never destroyed: tests may be registered from static constructors in
    // any order and read until the process ends.
    static Registry* registry = new Registry;
    return *registry;
}

TestEntry& Registry::add(TestDeclaration declaration) {
    const auto found = suite_by_name.find(declaration.suite);
    Suite* suite = found != suite_by_name.end() ? found->second : nullptr;
    if (suite == nullptr) {
        // Suites of death tests run first, before any test has started
        // threads: GoogleTest's order, which suites may rely on.
        const bool death = std::string_view(declaration.suite).ends_with("DeathTest");
        // Death suites are kept at the front in their own order: registering A, BDeathTest, C,
        // DDeathTest gives BDeathTest, DDeathTest, A, C. The index is counted before death_suites
        // grows.
        const auto at = suites.begin() + static_cast<std::ptrdiff_t>(death ? death_suites : suites.size());
        // The suite is held by unique_ptr, so its address survives later insertions; suite_by_name
        // and the entries keep that address.
        suite = suites.insert(at, std::make_unique<Suite>())->get();
        if (death) ++death_suites;
        suite->name = declaration.suite;
        suite->hooks = declaration.hooks;
        suite_by_name.emplace(suite->name, suite);
    }
    // The suite stores a pointer to this entry, so the container of tests must not move its
    // elements as it grows.
    TestEntry& entry = tests.emplace_back();
    entry.info = TestAccess::make_info(declaration);
    entry.full_name = declaration.suite + "." + declaration.name;
    full_names.insert(entry.full_name);
    entry.hooks = declaration.hooks;
    entry.make = std::move(declaration.make);
    entry.parameter = std::move(declaration.parameter);
    entry.suite = suite;
    suite->tests.push_back(&entry);
    return entry;
}

void Registry::note_parameterised_suite(const std::string& suite) {
    // The set tells whether the name is new; the vector keeps the order of first mention, which
    // resolve() follows.
    if (parameterised_suite_names.insert(suite).second) parameterised_suites.push_back(suite);
}

void Registry::resolve() {
    if (resolved) return;
    resolved = true;
    // Moved out first, so a step that defers another cannot disturb the list whose elements
    // by_suite points to.
    const auto steps = std::move(deferred);
    deferred.clear();
    // Each suite's instantiations in their order, suites in theirs.
    std::unordered_map<std::string, std::vector<const std::function<void()>*>> by_suite;
    // With suites first mentioned as P, Q and steps deferred as Q1, P1, Q2, the run order is P1,
    // Q1, Q2. A step must not mention a new suite, as that would grow parameterised_suites during
    // the loop over it.
    for (const auto& [of, step] : steps) by_suite[of].push_back(&step);
    for (const std::string& suite : parameterised_suites)
        if (const auto found = by_suite.find(suite); found != by_suite.end())
            for (const std::function<void()>* step : found->second) (*step)();
}

namespace {
// The one test of a solo child, which runs outside the runner.
TestEntry* g_solo_entry = nullptr;
}  // namespace

void set_solo_entry(TestEntry* entry) { g_solo_entry = entry; }

// Null when neither the runner nor a solo child has a test. A running case's context is taken to
// be a TestEntry without a check.
TestEntry* current_entry() {
    const CaseDescriptor* descriptor = front_end::running_case();
    if (descriptor == nullptr || descriptor->context == nullptr) return g_solo_entry;
    return static_cast<TestEntry*>(const_cast<void*>(descriptor->context));
}

::testing::TestInfo* register_test(TestDeclaration declaration) { return Registry::get().add(std::move(declaration)).info; }

void defer_instantiation(const char* suite, std::function<void()> step) {
    Registry& registry = Registry::get();
    registry.note_parameterised_suite(suite);
    registry.deferred.emplace_back(suite, std::move(step));
}

void add_pattern(const char* suite, const char* name, const char* file, int line, SuiteHooks hooks, Factory make) {
    Registry& registry = Registry::get();
    registry.note_parameterised_suite(suite);
    registry.patterns.push_back({suite, name, file, line, hooks, std::move(make)});
}

void add_instances(const char* prefix, const char* suite, const char* file, int line, std::vector<Instance> instances) {
    Registry& registry = Registry::get();
    // Prefix "Small", suite "MathTest", pattern "Adds" and instance "0" make
    // Small/MathTest.Adds/0; an empty prefix leaves out its slash.
    const std::string suite_name = prefix[0] == '\0' ? std::string(suite) : std::string(prefix) + "/" + suite;
    bool any_pattern = false;
    for (const TestPattern& pattern : registry.patterns) {
        if (pattern.suite != suite) continue;
        any_pattern = true;
        for (const Instance& instance : instances) {
            const std::string name = pattern.name + "/" + instance.name;
            if (registry.full_names.count(suite_name + "." + name) != 0) {
                registry.errors.push_back(std::string(file) + ":" + std::to_string(line) +
                                          ": two instances of the parameterized test " + suite_name + "." + name);
                continue;
            }
            // The emptiness test is needed because all_of is true for an empty name.
            const bool valid = !instance.name.empty() &&
                               std::all_of(instance.name.begin(), instance.name.end(), [](char c) {
                                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                          c == '_';
                               });
            if (!valid) {
                registry.errors.push_back(std::string(file) + ":" + std::to_string(line) + ": the instance name \"" +
                                          instance.name + "\" of " + suite_name + "." + pattern.name +
                                          " is not made of letters, digits and underscores only");
                continue;
            }
            // The factory is copied, since the pattern serves further instances. The test carries
            // the pattern's file and line, while the errors above cite the instantiation's.
            registry.add({suite_name, name, {}, instance.shown, pattern.file, pattern.line, pattern.hooks,
                          pattern.make, instance.parameter});
        }
    }
    // An empty instance list for a suite that has patterns is no error here.
    if (!any_pattern)
        registry.errors.push_back(std::string(file) + ":" + std::to_string(line) + ": INSTANTIATE_TEST_SUITE_P(" +
                                  prefix + ", " + suite + ", ...) instantiates no TEST_P of the suite " + suite);
}

// The entry keeps ownership. The result is null outside a test and for a test without a parameter.
const void* current_parameter() {
    const TestEntry* entry = current_entry();
    return entry != nullptr ? entry->parameter.get() : nullptr;
}

}  // namespace caserunner::gtest

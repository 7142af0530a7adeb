/*
 * Stores the values found for one command and looks them up by argument id, checking the id and
 * the requested type. Heads are indexed like command.args, further values of a repeatable argument
 * are chained through more_, and external values are kept apart. A subcommand's matches hang off
 * its parent through a unique_ptr, forming a chain. An undefined id or a wrong type is a
 * programming error and ends the program through abort_with. The command is held by pointer, so it
 * must outlive the matches.
 */
#include "caserunner/parser/matches.hpp"

#include <string>

#include "caserunner/support/abort.hpp"

namespace caserunner::parser {
namespace {

constexpr std::string_view kGroupTypeName = "parser::ArgGroup";

// The location is handed down unchanged from the accessor that was called, so abort_with gets that
// one and not a place in here.
[[noreturn]] void mismatch(std::string_view id, std::string_view detail,
                           support::SourceLocation where) {
    std::string message = "Mismatch between definition and access of `";
    message += id;
    message += "`. ";
    message += detail;
    message += '\n';
    support::abort_with(std::move(message), where);
}

[[noreturn]] void unknown_id(std::string_view id, support::SourceLocation where) {
    mismatch(id,
             "Unknown argument or group id.  Make sure you are using the argument id and not "
             "the short or long flags",
             where);
}

[[noreturn]] void wrong_type(std::string_view id, std::string_view requested,
                             std::string_view stored, support::SourceLocation where) {
    std::string detail = "Could not downcast to ";
    detail += requested;
    detail += ", need to downcast to ";
    detail += stored;
    mismatch(id, detail, where);
}

bool is_group_id(const Command& command, std::string_view id) {
    return command.group && command.group->id == id;
}

}  // namespace

std::string_view value_type_name(ValueType type) noexcept {
    switch (type) {
        case ValueType::Text: return "std::string";
        case ValueType::U64: return "std::uint64_t";
        case ValueType::U32: return "std::uint32_t";
        case ValueType::Bool: return "bool";
    }
    return "unknown";
}

namespace {

// Freed nodes kept for reuse by this thread.
struct NodeCache {
    static constexpr std::size_t kCapacity = 4;
    std::array<void*, kCapacity> nodes{};
    std::size_t count = 0;
    // The entries are raw memory whose ParseMatches has already been destroyed, so they need
    // freeing but no destructor call.
    ~NodeCache() {
        for (std::size_t i = 0; i < count; ++i) ::operator delete(nodes[i]);
    }
};
thread_local NodeCache t_node_cache;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuseNodes = false;  // let the sanitizer see every node's lifetime
#else
constexpr bool kReuseNodes = true;
#endif

}  // namespace

// Takes the most recently freed node first. The size test sends a larger derived class to the
// global allocator, since a cached node has room for a ParseMatches and no more.
void* ParseMatches::operator new(std::size_t size) {
    NodeCache& cache = t_node_cache;
    if (kReuseNodes && size == sizeof(ParseMatches) && cache.count > 0) return cache.nodes[--cache.count];
    return ::operator new(size);
}

// Nodes come from ::operator new, so one allocated on another thread can be cached and later freed
// on this one.
void ParseMatches::operator delete(void* node, std::size_t size) noexcept {
    NodeCache& cache = t_node_cache;
    if (kReuseNodes && size == sizeof(ParseMatches) && cache.count < NodeCache::kCapacity) {
        cache.nodes[cache.count++] = node;
        return;
    }
    ::operator delete(node);
}

// Small commands use the inline heads and skip the heap vector. present must be cleared before
// store_at runs, because it decides between a first and a later value.
ParseMatches::ParseMatches(const Command& command) : command_(&command) {
    if (command.args.size() > kInlineHeads) heap_heads_.resize(command.args.size());
    for (std::size_t i = 0; i < command.args.size(); ++i) {
        Head& h = head(i);
        h.present = false;
        h.more = 0;
        h.last = 0;
    }
}
ParseMatches::ParseMatches(ParseMatches&&) noexcept = default;
ParseMatches& ParseMatches::operator=(ParseMatches&&) noexcept = default;
ParseMatches::~ParseMatches() = default;

std::optional<std::string_view> ParseMatches::matched_subcommand_name() const noexcept {
    if (!subcommand_) return std::nullopt;
    return subcommand_name_;
}

// Moves the child out and clears the name, so a second call returns nullopt.
std::optional<SubcommandMatches> ParseMatches::take_subcommand() {
    if (!subcommand_) return std::nullopt;
    SubcommandMatches taken{subcommand_name_, std::move(subcommand_)};
    subcommand_name_ = {};
    return taken;
}

// A group counts as present once one of its members is. Defaults filled in by the parser go
// through store_at too, so they also count as present.
bool ParseMatches::has_entry(std::string_view id, support::SourceLocation where) const {
    if (id == external_id) return !external_.empty();
    const auto& args = command_->args;
    for (std::size_t i = 0; i < args.size(); ++i)
        if (same_name(args[i].id, id)) return head(i).present;
    if (is_group_id(*command_, id)) {
        for (std::string_view member : command_->group->members)
            for (std::size_t i = 0; i < args.size(); ++i)
                if (same_name(args[i].id, member) && head(i).present) return true;
        return false;
    }
    unknown_id(id, where);
}

// Returns the position in args, or kExternal for the external id. A group id is known but has no
// value to take, so it gets a type mismatch instead of the unknown-id message.
std::size_t ParseMatches::index_for_take(std::string_view id, ValueType requested,
                                         support::SourceLocation where) const {
    if (id == external_id) {
        if (requested != ValueType::Text)
            wrong_type(id, value_type_name(requested), value_type_name(ValueType::Text), where);
        return kExternal;
    }
    const auto& args = command_->args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!same_name(args[i].id, id)) continue;
        if (args[i].type != requested)
            wrong_type(id, value_type_name(requested), value_type_name(args[i].type), where);
        return i;
    }
    if (is_group_id(*command_, id)) wrong_type(id, value_type_name(requested), kGroupTypeName, where);
    unknown_id(id, where);
}

void ParseMatches::add_value(std::string_view id, Value value, support::SourceLocation where) {
    const auto& args = command_->args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!same_name(args[i].id, id)) continue;
        if (args[i].type != value.type)
            wrong_type(id, value_type_name(value.type), value_type_name(args[i].type), where);
        store_at(i, value);
        return;
    }
    unknown_id(id, where);
}

void ParseMatches::add_external_value(std::string_view text) { external_.push_back(Value::of_text(text)); }

// Expects a valid index and a value of the argument's type; neither is checked here. Links are
// positions in more_ plus one, so 0 can mean none. For a repeatable argument given a, b, c with
// more_ empty: a goes in the head; b goes to more_[0], and more and last become 1; c goes to
// more_[1], more_[0].next becomes 2 and last becomes 2. Keeping last avoids walking the chain on
// each addition.
void ParseMatches::store_at(std::size_t index, Value value) {
    Head& first = head(index);
    if (!first.present) {
        first.value = value;
        first.present = true;
        first.more = 0;
        first.last = 0;
        return;
    }
    if (!command_->args[index].multiple) {
        first.value = value;  // a later single value replaces the earlier one
        return;
    }
    more_.push_back(More{value, 0});
    const auto added = static_cast<std::uint32_t>(more_.size());
    if (first.last == 0)
        first.more = added;
    else
        more_[first.last - 1].next = added;
    first.last = added;
}

ParseMatches& ParseMatches::set_subcommand(std::string_view name, ParseMatches matches) {
    subcommand_name_ = name;
    subcommand_ = std::make_unique<ParseMatches>(std::move(matches));
    return *subcommand_;
}

// The child lives on the heap, so the returned reference survives a move of this object, but
// setting another subcommand destroys it.
ParseMatches& ParseMatches::start_subcommand(std::string_view name, const Command& command) {
    subcommand_name_ = name;
    subcommand_ = std::make_unique<ParseMatches>(command);
    return *subcommand_;
}

}  // namespace caserunner::parser

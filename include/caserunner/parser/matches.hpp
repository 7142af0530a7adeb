#pragma once
// ParseMatches: what matching found for one command, typed as declared, plus
// the matches of the subcommand it selected. Text values are views into the
// argument vector (or the declarations, for defaults): keep the vector alive
// while the matches are in use. Taking a value removes it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caserunner/parser/command.hpp"
#include "caserunner/support/source_location.hpp"

namespace caserunner::parser {

// One typed value: a view of text, a number or a flag, as `type` says.
struct Value {
    ValueType type = ValueType::Text;
    union {
        std::string_view text;
        std::uint64_t number;
        bool flag;
    };

    constexpr Value() : text() {}
    static constexpr Value of_text(std::string_view v) {
        Value value;
        value.text = v;
        return value;
    }
    static constexpr Value of_u64(std::uint64_t v) {
        Value value;
        value.type = ValueType::U64;
        value.number = v;
        return value;
    }
    static constexpr Value of_u32(std::uint32_t v) {
        Value value = of_u64(v);
        value.type = ValueType::U32;
        return value;
    }
    static constexpr Value of_bool(bool v) {
        Value value;
        value.type = ValueType::Bool;
        value.flag = v;
        return value;
    }
};

// Name of the C++ type that a value type is taken as, for mismatch messages.
std::string_view value_type_name(ValueType type) noexcept;

template <class T>
struct ValueTypeOf;
template <>
struct ValueTypeOf<std::string> {
    static constexpr ValueType type = ValueType::Text;
    static std::string from(const Value& v) { return std::string(v.text); }
};
template <>
struct ValueTypeOf<std::uint64_t> {
    static constexpr ValueType type = ValueType::U64;
    static std::uint64_t from(const Value& v) { return v.number; }
};
template <>
struct ValueTypeOf<std::uint32_t> {
    static constexpr ValueType type = ValueType::U32;
    static std::uint32_t from(const Value& v) { return static_cast<std::uint32_t>(v.number); }
};
template <>
struct ValueTypeOf<bool> {
    static constexpr ValueType type = ValueType::Bool;
    static bool from(const Value& v) { return v.flag; }
};

struct SubcommandMatches;

class ParseMatches {
public:
    // The id under which values of an unrecognised external subcommand are
    // filed; always counts as declared.
    static constexpr std::string_view external_id = "";

    // The command must outlive the matches; a tree of static tables does.
    explicit ParseMatches(const Command& command);
    ParseMatches(ParseMatches&&) noexcept;
    ParseMatches& operator=(ParseMatches&&) noexcept;
    ~ParseMatches();

    // Subcommand matches live on the heap; a few freed nodes are kept per
    // thread for the next parse, so a parse costs no allocator round trip.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size) noexcept;

    const Command& command() const noexcept { return *command_; }

    std::optional<std::string_view> matched_subcommand_name() const noexcept;
    // Removes and returns the selected subcommand's name and matches.
    std::optional<SubcommandMatches> take_subcommand();
    const ParseMatches* subcommand_matches() const noexcept { return subcommand_.get(); }

    // The three accessors below abort on an id that the command does not
    // declare (argument or group), and the takes on a type other than the
    // declared one: that is a defect of the program, not of the command line.
    bool has_entry(std::string_view id,
                   support::SourceLocation where = support::SourceLocation::current()) const;

    // Removes the entry and returns its first value, or nothing when absent.
    template <class T>
    std::optional<T> take_value(std::string_view id,
                                support::SourceLocation where = support::SourceLocation::current()) {
        std::optional<T> out;
        take_each(id, ValueTypeOf<T>::type, where, [&](const Value& v) {
            if (!out) out = ValueTypeOf<T>::from(v);
        });
        return out;
    }

    // Removes the entry and returns all its values in command-line order.
    template <class T>
    std::optional<std::vector<T>> take_values(
        std::string_view id, support::SourceLocation where = support::SourceLocation::current()) {
        std::optional<std::vector<T>> out;
        take_each(id, ValueTypeOf<T>::type, where, [&](const Value& v) {
            if (!out) out.emplace();
            out->push_back(ValueTypeOf<T>::from(v));
        });
        return out;
    }

    // Building, by the matcher and by tests that hand-make matches.
    // Stores a value under a declared id; a multi-value argument appends.
    void add_value(std::string_view id, Value value,
                   support::SourceLocation where = support::SourceLocation::current());
    void add_external_value(std::string_view text);
    // Stores the selected subcommand; returns its matches, now owned here.
    ParseMatches& set_subcommand(std::string_view name, ParseMatches matches);
    // The same, starting from empty matches of the given command.
    ParseMatches& start_subcommand(std::string_view name, const Command& command);

    // Slot access by argument index, for the matcher.
    bool present_at(std::size_t index) const noexcept { return head(index).present; }
    void store_at(std::size_t index, Value value);

private:
    // One head per declared argument holds its first value; further values of
    // a multi-value argument go to more_, chained by 1-based index. Heads live
    // inline for commands of up to kInlineHeads arguments, so matching one
    // command costs no allocation beyond its node.
    // Only the heads of declared arguments are initialised (by the constructor);
    // the others are copied along as raw bytes, hence no bool here.
    struct Head {
        Value value;
        std::uint8_t present;
        std::uint32_t more;  // the second value in more_, 1-based; 0 for none
        std::uint32_t last;  // the last value in more_, 1-based
    };
    struct More {
        Value value;
        std::uint32_t next = 0;  // 1-based; 0 for none
    };
    static constexpr std::size_t kInlineHeads = 8;

    Head& head(std::size_t index) noexcept {
        return heap_heads_.empty() ? inline_heads_[index] : heap_heads_[index];
    }
    const Head& head(std::size_t index) const noexcept {
        return heap_heads_.empty() ? inline_heads_[index] : heap_heads_[index];
    }

    static constexpr std::size_t kExternal = static_cast<std::size_t>(-1);

    // Calls `each` for every value of the entry in order and removes it.
    template <class F>
    void take_each(std::string_view id, ValueType requested, support::SourceLocation where, F&& each) {
        const std::size_t head = index_for_take(id, requested, where);
        if (head == kExternal) {
            for (const Value& v : external_) each(v);
            external_.clear();
            return;
        }
        Head& first = this->head(head);
        if (!first.present) return;
        each(first.value);
        for (std::uint32_t i = first.more; i != 0; i = more_[i - 1].next) each(more_[i - 1].value);
        first.present = false;
    }
    // The entry index of a declared argument id, or kExternal; aborts otherwise.
    std::size_t index_for_take(std::string_view id, ValueType requested, support::SourceLocation where) const;

    const Command* command_;
    std::array<Head, kInlineHeads> inline_heads_;
    std::vector<Head> heap_heads_;
    std::vector<More> more_;
    std::vector<Value> external_;
    std::string_view subcommand_name_;
    std::unique_ptr<ParseMatches> subcommand_;
};

// A subcommand taken out of its parent's matches: its name and its matches.
struct SubcommandMatches {
    std::string_view name;
    std::unique_ptr<ParseMatches> owned;

    ParseMatches& matches() noexcept { return *owned; }
};

}  // namespace caserunner::parser

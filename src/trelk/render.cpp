/*
 * Builds the one-line text of a command by appending to a string the caller owns. A union is
 * visited to reach the record it holds, which writes its name and then walks its compile-time
 * field list. Each field goes back through the render_value overloads, so a record holding another
 * command nests that command's text.
 */
#include "trelk/render.hpp"

#include <charconv>
#include <tuple>
#include <variant>

#include "caserunner/support/text.hpp"

namespace trelk {
namespace {

template <class V>
void render_record(std::string& out, const V& record) {
    out += V::variant_name;
    constexpr auto fields = V::fields();
    // A variant with no fields stops after its name, so List renders as "List" without braces.
    if constexpr (std::tuple_size_v<decltype(fields)> > 0) {
        out += " { ";
        bool first = true;
        std::apply(
            [&](const auto&... f) {
                ((out += first ? "" : ", ", first = false, out += f.name, out += ": ",
                  render_value(out, record.*(f.member))),
                 ...);
            },
            fields);
        out += " }";
    }
}

template <class Union>
void render_union(std::string& out, const Union& command) {
    std::visit([&](const auto& record) { render_record(out, record); }, command.value);
}

}  // namespace

void render_value(std::string& out, const std::string& text) { caserunner::support::append_debug_quoted(out, text); }

void render_value(std::string& out, bool flag) { out += flag ? "true" : "false"; }

void render_value(std::string& out, std::uint64_t number) {
    // The largest 64-bit value has 20 decimal digits, so 24 characters are always enough and ec is
    // not consulted. to_chars writes no terminator, hence the append up to end.
    char digits[24];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), number);
    out.append(digits, end);
}

void render_value(std::string& out, std::uint32_t number) { render_value(out, std::uint64_t{number}); }

void render_value(std::string& out, const Commands& command) { render_union(out, command); }

void render_value(std::string& out, const LiveCommands& command) { render_union(out, command); }

std::string render(const Commands& command) { return rendered(command); }

std::string render(const LiveCommands& command) { return rendered(command); }

}  // namespace trelk

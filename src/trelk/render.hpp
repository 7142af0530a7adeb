#pragma once
// The one-line diagnostic rendering of command records, as failure messages
// embed it: Poll { id: "myid", mode: "listen", setup: true, ... }, List,
// Live { command: Start { id: "waffle", period: None } }.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trelk/records.hpp"

namespace trelk {

// The grammar is written in the parser's terms.

std::string render(const Commands& command);
std::string render(const LiveCommands& command);

// Renderings of single field values, appended to `out`.
void render_value(std::string& out, const std::string& text);  // "text", escaped
void render_value(std::string& out, bool flag);                // true / false
void render_value(std::string& out, std::uint64_t number);     // decimal digits
void render_value(std::string& out, std::uint32_t number);
void render_value(std::string& out, const Commands& command);
void render_value(std::string& out, const LiveCommands& command);
void render_value(std::string& out, const char*) = delete;  // would read as a flag

template <class T>
void render_value(std::string& out, const std::optional<T>& value) {
    if (!value) {
        out += "None";
        return;
    }
    out += "Some(";
    render_value(out, *value);
    out += ')';
}

template <class T>
void render_value(std::string& out, const std::vector<T>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        render_value(out, values[i]);
    }
    out += ']';
}

template <class T>
std::string rendered(const T& value) {
    std::string out;
    render_value(out, value);
    return out;
}

}  // namespace trelk

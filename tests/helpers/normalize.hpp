#pragma once
// Puts placeholders where runner output varies from run to run: thread ids,
// the line and column of abort sites, and times.

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace testing_support {

inline std::string normalized(std::string text) {
    static const std::regex thread_id(R"(thread '([^'\n]*)' \([0-9]+\))");
    static const std::regex site(R"(panicked at ([^:\n]+):[0-9]+:[0-9]+:)");
    static const std::regex run_time(R"(finished in [0-9]+\.[0-9]{2}s)");
    static const std::regex case_time(R"(<[0-9]+\.[0-9]{3}s>)");
    static const std::regex json_time(R"("exec_time": [0-9.]+)");
    static const std::regex junit_time(R"(time="[0-9.]+")");
    text = std::regex_replace(text, thread_id, "thread '$1' (TID)");
    text = std::regex_replace(text, site, "panicked at $1:LINE:COL:");
    text = std::regex_replace(text, run_time, "finished in TIME");
    text = std::regex_replace(text, case_time, "<TIME>");
    text = std::regex_replace(text, json_time, "\"exec_time\": TIME");
    text = std::regex_replace(text, junit_time, "time=\"TIME\"");
    // The slowest cases: their times vary, and so does the order of cases
    // that take about as long; by name, with TIME for each time.
    const std::string heading = "\nslowest tests:\n";
    for (std::size_t at = text.find(heading); at != std::string::npos; at = text.find(heading, at + 1)) {
        std::size_t end = at + heading.size();
        std::vector<std::string> lines;
        static const std::regex entry(R"(    [0-9]+\.[0-9]{3}s (.*))");
        std::smatch match;
        for (std::size_t next; (next = text.find('\n', end)) != std::string::npos; end = next + 1) {
            const std::string line = text.substr(end, next - end);
            if (!std::regex_match(line, match, entry)) break;
            lines.push_back("    TIME " + match[1].str() + "\n");
        }
        std::sort(lines.begin(), lines.end());
        std::string section = heading;
        for (const std::string& line : lines) section += line;
        text.replace(at, end - at, section);
    }
    return text;
}

// Replaces every "{esc}" with the fixture's case name full of characters
// that need escaping.
inline std::string with_esc_name(std::string text, const std::string& esc_name) {
    for (std::size_t pos; (pos = text.find("{esc}")) != std::string::npos;) text.replace(pos, 5, esc_name);
    return text;
}

}  // namespace testing_support

#include "runner/reports/junit_reporter.hpp"

#include "caserunner/support/text.hpp"
#include "runner/reports/duration_text.hpp"

namespace caserunner {
namespace {

using support::concat;

// Class name for a unit case at the top level (a name without "::").
constexpr std::string_view kTopLevelUnitClass = "unit";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Class name and case name by the kind of case.
std::pair<std::string, std::string> names_of(const CaseDescriptor& d) {
    const std::string_view name = d.name;
    switch (d.kind) {
        case CaseKind::Integration: return {"integration", std::string(name)};
        case CaseKind::Unknown: return {"unknown", std::string(name)};
        case CaseKind::Unit: {
            const auto last = name.rfind("::");
            if (last == std::string_view::npos) return {std::string(kTopLevelUnitClass), std::string(name)};
            return {std::string(name.substr(0, last)), std::string(name.substr(last + 2))};
        }
        case CaseKind::Doc: {
            const auto dash = name.find(" - ");
            if (dash == std::string_view::npos) return {"doc", std::string(trimmed(name))};
            return {std::string(trimmed(name.substr(0, dash))), std::string(trimmed(name.substr(dash + 3)))};
        }
    }
    return {"unknown", std::string(name)};
}

// Appends the character at `pos` as XML can hold it: invalid UTF-8 as U+FFFD,
// and what XML 1.0 cannot hold at all (C0 controls but tab, line break and
// carriage return; U+FFFE, U+FFFF) as \u{hex}. Returns the bytes consumed.
std::size_t append_xml_char(std::string& out, std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x80) {
        out += text[pos];
        return 1;
    }
    const support::Utf8Step step = support::decode_utf8_step(text, pos);
    const char32_t cp = step.code_point;
    if (!step.valid) out += support::kReplacementCharacter;
    else if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF)
        support::append_code_point_escape(out, cp);
    else out.append(text.substr(pos, step.length));
    return step.length;
}

}  // namespace

std::string junit_character_data(std::string_view output) {
    std::string out = "<![CDATA[";
    out.reserve(output.size() + 32);
    // Whether the writer has just opened a section after a line break: a
    // second line break then drops that empty section. Only sections the
    // writer made are dropped, never text that merely looks like one.
    bool opened_after_break = false;
    static constexpr std::string_view kOpen = "<![CDATA[";
    for (std::size_t pos = 0; pos < output.size();) {
        const std::string_view rest = output.substr(pos);
        if (rest.starts_with("\r\n")) {
            // XML reads CR LF as one line break; kept, the CR would read as a
            // second one, cut off from its line break by the reference.
            ++pos;
            continue;
        }
        if (rest.front() == '\n') {
            if (opened_after_break) out.resize(out.size() - kOpen.size());
            else out += "]]>";
            out += "&#xA;<![CDATA[";
            opened_after_break = true;
            ++pos;
            continue;
        }
        opened_after_break = false;
        if (rest.starts_with("]]>")) {
            out += "]]]]><![CDATA[>";
            pos += 3;
        } else if (rest.starts_with("<?")) {
            out += "<]]><![CDATA[?";
            pos += 2;
        } else {
            pos += append_xml_char(out, output, pos);
        }
    }
    out += "]]>";
    return out;
}

std::string junit_attribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        // An XML reader turns raw tabs, line breaks and carriage returns in
        // an attribute into spaces: they go as references.
        switch (text[pos]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "&#xA;"; break;
            case '\t': out += "&#9;"; break;
            case '\r': out += "&#xD;"; break;
            default: pos += append_xml_char(out, text, pos); continue;
        }
        ++pos;
    }
    return out;
}

IoResult JUnitReporter::discovery_started() { return std::nullopt; }
IoResult JUnitReporter::case_discovered(const CaseDescriptor&, std::string_view) { return std::nullopt; }
IoResult JUnitReporter::discovery_finished(const DiscoverySummary&) { return std::nullopt; }

IoResult JUnitReporter::run_started(std::size_t, std::optional<std::uint64_t>) {
    return output_.write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
}

IoResult JUnitReporter::case_started(const CaseDescriptor&) { return std::nullopt; }
IoResult JUnitReporter::case_running_long(const CaseDescriptor&) { return std::nullopt; }

IoResult JUnitReporter::case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                      const std::optional<Duration>& exec_time, std::string_view output,
                                      const RunSummary&) {
    results_.push_back({descriptor, outcome, exec_time.value_or(Duration::zero()), std::string(output)});
    return std::nullopt;
}

RunVerdict JUnitReporter::run_finished(const RunSummary& summary) {
    using Kind = CaseOutcome::Kind;
    std::string doc = "<testsuites>";
    // Each error of the run is a test case of its own with an <error>, so
    // that every count matches the elements it counts.
    const std::size_t errors = summary.run_errors.size();
    doc += concat(R"(<testsuite name="test" package="test" id="0" errors=")", std::to_string(errors),
                  R"(" failures=")", std::to_string(summary.failed), R"(" tests=")",
                  std::to_string(summary.total + errors), R"(" skipped=")", std::to_string(summary.ignored), R"(" >)");
    for (const StoredResult& r : results_) {
        if (r.outcome.kind == Kind::Ignored) continue;
        const auto [class_name, case_name] = names_of(r.descriptor);
        const std::string head = concat(R"(<testcase classname=")", junit_attribute(class_name), R"(" name=")",
                                        junit_attribute(case_name), R"(" time=")", shortest_seconds(r.duration),
                                        "\"");
        switch (r.outcome.kind) {
            case Kind::Ok:
                doc += head;
                if (!r.output.empty() && summary.show_output)
                    doc += concat("><system-out>", junit_character_data(r.output), "</system-out></testcase>");
                else
                    doc += "/>";
                break;
            case Kind::Failed:
            case Kind::FailedWithMessage:
                doc += head + ">";
                doc += r.outcome.kind == Kind::Failed
                           ? std::string(R"(<failure type="assert"/>)")
                           : concat(R"(<failure message=")", junit_attribute(r.outcome.text), R"(" type="assert"/>)");
                if (!r.output.empty()) doc += concat("<system-out>", junit_character_data(r.output), "</system-out>");
                doc += "</testcase>";
                break;
            case Kind::TimeLimitExceeded: doc += head + R"(><failure type="timeout"/></testcase>)"; break;
            case Kind::Bench: {
                const double total = static_cast<double>(r.outcome.samples.sum);
                doc += concat(R"(<testcase classname="benchmark::)", junit_attribute(class_name), R"(" name=")",
                              junit_attribute(case_name), R"(" time=")", shortest_seconds(total), R"(" />)");
                break;
            }
            case Kind::Ignored: break;
        }
    }
    for (const std::string& error : summary.run_errors)
        doc += concat(R"(<testcase classname="run" name="error" time="0"><error message=")", junit_attribute(error),
                      R"(" type="run"/></testcase>)");
    doc += "<system-out/>";
    if (summary.notes.empty()) {
        doc += "<system-err/>";
    } else {
        std::string notes;
        for (const std::string& note : summary.notes) notes += concat("note: ", note, "\n");
        doc += concat("<system-err>", junit_character_data(notes), "</system-err>");
    }
    doc += "</testsuite></testsuites>\n";
    results_.clear();
    if (IoResult failed = output_.write(doc)) return {failed};
    return {std::nullopt, summary.succeeded()};
}

}  // namespace caserunner

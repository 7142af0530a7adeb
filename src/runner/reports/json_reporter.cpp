/*
 * Turns each event of a listing or a run into one JSON object on a line of its own. Every event
 * method builds a temporary Line pair by pair, hands the finished string to the output in one
 * write and passes on a failure of that write. Texts go through append_json_escaped, which turns
 * raw line breaks into escapes, so no text value can break a line in two. Nothing is kept between
 * events; the totals come from the summaries passed in.
 */
#include "runner/reports/json_reporter.hpp"

#include "caserunner/support/text.hpp"
#include "runner/reports/duration_text.hpp"

namespace caserunner {
namespace {

// Builds one line: { "key": value, ... }
class Line {
public:
    // Only the value is escaped; the key goes in as it is and must need no escaping.
    Line& text(std::string_view key, std::string_view value) {
        open(key);
        body_ += '"';
        append_json_escaped(body_, value);
        body_ += '"';
        return *this;
    }
    // The value lands unquoted and unescaped, so it must already be valid JSON, such as a number
    // or true.
    Line& raw(std::string_view key, std::string_view value) {
        open(key);
        body_ += value;
        return *this;
    }
    Line& number(std::string_view key, std::uint64_t value) { return raw(key, std::to_string(value)); }
    Line& flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
    // Needs at least one pair, since the opening brace comes from the first open(). The single
    // pair type and suite gives { "type": "suite" } and a line break.
    std::string finish() const { return body_ + " }\n"; }

private:
    void open(std::string_view key) {
        body_ += body_.empty() ? "{ \"" : ", \"";
        body_ += key;
        body_ += "\": ";
    }
    std::string body_;
};

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x80) {
            // A JSON text is UTF-8: invalid sequences go out as U+FFFD.
            const support::Utf8Step step = support::decode_utf8_step(text, pos);
            if (step.valid) out.append(text.substr(pos, step.length));
            else out += support::kReplacementCharacter;
            // An invalid step also moves on by its length, so one replacement character stands for
            // all the bytes of that step.
            pos += step.length;
            continue;
        }
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += static_cast<char>(byte);
                }
        }
        ++pos;
    }
}

IoResult JsonReporter::discovery_started() {
    return output_.write(Line().text("type", "suite").text("event", "discovery").finish());
}

// A missing ignore message is written as an empty string, so every discovered line has the same
// keys.
IoResult JsonReporter::case_discovered(const CaseDescriptor& d, std::string_view kind_word) {
    return output_.write(Line()
                             .text("type", kind_word)
                             .text("event", "discovered")
                             .text("name", d.name)
                             .flag("ignore", d.ignore)
                             .text("ignore_message", d.ignore_message.value_or(""))
                             .text("source_path", d.source_path)
                             .number("start_line", d.start_line)
                             .number("start_col", d.start_col)
                             .number("end_line", d.end_line)
                             .number("end_col", d.end_col)
                             .finish());
}

IoResult JsonReporter::discovery_finished(const DiscoverySummary& summary) {
    return output_.write(Line()
                             .text("type", "suite")
                             .text("event", "completed")
                             .number("tests", summary.tests)
                             .number("benchmarks", summary.benchmarks)
                             .number("total", summary.tests + summary.benchmarks)
                             .number("ignored", summary.ignored)
                             .finish());
}

IoResult JsonReporter::run_started(std::size_t count, std::optional<std::uint64_t> seed) {
    Line line;
    line.text("type", "suite").text("event", "started").number("test_count", count);
    // Without a seed the key is left out rather than written as null.
    if (seed) line.number("shuffle_seed", *seed);
    return output_.write(line.finish());
}

IoResult JsonReporter::case_started(const CaseDescriptor& d) {
    return output_.write(Line().text("type", "test").text("event", "started").text("name", d.name).finish());
}

// The event "timeout" is separate from the result: a case over its time limit is written by
// case_finished as failed, with a reason.
IoResult JsonReporter::case_running_long(const CaseDescriptor& d) {
    return output_.write(Line().text("type", "test").text("event", "timeout").text("name", d.name).finish());
}

IoResult JsonReporter::case_finished(const CaseDescriptor& d, const CaseOutcome& outcome,
                                     const std::optional<Duration>& exec_time, std::string_view output,
                                     const RunSummary& summary) {
    using Kind = CaseOutcome::Kind;
    // A benchmark gets its own shape and returns early, without event, exec_time or stdout.
    if (outcome.kind == Kind::Bench) {
        Line bench;
        bench.text("type", "bench")
            .text("name", d.name)
            .number("median", outcome.samples.median)
            .number("deviation", outcome.samples.deviation);
        if (outcome.samples.mib_per_second != 0) bench.number("mib_per_second", outcome.samples.mib_per_second);
        return output_.write(bench.finish());
    }
    Line line;
    line.text("type", "test").text("name", d.name);
    switch (outcome.kind) {
        case Kind::Ok: line.text("event", "ok"); break;
        case Kind::Ignored: line.text("event", "ignored"); break;
        // Failed, FailedWithMessage and TimeLimitExceeded all land here; the keys added below tell
        // them apart.
        default: line.text("event", "failed"); break;
    }
    // shortest_seconds uses neither quotes nor an exponent, so its text can go in raw as a JSON
    // number: 1500 ms becomes 1.5.
    if (exec_time) line.raw("exec_time", shortest_seconds(*exec_time));
    // The output of passing and skipped cases only with --show-output.
    if (!output.empty() && (summary.show_output || (outcome.kind != Kind::Ok && outcome.kind != Kind::Ignored)))
        line.text("stdout", output);
    // The message key serves two kinds, a failure's text and an ignore reason; an outcome has one
    // kind, so the key appears at most once.
    if (outcome.kind == Kind::FailedWithMessage) line.text("message", outcome.text);
    if (outcome.kind == Kind::Ignored)
        if (const auto reason = ignore_reason(d, outcome)) line.text("message", *reason);
    if (outcome.kind == Kind::TimeLimitExceeded) line.text("reason", "time limit exceeded");
    return output_.write(line.finish());
}

RunVerdict JsonReporter::run_finished(const RunSummary& summary) {
    Line line;
    line.text("type", "suite")
        .text("event", summary.succeeded() ? "ok" : "failed")
        .number("passed", summary.passed)
        .number("failed", summary.failed)
        .number("ignored", summary.ignored)
        .number("measured", summary.measured)
        .number("filtered_out", summary.filtered_out);
    if (summary.exec_time) line.raw("exec_time", shortest_seconds(*summary.exec_time));
    if (!summary.run_errors.empty()) {
        std::string errors;
        // The separator goes in once something has been gathered, so "a" and "b" make one string,
        // whose line break text() then escapes.
        for (const std::string& error : summary.run_errors) errors += (errors.empty() ? "" : "\n") + error;
        line.text("error", errors);
    }
    if (!summary.notes.empty()) {
        std::string notes;
        for (const std::string& note : summary.notes) notes += (notes.empty() ? "" : "\n") + note;
        line.text("notes", notes);
    }
    // A failed last write takes precedence: the verdict then carries the error instead of the
    // run's success.
    if (IoResult failed = output_.write(line.finish())) return {failed};
    return {std::nullopt, summary.succeeded()};
}

}  // namespace caserunner

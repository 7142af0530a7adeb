/*
 * Turns a test's record into a flat string of bytes and back. encode appends fields through the
 * put overloads and decode reads them in the same order through a Cursor, so a change to one side
 * needs the matching change in the other. Numbers take eight bytes, low byte first, and a text
 * follows its length. Malformed input makes decode return nothing, not a partly filled record.
 * set_property stands apart from the format and edits a property list in place.
 */
#include "gtest/reports/test_record.hpp"

namespace caserunner::gtest {
namespace {

constexpr std::uint8_t kVersion = 1;

// Shifting makes the order independent of the machine: 300 goes out as 0x2C, 0x01 and six zero
// bytes.
void put(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void put(std::string& out, std::string_view text) {
    put(out, std::uint64_t{text.size()});
    out.append(text);
}

// Failure is sticky: the first short read clears ok_ and empties rest_, so later reads fail too
// and give 0 or an empty string. A caller can read several fields and test ok() once.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : rest_(bytes) {}
    std::uint64_t number() {
        if (rest_.size() < 8) return fail();
        std::uint64_t value = 0;
        // Without the unsigned char cast, a byte such as 0x80 could be sign-extended into the
        // higher bytes.
        for (int i = 0; i < 8; ++i) value |= std::uint64_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
        rest_.remove_prefix(8);
        return value;
    }
    std::string text() {
        const std::uint64_t size = number();
        if (!ok_ || size > rest_.size()) {
            fail();
            return {};
        }
        std::string value(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return value;
    }
    std::uint8_t byte() {
        if (rest_.empty()) return static_cast<std::uint8_t>(fail());
        const auto value = static_cast<std::uint8_t>(rest_[0]);
        rest_.remove_prefix(1);
        return value;
    }
    bool ok() const { return ok_; }
    bool done() const { return rest_.empty(); }
    std::size_t left() const { return rest_.size(); }

private:
    std::uint64_t fail() {
        ok_ = false;
        rest_ = {};
        return 0;
    }
    std::string_view rest_;
    bool ok_ = true;
};

}  // namespace

std::string TestPart::location() const {
    if (file.empty() || line < 0) return "unknown file";
    return file + ":" + std::to_string(line);
}

std::string encode(const TestRecord& record) {
    std::string out;
    out.push_back(static_cast<char>(kVersion));
    out.push_back(record.ran ? 1 : 0);
    put(out, static_cast<std::uint64_t>(record.start_ms));
    put(out, static_cast<std::uint64_t>(record.elapsed_us));
    put(out, std::uint64_t{record.parts.size()});
    for (const TestPart& part : record.parts) {
        out.push_back(static_cast<char>(part.kind));
        put(out, part.file);
        // A line of -1 travels as eight 0xFF bytes, which decode turns back into -1.
        put(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(part.line)));
        put(out, part.message);
    }
    for (const auto* list : {&record.properties, &record.suite_properties, &record.run_properties}) {
        put(out, std::uint64_t{list->size()});
        for (const auto& [key, value] : *list) {
            put(out, key);
            put(out, value);
        }
    }
    return out;
}

void set_property(std::vector<std::pair<std::string, std::string>>& properties, const std::string& key,
                  const std::string& value) {
    for (auto& property : properties) {
        if (property.first == key) {
            property.second = value;
            return;
        }
    }
    properties.emplace_back(key, value);
}

std::optional<TestRecord> decode(std::string_view bytes) {
    Cursor in(bytes);
    if (in.byte() != kVersion) return std::nullopt;
    TestRecord record;
    const std::uint8_t ran = in.byte();
    if (ran > 1) return std::nullopt;
    record.ran = ran == 1;
    record.start_ms = static_cast<std::int64_t>(in.number());
    record.elapsed_us = static_cast<std::int64_t>(in.number());
    // Each part takes at least 25 bytes: a count beyond what is left is not a record.
    const std::uint64_t parts = in.number();
    // Dividing avoids the overflow that parts * 25 could have, and the check bounds the reserve
    // below: with 60 bytes left, at most 2 parts pass. The 25 bytes are the kind, two text lengths
    // and the line.
    if (!in.ok() || parts > in.left() / 25) return std::nullopt;
    record.parts.reserve(parts);
    for (std::uint64_t i = 0; i < parts && in.ok(); ++i) {
        TestPart part;
        const std::uint8_t kind = in.byte();
        if (kind < 1 || kind > 3) return std::nullopt;
        part.kind = static_cast<TestPart::Kind>(kind);
        part.file = in.text();
        const auto line = static_cast<std::int64_t>(in.number());
        if (line < -1 || line > INT32_MAX) return std::nullopt;
        part.line = static_cast<int>(line);
        part.message = in.text();
        record.parts.push_back(std::move(part));
    }
    for (auto* list : {&record.properties, &record.suite_properties, &record.run_properties}) {
        const std::uint64_t properties = in.number();
        // An empty key and an empty value still take 16 bytes, their two lengths.
        if (!in.ok() || properties > in.left() / 16) return std::nullopt;
        for (std::uint64_t i = 0; i < properties && in.ok(); ++i) {
            std::string key = in.text();
            std::string value = in.text();
            list->emplace_back(std::move(key), std::move(value));
        }
    }
    // Bytes left over after the last list also mean that this is not a record.
    if (!in.ok() || !in.done()) return std::nullopt;
    return record;
}

}  // namespace caserunner::gtest

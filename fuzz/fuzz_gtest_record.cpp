// The record of a test that a worker sends with its outcome, read in the
// process that reports: any bytes read as a record or as none, never more
// than they hold; and a record made from the bytes reads back as written.

#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "gtest/reports/test_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto read = caserunner::gtest::decode(bytes)) {
        if (caserunner::gtest::encode(*read) != bytes) fuzzing::fail("a record read back differs", bytes);
    }
    caserunner::gtest::TestRecord record;
    record.ran = size % 2 == 0;
    record.start_ms = static_cast<std::int64_t>(size) * 1000;
    record.elapsed_us = static_cast<std::int64_t>(size);
    for (const std::string_view word : fuzzing::split_words(data, size)) {
        const auto kind = static_cast<caserunner::gtest::TestPart::Kind>(1 + word.size() % 3);
        record.parts.push_back({kind, std::string(word.substr(0, word.size() / 2)), static_cast<int>(word.size()) - 1,
                                std::string(word)});
        record.properties.emplace_back(std::string(word), std::string(word.substr(word.size() / 3)));
        (word.size() % 2 == 0 ? record.suite_properties : record.run_properties)
            .emplace_back(std::string(word.substr(word.size() / 2)), std::string(word));
    }
    const std::string written = caserunner::gtest::encode(record);
    const auto back = caserunner::gtest::decode(written);
    if (!back || back->parts.size() != record.parts.size() || back->properties != record.properties ||
        back->suite_properties != record.suite_properties || back->run_properties != record.run_properties ||
        back->start_ms != record.start_ms || back->elapsed_us != record.elapsed_us || back->ran != record.ran)
        fuzzing::fail("a record written did not read back", bytes);
    for (std::size_t i = 0; i < record.parts.size(); ++i) {
        const auto& a = record.parts[i];
        const auto& b = back->parts[i];
        if (a.kind != b.kind || a.file != b.file || a.line != b.line || a.message != b.message)
            fuzzing::fail("a part written did not read back", bytes);
    }
    // Every shorter cut of a record is none.
    for (std::size_t cut = 0; cut < written.size() && cut < 64; ++cut)
        if (caserunner::gtest::decode(std::string_view(written).substr(0, cut))) fuzzing::fail("a cut record read", bytes);
    return 0;
}

// The frames a worker process sends, read from any bytes: the reader never
// reads past what it was given, however the bytes arrive in pieces, and a
// frame written by the worker's writers reads back as written. The first
// byte chooses the pieces; the rest is the stream, followed by frames made
// from the same bytes.

#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "runner/supervision/wire.hpp"

namespace {

using caserunner::wire::Frame;
using caserunner::wire::Kind;
using caserunner::wire::Reader;

// Feeds `bytes` in pieces of `step` bytes (at least 1), reading every frame
// as soon as it is whole.
std::vector<Frame> read_in_pieces(std::string_view bytes, std::size_t step, bool& bad) {
    Reader reader;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        reader.feed(bytes.substr(at, step));
        while (std::optional<Frame> frame = reader.next()) frames.push_back(std::move(*frame));
    }
    bad = reader.bad();
    return frames;
}

void check_round_trip(std::string_view text) {
    caserunner::CompletedCase completed;
    completed.id = text.size();
    completed.outcome = caserunner::CaseOutcome::failed_with(std::string(text));
    completed.exec_time = caserunner::Duration(static_cast<std::int64_t>(text.size()) * 1000);
    completed.output = std::string(text) + "\n";
    std::string stream;
    caserunner::wire::append_started(stream, 7);
    caserunner::wire::append_finished(stream, completed);
    caserunner::wire::append_done(stream);
    // The ending frame goes through a pipe, as a signal handler writes it.
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return;
    if (text.size() < 16384)
        caserunner::wire::write_ending(pipe_ends[1], {true, 9, "signal", 11, text});
    ::close(pipe_ends[1]);
    char buffer[65536];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        stream.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);

    bool bad = false;
    const std::vector<Frame> frames = read_in_pieces(stream, 1 + text.size() % 7, bad);
    const std::size_t expected = text.size() < 16384 ? 4 : 3;
    if (bad || frames.size() != expected) fuzzing::fail("frames written did not read back", text);
    if (frames[0].kind != Kind::Started || frames[0].case_id != 7) fuzzing::fail("started frame", text);
    const Frame& finished = frames[1];
    if (finished.kind != Kind::Finished || finished.case_id != completed.id ||
        finished.outcome.kind != completed.outcome.kind || finished.outcome.text != completed.outcome.text ||
        finished.exec_time != completed.exec_time || finished.output != completed.output)
        fuzzing::fail("finished frame", text);
    if (frames[2].kind != Kind::Done) fuzzing::fail("done frame", text);
    if (expected == 4) {
        const caserunner::wire::Ending& ending = frames[3].ending;
        if (frames[3].kind != Kind::Ending || ending.case_id != 9 || ending.signal != 11 || ending.how != "signal" ||
            ending.output != text)
            fuzzing::fail("ending frame", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    bool bad = false;
    (void)read_in_pieces(bytes, step, bad);
    check_round_trip(bytes);
    return 0;
}

// The frames a worker process sends, read from any bytes: the reader never
// reads past what it was given, however the bytes arrive in pieces; bytes
// that are not sealed frames never read as frames; sealed frames of any
// fields read or mark the stream bad, never more; and a frame written by
// the worker's writers reads back as written. The first byte chooses the
// pieces; the rest is the stream, then the same bytes cut at each 0xFF into
// sealed frames, then frames made from the same bytes.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "runner/supervision/wire.hpp"

namespace {

using caserunner::wire::Frame;
using caserunner::wire::Key;
using caserunner::wire::Seal;

constexpr Key kKey{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
using caserunner::wire::Kind;
using caserunner::wire::Reader;

// Feeds `bytes` in pieces of `step` bytes (at least 1), reading every frame
// as soon as it is whole.
std::vector<Frame> read_in_pieces(std::string_view bytes, std::size_t step, bool& bad) {
    Reader reader(kKey);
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
    completed.outcome.detail = std::string(text.substr(text.size() / 2));
    std::string stream;
    Seal seal{kKey, 0};
    caserunner::wire::append_started(stream, seal, 7);
    caserunner::wire::append_finished(stream, seal, completed);
    caserunner::wire::append_note(stream, seal, text);
    caserunner::wire::append_done(stream, seal);
    // The ending frame goes through a pipe, as a signal handler writes it;
    // it is the one frame of its own stream.
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return;
    if (text.size() < 16384) caserunner::wire::write_ending(pipe_ends[1], kKey, {true, 9, "signal", 11, text}, 0);
    ::close(pipe_ends[1]);
    std::string ending_stream;
    char buffer[65536];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        ending_stream.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);

    bool bad = false;
    std::vector<Frame> frames = read_in_pieces(stream, 1 + text.size() % 7, bad);
    if (bad || frames.size() != 4) fuzzing::fail("frames written did not read back", text);
    const std::size_t expected = text.size() < 16384 ? 5 : 4;
    if (expected == 5) {
        std::vector<Frame> ending = read_in_pieces(ending_stream, 1 + text.size() % 5, bad);
        if (bad || ending.size() != 1) fuzzing::fail("the ending frame did not read back", text);
        frames.push_back(std::move(ending.front()));
    }
    // A frame under another key, or out of turn, does not read.
    Seal other{{kKey.k0 ^ 1, kKey.k1}, 0};
    std::string forged;
    caserunner::wire::append_done(forged, other);
    (void)read_in_pieces(forged, 3, bad);
    if (!bad) fuzzing::fail("a frame under another key was read", text);
    std::string replayed = stream;
    replayed.append(stream);
    if (read_in_pieces(replayed, 64, bad).size() != 4 || !bad) fuzzing::fail("a replayed frame was read", text);
    if (frames[0].kind != Kind::Started || frames[0].case_id != 7) fuzzing::fail("started frame", text);
    const Frame& finished = frames[1];
    if (finished.kind != Kind::Finished || finished.case_id != completed.id ||
        finished.outcome.kind != completed.outcome.kind || finished.outcome.text != completed.outcome.text ||
        finished.exec_time != completed.exec_time || finished.output != completed.output ||
        finished.outcome.detail != completed.outcome.detail)
        fuzzing::fail("finished frame", text);
    if (frames[2].kind != Kind::Note || frames[2].output != text) fuzzing::fail("note frame", text);
    if (frames[3].kind != Kind::Done) fuzzing::fail("done frame", text);
    if (expected == 5) {
        const caserunner::wire::Ending& ending = frames[4].ending;
        if (frames[4].kind != Kind::Ending || ending.case_id != 9 || ending.signal != 11 || ending.how != "signal" ||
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
    if (!read_in_pieces(bytes, step, bad).empty()) fuzzing::fail("unsealed bytes read as a frame", bytes);
    std::string sealed;
    Seal seal{kKey, 0};
    for (std::size_t at = 0; at <= bytes.size();) {
        const std::size_t cut = std::min(bytes.find('\xFF', at), bytes.size());
        caserunner::wire::append_sealed(sealed, seal, bytes.substr(at, cut - at));
        at = cut + 1;
    }
    (void)read_in_pieces(sealed, step, bad);
    check_round_trip(bytes);
    return 0;
}

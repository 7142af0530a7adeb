#pragma once
// What the process that runs the cases tells the process that reports them,
// one frame after another over a pipe: a case started, ran long, finished
// (outcome, time, output); the worker is done; or how the process ended and
// in which case (written by the last thing that runs in it). A frame is a
// 4-byte little-endian length, an 8-byte sequence number, a kind byte, the
// fields of its kind and an 8-byte tag: SipHash-2-4 of all before it under
// a key made for the run. Code under test can write into the pipe (a stale
// descriptor, a reused number); without the key it cannot write a frame
// that reads, so its bytes mark the stream as corrupt instead of passing
// as results.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/execution/outcome.hpp"

namespace caserunner::wire {

// The run's secret, shared by the supervisor and its workers.
struct Key {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};
// From the system's random source (a clock-based key where it has none).
Key new_key() noexcept;

// The writing end of a stream of frames: its key and the next number.
struct Seal {
    Key key;
    std::uint64_t next = 0;
};

enum class Kind : std::uint8_t { Started = 1, RunningLong, Finished, Done, Ending, Note };

// How a process ended, as the worker saw it before it ended.
struct Ending {
    std::optional<std::uint64_t> case_id;  // the case whose thread ended it
    std::string how;                       // "exit(0)", "_exit(3)", "quick_exit", "signal 11"
    int signal = 0;                        // the signal, when it was one
    std::string output;                    // the case's output up to then
};

struct Frame {
    Kind kind = Kind::Done;
    std::uint64_t case_id = 0;  // Started, RunningLong, Finished
    CaseOutcome outcome;        // Finished
    std::optional<Duration> exec_time;
    std::string output;  // Finished; the text of a Note
    Ending ending;       // Ending
};

// Appends one frame to `out`.
void append_started(std::string& out, Seal& seal, std::uint64_t case_id);
void append_running_long(std::string& out, Seal& seal, std::uint64_t case_id);
void append_finished(std::string& out, Seal& seal, const CompletedCase& completed);
void append_done(std::string& out, Seal& seal);
void append_note(std::string& out, Seal& seal, std::string_view text);
// A frame of any kind byte and fields, sealed: what the fuzzer reads.
void append_sealed(std::string& out, Seal& seal, std::string_view kind_and_fields);

// Writes an Ending frame to `fd` without allocating: what a signal handler
// can do. The output is written as it is, in pieces. `number` is its place
// in its stream: 0 on the ending pipe, where it is the one frame; the next
// number when it follows the events.
struct EndingView {
    bool has_case = false;
    std::uint64_t case_id = 0;
    std::string_view how;
    int signal = 0;
    std::string_view output;
};
void write_ending(int fd, const Key& key, const EndingView& ending, std::uint64_t number) noexcept;

// Frames read from a byte stream that may arrive in pieces. A frame that
// does not read (a length or a field out of bounds, a tag that does not
// match, a number out of turn) makes the stream bad: someone else wrote
// into it, or the process was corrupted before it died. Nothing after that
// point is read.
class Reader {
public:
    explicit Reader(const Key& key) : key_(key) {}
    void feed(std::string_view bytes) { pending_.append(bytes); }
    // The next whole frame, if one has arrived.
    std::optional<Frame> next();
    bool bad() const noexcept { return bad_; }
    // Bytes fed and not yet read as frames.
    std::size_t pending() const noexcept { return pending_.size() - offset_; }

private:
    Key key_;
    std::uint64_t expected_ = 0;
    std::string pending_;
    std::size_t offset_ = 0;
    bool bad_ = false;
};

}  // namespace caserunner::wire

#pragma once
// What the process that runs the cases tells the process that reports them,
// one frame after another over a pipe: a case started, ran long, finished
// (outcome, time, output); the worker is done; or how the process ended and
// in which case (written by the last thing that runs in it). A frame is a
// 4-byte little-endian length, a kind byte and the fields of its kind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/execution/outcome.hpp"

namespace caserunner::wire {

enum class Kind : std::uint8_t { Started = 1, RunningLong, Finished, Done, Ending };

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
    std::string output;
    Ending ending;  // Ending
};

// Appends one frame to `out`.
void append_started(std::string& out, std::uint64_t case_id);
void append_running_long(std::string& out, std::uint64_t case_id);
void append_finished(std::string& out, const CompletedCase& completed);
void append_done(std::string& out);

// Writes an Ending frame to `fd` without allocating: what a signal handler
// can do. The output is written as it is, in pieces.
struct EndingView {
    bool has_case = false;
    std::uint64_t case_id = 0;
    std::string_view how;
    int signal = 0;
    std::string_view output;
};
void write_ending(int fd, const EndingView& ending) noexcept;

// Frames read from a byte stream that may arrive in pieces. A frame that
// does not read (a length or a field out of bounds) makes the stream bad:
// it came from a process that may have been corrupted before it died.
class Reader {
public:
    void feed(std::string_view bytes) { pending_.append(bytes); }
    // The next whole frame, if one has arrived.
    std::optional<Frame> next();
    bool bad() const noexcept { return bad_; }
    // Bytes fed and not yet read as frames.
    std::size_t pending() const noexcept { return pending_.size() - offset_; }

private:
    std::string pending_;
    std::size_t offset_ = 0;
    bool bad_ = false;
};

}  // namespace caserunner::wire

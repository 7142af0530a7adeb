/*
 * Hands out the descriptors that reports are written to: 1 and 2 themselves until
 * take_report_streams has run, its private copies afterwards. The copies sit in atomics shared by
 * the whole process, while the open ReportBatch is a pointer of each thread. batched_report_piece
 * adds text to that batch, and the text goes out through write_all when the batch flushes or
 * closes.
 */
#include "runner/output/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace caserunner {
namespace {

// Before the copies are taken the runner writes to 1 and 2 themselves; a
// descriptor that was not open when they were taken stays closed to it (-1).
std::atomic<bool> g_taken{false};
std::atomic<int> g_report_out{-1};
std::atomic<int> g_report_err{-1};
std::atomic<bool> g_settle_stdio{false};

// A private copy of `fd` under the number `held` keeps, or a new number.
int hold_copy(int fd, int held) noexcept {
    // dup3 swaps what the held number refers to in one step, so an Output already built on that
    // number goes on working.
    if (held >= 0) return ::dup3(fd, held, O_CLOEXEC) >= 0 ? held : -1;
    // The floor of 3 keeps a copy from landing on 0, 1 or 2 when one of those is closed.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

int out_fd() noexcept { return g_taken.load(std::memory_order_acquire) ? g_report_out.load() : STDOUT_FILENO; }

int err_fd() noexcept { return g_taken.load(std::memory_order_acquire) ? g_report_err.load() : STDERR_FILENO; }

int copy_if_open(int fd, int held) noexcept { return ::fcntl(fd, F_GETFD) >= 0 ? hold_copy(fd, held) : -1; }

}  // namespace

void take_report_streams() noexcept {
    g_report_out = copy_if_open(STDOUT_FILENO, g_report_out);
    g_report_err = copy_if_open(STDERR_FILENO, g_report_err);
    // Stored last: a thread that reads true here also sees both numbers set above.
    g_taken.store(true, std::memory_order_release);
}

Output report_out() noexcept { return Output(out_fd(), g_settle_stdio.load(std::memory_order_relaxed)); }

Output report_err() noexcept { return Output(err_fd(), g_settle_stdio.load(std::memory_order_relaxed)); }

void keep_case_output_in_order(bool enabled) noexcept { g_settle_stdio = enabled; }

std::atomic<bool> g_diverted{false};

void divert_raw_standard_output() noexcept {
    if (err_fd() >= 0 && ::dup2(err_fd(), STDOUT_FILENO) >= 0) g_diverted = true;
}

void restore_raw_standard_output() noexcept {
    // The exchange makes a second call, or one without a successful divert, do nothing.
    if (g_diverted.exchange(false) && out_fd() >= 0) (void)::dup2(out_fd(), STDOUT_FILENO);
}

void write_unowned(std::string_view bytes) noexcept { (void)write_all(err_fd(), bytes); }

void become_worker_streams(int streams) noexcept {
    if (streams < 0) return;
    g_report_err = hold_copy(streams, g_report_err);
    g_report_out = hold_copy(streams, g_report_out);
    (void)::dup2(streams, STDOUT_FILENO);
    (void)::dup2(streams, STDERR_FILENO);
    // At 1 or 2, `streams` is itself one of the standard descriptors and has to stay open.
    if (streams > STDERR_FILENO) ::close(streams);
}

namespace {
thread_local ReportBatch* t_batch = nullptr;
}  // namespace

ReportBatch::ReportBatch() noexcept : previous_(t_batch) { t_batch = this; }

ReportBatch::~ReportBatch() {
    (void)flush();
    t_batch = previous_;
}

IoResult ReportBatch::flush() {
    IoResult failed;
    for (const Piece& piece : pending_)
        if ((failed = write_all(piece.fd, piece.text))) break;
    // Cleared after a failure too, so the destructor's flush does not send the rest.
    pending_.clear();
    return failed;
}

bool batched_report_piece(int fd, std::string_view text) {
    if (t_batch == nullptr) return false;
    // Pieces for descriptors 5, 5, 7, 5 become three entries; merging across the 7 would break the
    // order.
    if (t_batch->pending_.empty() || t_batch->pending_.back().fd != fd) t_batch->pending_.push_back({fd, {}});
    t_batch->pending_.back().text.append(text);
    return true;
}

}  // namespace caserunner

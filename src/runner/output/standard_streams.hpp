#pragma once
// The process's standard output and error as the runner uses them. The
// runner writes its reports and errors to private copies of file
// descriptors 1 and 2, taken before any case runs, so nothing a case does
// to the standard streams (closing, reopening, rebuffering them) can reach
// the report. While capture is on, output that no case owns goes to
// standard error, never into the report on standard output.

#include <string>
#include <string_view>
#include <vector>

#include "runner/output/io.hpp"

namespace caserunner {

// Takes the private copies of the current descriptors 1 and 2 (again at each
// call, under the same numbers, so that earlier users stay valid).
void take_report_streams() noexcept;

// Where the runner's reports and its error lines go.
Output report_out() noexcept;
Output report_err() noexcept;

// Before uncaptured runs: each report piece first flushes what cases left in
// the C library's stdout buffer, so the console shows both in order.
void keep_case_output_in_order(bool enabled) noexcept;

// While capture is on: descriptor 1 refers to standard error from now on,
// so a raw write(1, ...) of code under test, or of a child process it
// starts, never lands inside a report line or document.
void divert_raw_standard_output() noexcept;
// Once the run is over: descriptor 1 refers again to what it did before.
void restore_raw_standard_output() noexcept;

// In a worker process, which reports nothing itself: its report streams and
// descriptors 1 and 2 refer to `streams`, a pipe the supervisor copies to
// its standard error, so nothing a case does to them (non-blocking mode,
// truncation, closing) reaches the supervisor's report.
void become_worker_streams(int streams) noexcept;

// While a batch is open on the calling thread, the pieces of the reports
// (the report stream, the log) are kept and go out when it closes, in
// order, consecutive pieces for one descriptor in one write; the first
// write that fails ends the batch, so nothing after it goes out (no log
// line of a case whose report line was lost).
class ReportBatch {
public:
    ReportBatch() noexcept;
    ~ReportBatch();
    ReportBatch(const ReportBatch&) = delete;
    ReportBatch& operator=(const ReportBatch&) = delete;
    // Writes what the batch holds; the batch stays open.
    IoResult flush();

private:
    friend bool batched_report_piece(int fd, std::string_view text);
    struct Piece {
        int fd;
        std::string text;
    };
    std::vector<Piece> pending_;
    ReportBatch* previous_;
};

// Keeps `text` in the calling thread's open batch when there is one (true),
// or leaves it to be written now (false).
bool batched_report_piece(int fd, std::string_view text);

// Output written while no case owns the writing thread: a thread that
// outlived its case, a thread started outside any case. It goes to standard
// error as written.
void write_unowned(std::string_view bytes) noexcept;

}  // namespace caserunner

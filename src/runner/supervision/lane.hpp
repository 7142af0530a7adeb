#pragma once
// What the supervisor knows of one worker: its process, the channel it
// reads from it, the cases it has shown as running, and what went wrong;
// and the counter the workers of process isolation take cases from.

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>

#include "runner/selection/selection.hpp"
#include "runner/supervision/wire.hpp"
#include "runner/supervision/worker.hpp"
#include "runner/supervision/worker_process.hpp"

namespace caserunner {

// What went wrong with a worker other than an ending it reported.
enum class Fault : std::uint8_t {
    None,
    Corrupt,   // bytes on its channel that are not frames of this run
    Closed,    // its channel closed while it lived (a closed descriptor, exec)
    Damaged,   // it found its descriptors closed or replaced
    Stopped,   // it stopped (SIGSTOP, a debugger's stop)
};

// The counter from which the workers of process isolation take the next
// case to run, in memory they share with the supervisor.
class SharedClaim {
public:
    // Shared with the processes forked from now on; and, when
    // `by_descriptor`, with those started anew that map descriptor().
    explicit SharedClaim(bool by_descriptor = false) {
        int fd = -1;
        if (by_descriptor) {
            fd = ::memfd_create("caserunner-claim", MFD_CLOEXEC);
            if (fd < 0 || ::ftruncate(fd, sizeof(Counter)) != 0) {
                if (fd >= 0) ::close(fd);
                return;
            }
        }
        void* memory = ::mmap(nullptr, sizeof(Counter), PROT_READ | PROT_WRITE,
                              fd < 0 ? MAP_SHARED | MAP_ANONYMOUS : MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED) counter_ = new (memory) Counter(0);
        fd_ = fd;
    }
    ~SharedClaim() {
        if (counter_ != nullptr) ::munmap(counter_, sizeof(Counter));
        if (fd_ >= 0) ::close(fd_);
    }
    int descriptor() const noexcept { return fd_; }
    SharedClaim(const SharedClaim&) = delete;
    SharedClaim& operator=(const SharedClaim&) = delete;

    bool ready() const noexcept { return counter_ != nullptr; }
    std::atomic<std::size_t>* counter() const noexcept { return counter_; }
    std::size_t taken() const noexcept { return counter_->load(); }
    // No worker takes another case.
    void close(std::size_t cases) noexcept { counter_->store(cases); }

private:
    using Counter = std::atomic<std::size_t>;
    static_assert(Counter::is_always_lock_free, "shared between processes");
    Counter* counter_ = nullptr;
    int fd_ = -1;
};

// One worker and what it has shown. Thread isolation has one at a time,
// running cases on threads; process isolation has one per worker process,
// each running one case at a time.
struct Lane {
    explicit Lane(const wire::Key& key) : events(key), ending(key) {}
    std::unique_ptr<CaseBoard> board;
    std::shared_ptr<Worker> worker;
    wire::Reader events;
    wire::Reader ending;
    bool done = false;  // the worker said it is done
    bool events_open = true;
    bool ending_open = true;
    bool streams_open = true;
    // While events keep coming, the worker's writes wake nobody: they are
    // read a tick later, many at once, so a run of quick cases costs a few
    // wake-ups of the supervisor, not one per case. Once a tick finds
    // nothing, the next event wakes it again.
    bool ticking = false;
    bool watched = true;  // false once the worker has ended or is done
    std::optional<std::chrono::steady_clock::time_point> closed_at;  // when the channel closed
    // The cases it started and has not finished, since when.
    std::map<CaseId, std::chrono::steady_clock::time_point> running;
    // Of those, the ones announced as running long (process isolation, where
    // the worker runs one case and says nothing of the others).
    std::set<CaseId> noticed;
    std::optional<wire::Ending> ended_how;
    std::optional<CaseId> overdue;
    Fault fault = Fault::None;
    int stopped_by = 0;
    bool died = false;
};

}  // namespace caserunner

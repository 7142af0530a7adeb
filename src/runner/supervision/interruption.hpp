#pragma once
// The supervisor's signals while it watches workers. SIGTERM, SIGINT and
// SIGHUP from outside stop the run (a CI timeout, Ctrl-C, a closed
// terminal); SIGCHLD tells of a worker that ended or stopped. A signal that
// code under test sends to its parent (a "ready" notification, a mistaken
// kill) is not the user's: it is ignored, whatever it is, and a note says so.

#include <sys/types.h>

#include <string>
#include <vector>

namespace caserunner {

// "SIGTERM (15)".
std::string signal_text(int signal);

class SupervisorSignals {
public:
    SupervisorSignals();
    ~SupervisorSignals();
    SupervisorSignals(const SupervisorSignals&) = delete;
    SupervisorSignals& operator=(const SupervisorSignals&) = delete;

    // Readable when a watched signal came; drain() empties it.
    int wake_fd() const noexcept { return installed_ ? wake_[0] : -1; }
    void drain() const noexcept;
    // The first signal from outside that stops the run, or 0.
    int interruption() const noexcept;
    // The signals from the run ignored since the last call, each once.
    std::vector<int> take_ignored() const noexcept;
    // A worker just forked: its process group is the run's.
    static void note_worker(pid_t worker) noexcept;
    // In a worker just forked: the handlers the worker had before.
    void restore_in_child() const noexcept;

private:
    int wake_[2] = {-1, -1};
    bool installed_ = false;
};

}  // namespace caserunner

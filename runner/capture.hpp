#pragma once
// Output capture: while a case runs with capture on, everything its thread
// (and the threads it starts through start_thread) writes through std::cout,
// std::cerr and std::clog lands in the case's buffer, in write order, and
// nothing reaches the console. Raw writes to the file descriptors, printf and
// std::fwrite bypass the standard streams and are not captured.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace runner {

// The bytes one case wrote; shared by the case's thread and its children.
class CaptureBuffer {
public:
    void append(std::string_view bytes);
    std::string contents() const;

private:
    mutable std::mutex mutex_;
    std::string bytes_;
};

// Routes the standard streams through a per-thread switch; once per process,
// before any case thread starts.
void install_stream_routing();

// While alive, the calling thread's standard-stream writes go to `buffer`.
class CaptureScope {
public:
    explicit CaptureScope(std::shared_ptr<CaptureBuffer> buffer);
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    std::shared_ptr<CaptureBuffer> previous_;
};

// The buffer the calling thread writes into, if any.
std::shared_ptr<CaptureBuffer> current_capture();

// Starts a thread that writes where the calling thread writes: a case body
// uses this for threads whose output belongs to the case.
std::thread start_thread(std::function<void()> body);

// When an abort cannot be caught (std::terminate), first writes the aborting
// thread's captured output to stdout, then the abort report, then aborts.
void install_capture_safeguards();

}  // namespace runner

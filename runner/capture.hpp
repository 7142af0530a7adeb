#pragma once
// Output capture: while a case runs with capture on, everything its thread,
// and every thread started from it by any means (std::thread, std::jthread,
// std::async, pthread_create), writes through std::cout, std::cerr,
// std::clog and C stdio (printf, puts, fwrite on stdout or stderr) lands in
// the case's buffer, in write order, and nothing reaches the console. Only
// raw writes to file descriptors 1 and 2 bypass it.

#include <cstdio>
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

// Routes the standard streams and C stdio through a per-thread switch, and
// has new threads inherit the routing of the thread that starts them; once
// per process, before any case thread starts.
void install_stream_routing();

// The process's own standard output and error, never routed: the runner
// writes its reports and errors there.
std::FILE* console_out() noexcept;
std::FILE* console_err() noexcept;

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

// Starts a thread that writes where the calling thread writes (as any thread
// started from a routed thread does).
std::thread start_thread(std::function<void()> body);

// When an abort cannot be caught (std::terminate), first writes the aborting
// thread's captured output to stdout, then the abort report, then aborts.
void install_capture_safeguards();

}  // namespace runner

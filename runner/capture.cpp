#include "runner/capture.hpp"

#include <cstdio>
#include <exception>
#include <iostream>
#include <streambuf>

#include "runner/abort_report.hpp"
#include "runner/thread_routing.hpp"

namespace runner {
namespace {

thread_local std::shared_ptr<CaptureBuffer> t_capture;

// The C streams as the process started with them; stdout and stderr are
// replaced by routed streams while routing is installed.
std::FILE* g_console_out = nullptr;
std::FILE* g_console_err = nullptr;

// A C stream without a buffer of its own, like RoutingBuffer below: each
// write goes to the writing thread's capture buffer, or on to the original
// stream. Unbuffered, so C and C++ writes keep their order.
ssize_t routed_stdio_write(void* original, const char* data, std::size_t size) {
    if (t_capture) {
        t_capture->append(std::string_view(data, size));
        return static_cast<ssize_t>(size);
    }
    auto* stream = static_cast<std::FILE*>(original);
    const std::size_t written = std::fwrite(data, 1, size, stream);
    if (std::fflush(stream) != 0 || written != size) return -1;
    return static_cast<ssize_t>(size);
}

std::FILE* routed_stdio(std::FILE* original) {
    cookie_io_functions_t functions{};
    functions.write = routed_stdio_write;
    std::FILE* routed = fopencookie(original, "w", functions);
    if (routed == nullptr) return original;
    std::setvbuf(routed, nullptr, _IONBF, 0);
    return routed;
}

// A stream buffer without a buffer of its own: every write reaches xsputn or
// overflow at once and goes to the writing thread's capture buffer, or on to
// the stream's original buffer when the thread captures nothing.
class RoutingBuffer final : public std::streambuf {
public:
    explicit RoutingBuffer(std::streambuf* original) : original_(original) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        if (t_capture) {
            t_capture->append(std::string_view(&c, 1));
            return ch;
        }
        return original_->sputc(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        if (t_capture) {
            t_capture->append(std::string_view(data, static_cast<std::size_t>(count)));
            return count;
        }
        return original_->sputn(data, count);
    }
    int sync() override { return t_capture ? 0 : original_->pubsync(); }

private:
    std::streambuf* original_;
};

void terminate_with_captured_output() {
    // Hold both streams so that nothing interleaves with what follows.
    std::FILE* const out = console_out();
    std::FILE* const err = console_err();
    flockfile(out);
    flockfile(err);
    const std::shared_ptr<CaptureBuffer> captured = std::move(t_capture);
    t_capture.reset();
    if (captured) {
        const std::string bytes = captured->contents();
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fflush(out);
    }
    std::string report;
    if (const std::exception_ptr abort = std::current_exception())
        report = abort_report(describe_abort(abort), "an unknown location");
    else
        report = "\nthread '" + thread_name() + "' ended the process without an active abort\n";
    std::fwrite(report.data(), 1, report.size(), err);
    std::fflush(err);
    std::abort();
}

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    bytes_.append(bytes);
}

std::string CaptureBuffer::contents() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

void install_stream_routing() {
    static const bool installed = [] {
        // Never destroyed: the streams may be written until the very end.
        for (std::ostream* stream : {&std::cout, &std::cerr, &std::clog})
            stream->rdbuf(new RoutingBuffer(stream->rdbuf()));
        std::fflush(stdout);
        std::fflush(stderr);
        g_console_out = stdout;
        g_console_err = stderr;
        stdout = routed_stdio(g_console_out);
        stderr = routed_stdio(g_console_err);
        inherit_routing_in_new_threads();
        return true;
    }();
    (void)installed;
}

std::FILE* console_out() noexcept { return g_console_out != nullptr ? g_console_out : stdout; }
std::FILE* console_err() noexcept { return g_console_err != nullptr ? g_console_err : stderr; }

CaptureScope::CaptureScope(std::shared_ptr<CaptureBuffer> buffer) : previous_(std::move(t_capture)) {
    t_capture = std::move(buffer);
}

CaptureScope::~CaptureScope() { t_capture = std::move(previous_); }

std::shared_ptr<CaptureBuffer> current_capture() { return t_capture; }

std::thread start_thread(std::function<void()> body) {
    return std::thread([buffer = t_capture, body = std::move(body)] {
        const CaptureScope scope(buffer);
        body();
    });
}

void install_capture_safeguards() {
    install_stream_routing();
    std::set_terminate(terminate_with_captured_output);
}

}  // namespace runner

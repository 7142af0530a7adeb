#include "caserunner/capture.hpp"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>
#include <streambuf>

#include "runner/execution/abort_report.hpp"
#include "runner/capture/case_context.hpp"
#include "runner/isolation/case_directories.hpp"
#include "runner/output/io.hpp"
#include "runner/output/standard_streams.hpp"
#include "caserunner/support/text.hpp"

namespace caserunner {
namespace {

// Trivially destructible, so it stays readable while the thread's
// thread_local objects are destroyed and their destructors print.
constinit thread_local CaseContext* t_case = nullptr;

// In a process forked from one that captures (a case's child), the
// context the forking thread had is a copy that dies with the child: what
// the child writes goes to its standard output instead.
std::atomic<bool> g_forked_copy{false};

void on_fork_child() noexcept { g_forked_copy.store(true, std::memory_order_relaxed); }

// The routed replacements of stdout and stderr.
std::atomic<std::FILE*> g_routed_out{nullptr};
std::atomic<std::FILE*> g_routed_err{nullptr};

// A C stream without a buffer of its own, like RoutingBuffer below: each
// write goes where the writing thread's output goes. Unbuffered, so C and
// C++ writes keep their order and no bytes wait in a buffer for another
// thread's write to flush them.
// Goes where the writing thread's output goes, or to descriptor `fd` while
// code under test has it pointed elsewhere.
// Between runs (after a run that returned to the program), what no case
// writes goes to the descriptor it was written for.
std::atomic<bool> g_between_runs{false};

void route_stream(int fd, std::string_view bytes) {
    if (write_to_redirection(fd, bytes)) return;
    if (t_case == nullptr && g_between_runs.load(std::memory_order_relaxed) &&
        !g_forked_copy.load(std::memory_order_relaxed)) {
        (void)write_all(fd, bytes);
        return;
    }
    route_output(bytes);
}

ssize_t routed_stdio_write(void* cookie, const char* data, std::size_t size) {
    route_stream(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)), std::string_view(data, size));
    return static_cast<ssize_t>(size);
}

std::FILE* routed_stdio(std::FILE* original, int fd) {
    cookie_io_functions_t functions{};
    functions.write = routed_stdio_write;
    std::FILE* routed = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "w", functions);
    if (routed == nullptr) return original;
    std::setvbuf(routed, nullptr, _IONBF, 0);
#ifdef __GLIBC__
    // Not a file stream: the C library's freopen then leaves it as it is and
    // returns NULL, where it would otherwise rebuild it as a file and crash.
    routed->_flags &= ~0x2000;  // _IO_IS_FILEBUF
    // fileno(stdout) is still 1: code that dup()s or redirects the stream's
    // descriptor (output capture in test helpers) finds it. The stream's
    // writes go through its cookie functions whatever the number says.
    routed->_fileno = fd;
#endif
    return routed;
}

// A stream buffer without a buffer of its own: every write reaches xsputn or
// overflow at once and goes where the writing thread's output goes.
class RoutingBuffer final : public std::streambuf {
public:
    explicit RoutingBuffer(int fd) noexcept : fd_(fd) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        route_stream(fd_, std::string_view(&c, 1));
        return ch;
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        route_stream(fd_, std::string_view(data, static_cast<std::size_t>(count)));
        return count;
    }

private:
    int fd_;
};

// The same for the wide streams: text goes out as UTF-8.
class WideRoutingBuffer final : public std::wstreambuf {
public:
    explicit WideRoutingBuffer(int fd) noexcept : fd_(fd) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const wchar_t c = traits_type::to_char_type(ch);
        xsputn(&c, 1);
        return ch;
    }
    std::streamsize xsputn(const wchar_t* data, std::streamsize count) override {
        std::string bytes;
        for (std::streamsize i = 0; i < count; ++i) support::append_utf8(bytes, static_cast<char32_t>(data[i]));
        route_stream(fd_, bytes);
        return count;
    }

private:
    int fd_;
};

// Holds a started thread's case for as long as the thread lives. A thread
// that calls exit() has its thread_local objects destroyed before the exit
// handlers run; it keeps its case then, so that they can name it.
struct AdoptedCase {
    std::shared_ptr<CaseContext> context;
    bool thread_ended = false;
    ~AdoptedCase() {
        if (!thread_ended) {
            (void)new std::shared_ptr<CaseContext>(std::move(context));
            return;
        }
        t_case = nullptr;
        context.reset();
    }
};

thread_local AdoptedCase* t_adopted = nullptr;

std::atomic<bool> g_uncaught_into_case{false};

void terminate_with_captured_output() {
    CaseContext* const context = t_case;
    if (g_uncaught_into_case && context != nullptr) {
        const std::exception_ptr abort = std::current_exception();
        const std::string report =
            abort ? abort_report(describe_abort(abort), "an unknown location")
                  : support::concat("\nthread '", thread_name(), "' ended the process without an active abort\n");
        if (context->captures()) context->append(report);
        else (void)report_err().write(report);
        std::abort();
    }
    t_case = nullptr;
    if (context != nullptr && context->captures()) (void)report_out().write(context->output_so_far());
    std::string report;
    if (const std::exception_ptr abort = std::current_exception())
        report = abort_report(describe_abort(abort), "an unknown location");
    else
        report = support::concat("\nthread '", thread_name(), "' ended the process without an active abort\n");
    (void)report_err().write(report);
    std::abort();
}

}  // namespace

const std::string& CaseContext::directory() {
    const std::lock_guard lock(mutex_);
    // Most cases never ask: the directory costs them nothing then.
    if (directories_ && !made_) {
        if (directory_.empty()) directory_ = case_directory_path(descriptor_.name);
        made_ = make_case_directory(directory_);
    }
    return directory_;
}

bool CaseContext::directory_made() const {
    const std::lock_guard lock(mutex_);
    return made_;
}

void CaseContext::append(std::string_view bytes) {
    {
        const std::lock_guard lock(mutex_);
        if (!taken_) {
            bytes_.append(bytes);
            return;
        }
    }
    write_unowned(bytes);
}

std::string CaseContext::take_output() {
    const std::lock_guard lock(mutex_);
    taken_ = true;
    return std::move(bytes_);
}

void CaseContext::set_detail(std::string detail) {
    const std::lock_guard lock(mutex_);
    detail_ = std::move(detail);
}

std::string CaseContext::take_detail() {
    const std::lock_guard lock(mutex_);
    return std::move(detail_);
}

std::string CaseContext::output_so_far() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

bool CaseContext::finished() const {
    const std::lock_guard lock(mutex_);
    return taken_;
}

std::string_view CaseContext::output_at_end() noexcept {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (mutex_.try_lock()) return taken_ ? std::string_view() : std::string_view(bytes_);
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= 1) return {};
        ::sched_yield();
    }
}

namespace {
std::atomic<CaseContext::UnchargedListener> g_uncharged_listener{nullptr};

std::int64_t nanoseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}
}  // namespace

void CaseContext::set_uncharged_listener(UnchargedListener listener) noexcept { g_uncharged_listener = listener; }

void CaseContext::begin_uncharged(std::string phase) {
    const std::lock_guard lock(mutex_);
    if (uncharged_since_) return;  // nested: the outer phase counts
    uncharged_since_ = std::chrono::steady_clock::now();
    uncharged_phase_ = std::move(phase);
    if (const UnchargedListener listener = g_uncharged_listener.load())
        listener(id_, nanoseconds(uncharged_), nanoseconds(uncharged_since_->time_since_epoch()));
}

void CaseContext::end_uncharged() {
    const std::lock_guard lock(mutex_);
    if (!uncharged_since_) return;
    uncharged_ += std::chrono::steady_clock::now() - *uncharged_since_;
    uncharged_since_.reset();
    uncharged_phase_.clear();
    if (const UnchargedListener listener = g_uncharged_listener.load()) listener(id_, nanoseconds(uncharged_), 0);
}

CaseContext::Uncharged CaseContext::uncharged() const {
    const std::lock_guard lock(mutex_);
    return {uncharged_, uncharged_since_, uncharged_phase_};
}

CaseContext* current_case() noexcept { return t_case; }

void set_current_case(CaseContext* context) noexcept { t_case = context; }

void adopt_case(std::shared_ptr<CaseContext> context) {
    // The first thread_local object of the thread with a destructor: it is
    // destroyed last, after every one the thread's code creates.
    thread_local AdoptedCase adopted;
    t_case = context.get();
    adopted.context = std::move(context);
    t_adopted = &adopted;
}

void adopted_thread_ends() noexcept {
    if (t_adopted != nullptr) t_adopted->thread_ended = true;
}

void route_output(std::string_view bytes) {
    if (g_forked_copy.load(std::memory_order_relaxed)) {
        (void)write_all(STDOUT_FILENO, bytes);
        return;
    }
    if (CaseContext* context = t_case; context != nullptr && context->captures())
        context->append(bytes);
    else
        write_unowned(bytes);
}

bool is_routed_stream(const std::FILE* stream) noexcept {
    return stream != nullptr && (stream == g_routed_out.load(std::memory_order_relaxed) ||
                                 stream == g_routed_err.load(std::memory_order_relaxed));
}

void install_stream_routing() {
    static const bool installed = [] {
        // Never destroyed: the streams may be written until the very end.
        keep_standard_streams_routed();
        auto* narrow_out = new RoutingBuffer(STDOUT_FILENO);
        auto* narrow_err = new RoutingBuffer(STDERR_FILENO);
        std::cout.rdbuf(narrow_out);
        for (std::ostream* stream : {&std::cerr, &std::clog}) stream->rdbuf(narrow_err);
        auto* wide_out = new WideRoutingBuffer(STDOUT_FILENO);
        auto* wide_err = new WideRoutingBuffer(STDERR_FILENO);
        std::wcout.rdbuf(wide_out);
        for (std::wostream* stream : {&std::wcerr, &std::wclog}) stream->rdbuf(wide_err);
        std::fflush(stdout);
        std::fflush(stderr);
        stdout = routed_stdio(stdout, STDOUT_FILENO);
        stderr = routed_stdio(stderr, STDERR_FILENO);
        g_routed_out = stdout;
        g_routed_err = stderr;
        inherit_case_in_new_threads();
        watch_redirections();
        ::pthread_atfork(nullptr, nullptr, on_fork_child);
        return true;
    }();
    (void)installed;
}

void set_between_runs(bool between) noexcept { g_between_runs.store(between, std::memory_order_relaxed); }

void capture_in_this_process() noexcept { g_forked_copy.store(false, std::memory_order_relaxed); }

std::thread start_thread(std::function<void()> body) {
    std::shared_ptr<CaseContext> context = t_case != nullptr ? t_case->weak_from_this().lock() : nullptr;
    return std::thread([context = std::move(context), body = std::move(body)]() mutable {
        if (context) adopt_case(std::move(context));
        body();
        adopted_thread_ends();
    });
}

void report_uncaught_aborts_into_cases() noexcept { g_uncaught_into_case = true; }

void install_capture_safeguards() {
    install_stream_routing();
    std::set_terminate(terminate_with_captured_output);
}

}  // namespace caserunner

#include "runner/execution/case_thread.hpp"

#include <cxxabi.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/execution/abort_report.hpp"
#include "caserunner/core.hpp"
#include "caserunner/skip.hpp"
#include "runner/execution/process_endings.hpp"
#include "runner/isolation/case_directories.hpp"
#include "runner/output/io.hpp"
#include "runner/output/standard_streams.hpp"
#include "caserunner/support/abort.hpp"
#include "support/number.hpp"
#include "caserunner/support/text.hpp"

namespace caserunner {
namespace {

using support::concat;

std::atomic<void (*)(void*, std::size_t)> g_case_thread_setup{nullptr};

std::string location_of(const CaseDescriptor& d) {
    std::string site = declaration_site(d);
    return site.empty() ? std::string("an unknown location") : site;
}

// Stack size of case threads: 2 MiB unless RUNNER_MIN_STACK gives a byte count.
std::size_t case_stack_size() {
    static const std::size_t size = [] {
        std::size_t bytes = 2 * 1024 * 1024;
        if (const auto setting = process_environment("RUNNER_MIN_STACK"))
            if (const auto number = support::read_decimal(*setting, std::numeric_limits<std::size_t>::max()))
                bytes = static_cast<std::size_t>(number.value);
        return std::max<std::size_t>(bytes, PTHREAD_STACK_MIN);
    }();
    return size;
}

// The stacks of case threads, kept for the next ones: a stack the C library
// maps, or keeps in its cache, has its pages given back as its thread ends,
// and the next thread faults them in again. A block here keeps them. From
// its low end: a signal stack, a guard page, then the thread's stack (the
// C library puts the thread's own data at its top). A block goes back once
// its thread is joined; an abandoned thread keeps its own.
class CaseStacks {
public:
    static constexpr std::size_t kSignalStack = 32 * 1024;

    // A block, or null when none can be mapped.
    char* take() {
        {
            const std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                char* block = free_.back();
                free_.pop_back();
                return block;
            }
        }
        void* block = ::mmap(nullptr, kSignalStack + guard() + stack_size(), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (block == MAP_FAILED) return nullptr;
        char* const bytes = static_cast<char*>(block);
        if (::mprotect(bytes + kSignalStack, guard(), PROT_NONE) != 0) {
            ::munmap(block, kSignalStack + guard() + stack_size());
            return nullptr;
        }
        return bytes;
    }
    void give(char* block) {
        const std::lock_guard lock(mutex_);
        free_.push_back(block);
    }
    static char* stack_of(char* block) { return block + kSignalStack + guard(); }
    static std::size_t stack_size() {
        static const std::size_t size = (case_stack_size() + guard() - 1) / guard() * guard();
        return size;
    }

private:
    static std::size_t guard() {
        static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return page;
    }
    std::mutex mutex_;
    std::vector<char*> free_;
};

CaseStacks g_case_stacks;

// While one case at a time runs in this process, the thread that starts a
// case then only waits for it. Pinned to its processor for the start, it has
// the case's thread start there too: a thread woken on another, idle
// processor, and the wake-up of its end, cost more than a short case itself
// on a virtual machine (60 against 30 µs per case measured). The starting
// thread has its processors back as soon as the thread exists, and the case's
// thread before any code of the case runs.
class PinnedForStart {
public:
    explicit PinnedForStart(bool wanted) noexcept {
        if (!wanted || ::sched_getaffinity(0, sizeof own_, &own_) != 0 || CPU_COUNT(&own_) < 2) return;
        const int here = ::sched_getcpu();
        if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &own_)) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(here, &one);
        pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    PinnedForStart(const PinnedForStart&) = delete;
    PinnedForStart& operator=(const PinnedForStart&) = delete;
    ~PinnedForStart() { release(); }

    explicit operator bool() const noexcept { return pinned_; }
    const cpu_set_t& own() const noexcept { return own_; }
    // The processors back.
    void release() noexcept {
        if (pinned_) (void)give_back(0, own_);
        pinned_ = false;
    }
    // `thread`'s processors set to `own`, or, where the system no longer
    // allows those (a cpuset that shrank meanwhile), to all it allows.
    static bool give_back(pid_t thread, const cpu_set_t& own) noexcept {
        if (::sched_setaffinity(thread, sizeof own, &own) == 0) return true;
        cpu_set_t all;
        CPU_ZERO(&all);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
        return ::sched_setaffinity(thread, sizeof all, &all) == 0;
    }

private:
    cpu_set_t own_{};
    bool pinned_ = false;
};

// One case on its way: what its thread runs, and how the case ended.
struct CaseJob {
    SelectedCase selected;
    std::shared_ptr<RunShared> run;
    std::shared_ptr<ThreadState> state;
    std::shared_ptr<CaseContext> context;
    CaseEnding ending;
    char* stack = nullptr;      // the stack block of its thread
    std::optional<cpu_set_t> affinity;  // the processors to take before the case runs
    pid_t starter = 0;                  // the thread that started it, pinned for the start
    unsigned forks = 0;                 // the forks this process came from when the case started
    bool body_ended = false;    // the entry returned or aborted
    bool ended_thread = false;  // by pthread_exit or cancellation
    Clock::time_point start;
    std::optional<Duration> exec_time;
};

// How many forks the calling process descends from, counted in each child
// as it starts: a case that sees the count change is running in a copy of
// its process (no system call per case to ask for the process's id).
std::atomic<unsigned> g_forks{0};

unsigned fork_count() noexcept {
    static const bool counted = [] {
        return ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); }) == 0;
    }();
    (void)counted;
    return g_forks.load(std::memory_order_relaxed);
}

bool forked_since(unsigned forks) noexcept { return g_forks.load(std::memory_order_relaxed) != forks; }

// The status of a forked copy of the run that came back into it.
constexpr int kExitForkedCopy = 1;

constexpr std::string_view kEndedThreadNote =
    "the case ended its thread before it returned (pthread_exit or thread cancellation)";

// Writes an abort report where the case's output goes.
void report_abort(const CaseJob& job, const AbortInfo& info) {
    const std::string report = abort_report(info, location_of(job.selected.descriptor));
    if (job.context->captures()) job.context->append(report);
    else (void)report_err().write(report);
}

// Runs the case's entry on the calling thread, which works for the case
// from here until finish_case.
void run_case_body(CaseJob& job) {
    const CaseDescriptor& d = job.selected.descriptor;
    set_current_case(job.context.get());
    try {
        if (d.entry.run_case != nullptr) {
            if (std::optional<std::string> failure = d.entry.run_case()) {
                // A returned failure text is an abort carrying that text,
                // located at the case's declaration.
                AbortInfo info;
                info.message = std::move(*failure);
                if (job.run->report_returned_failures) report_abort(job, info);
                job.ending.aborted = true;
                job.ending.message = std::move(info.message);
            }
        } else if (d.entry.run_benchmark != nullptr) {
            d.entry.run_benchmark();
        }
    } catch (const Skipped& skipped) {
        job.ending.skipped = true;
        job.ending.message = skipped.reason();
    } catch (...) {
        // pthread_exit and cancellation unwind the thread with an exception
        // that is not a C++ one: the thread must go on unwinding. (Naming
        // its type in a handler binds a reference to nothing.)
        if (abi::__cxa_current_exception_type() == nullptr) {
            job.ended_thread = true;
            throw;
        }
        const AbortInfo info = describe_abort(std::current_exception());
        job.ending.aborted = true;
        job.ending.text = info.is_text;
        job.ending.message = info.message;
        job.ending.type_name = info.type_name;
        if (d.should_panic.type_matches != nullptr) {
            job.ending.type_matched = d.should_panic.type_matches();
            job.ending.thrown_type = support::readable_type_name(*abi::__cxa_current_exception_type());
        }
        report_abort(job, info);
    }
    if (job.run->time_settings) job.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - job.start);
    job.body_ended = true;
}

// A process the case forked whose code came back here (its exec failed and
// it did not _exit): it is a copy of the run that must not report, run
// another case, settle the case's directory or end with status 0. What its
// copy of the case wrote goes to standard error with a note, and it ends
// with status 1, so a parent that waits for it sees a helper that failed.
[[noreturn]] void end_forked_copy(CaseJob& job) {
    std::string text = job.context->captures() ? job.context->output_so_far() : std::string();
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += concat("error: a process that the case '", support::shown(job.selected.descriptor.name), "' forked (pid ",
                   std::to_string(::getpid()),
                   ") returned into the runner; it ends here with status 1 and runs no other case\n");
    (void)write_all(STDERR_FILENO, text);
    exit_now(kExitForkedCopy);
}

// The result of a case whose body has ended, however it ended; the calling
// thread works for no case afterwards.
CompletedCase finish_case(CaseJob& job) {
    const CaseDescriptor& d = job.selected.descriptor;
    if (job.run->time_settings && !job.exec_time)
        job.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - job.start);
    CompletedCase completed;
    completed.id = job.selected.id;
    completed.descriptor = d;
    completed.outcome = job.ended_thread ? CaseOutcome::failed_with(std::string(kEndedThreadNote))
                                         : determine_outcome(d, job.ending, job.run->time_settings, job.exec_time);
    completed.outcome.detail = job.context->take_detail();
    completed.exec_time = job.exec_time;
    if (!job.run->worker_directory.empty()) {
        if (completed.outcome.counts_as_failure()) keep_worker_directory();
    } else if (job.context->directory_made()) {
        if (std::optional<std::string> kept =
                settle_case_directory(job.context->directory(), completed.outcome.counts_as_failure()))
            route_output(*kept);
    }
    completed.output = job.context->take_output();
    end_redirections(job.context.get());
    set_current_case(nullptr);
    return completed;
}

// Sends a case thread's result as the thread ends: after the destructors of
// the thread_local objects its case created (so what they print belongs to
// the case), and also when the case ends its thread with pthread_exit. The
// C library also destroys the thread_local objects of a thread that calls
// exit(), before the exit handlers run: the thread then stays with its case,
// so that the handlers name it, and sends nothing.
struct CaseThreadEnd {
    std::unique_ptr<CaseJob> job;
    ~CaseThreadEnd() {
        if (!job) return;
        if (!job->body_ended && !job->ended_thread) {
            (void)job.release();
            return;
        }
        if (forked_since(job->forks)) end_forked_copy(*job);
        const std::shared_ptr<RunShared> run = job->run;
        const std::shared_ptr<ThreadState> state = job->state;
        run->channel.send(finish_case(*job));
        // Anything that aborts from here on does so after the result was sent.
        try {
            job.reset();
        } catch (...) {
            state->ended_by_abort = true;
        }
    }
};

void* run_case_thread(void* raw) {
    // The thread's first thread_local object with a destructor, so the last
    // one destroyed.
    thread_local CaseThreadEnd end;
    end.job.reset(static_cast<CaseJob*>(raw));
    // Started pinned to the processor of the thread that waits for it: the
    // case sees neither that thread nor its own pinned (this thread may run
    // before the other has its processors back).
    if (const std::optional<cpu_set_t>& affinity = end.job->affinity) {
        if (!end.job->state->starter_unpinned.load(std::memory_order_acquire))
            (void)PinnedForStart::give_back(end.job->starter, *affinity);
        (void)PinnedForStart::give_back(0, *affinity);
    }
    const std::string_view name = end.job->selected.descriptor.name;
    // The system keeps 15 bytes of a thread name; reports use the full name.
    const std::string short_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), short_name.c_str());
    set_thread_name(name);
    if (const auto setup = g_case_thread_setup.load(); setup != nullptr && end.job->stack != nullptr)
        setup(end.job->stack, CaseStacks::kSignalStack);
    run_case_body(*end.job);
    return nullptr;
}

// While the main thread runs a case itself, a case that ends the main
// thread would leave the run without its reporter: the process ends then,
// with the run failed.
struct MainThreadGuard {
    const CaseDescriptor* running = nullptr;
    ~MainThreadGuard() {
        if (running == nullptr) return;
        (void)report_err().write(concat("error: the case '", support::shown(running->name),
                                        "' ended the runner's main thread; the run stops here\n"));
        exit_now(kExitFailure);
    }
};

// The case on the main thread, when the system allows no more threads: it
// reports under its own name, as on a thread of its own.
CompletedCase run_on_main_thread(CaseJob& job) {
    thread_local MainThreadGuard guard;
    const std::string_view main_name = thread_name();
    set_thread_name(job.selected.descriptor.name);
    guard.running = &job.selected.descriptor;
    run_case_body(job);
    if (forked_since(job.forks)) end_forked_copy(job);
    guard.running = nullptr;
    set_thread_name(main_name);
    return finish_case(job);
}

// Starts a case: an ignored one is reported at once; otherwise a thread of
// its own, or the main thread when the system allows no more threads.
}  // namespace

StartedCase start_case(const SelectedCase& selected, const RunnerOptions& options,
                       const std::shared_ptr<RunShared>& run) {
    ResultChannel& channel = run->channel;
    if (!options.run_cases || selected.descriptor.ignore) {
        CompletedCase ignored;
        ignored.id = selected.id;
        ignored.descriptor = selected.descriptor;
        ignored.outcome = CaseOutcome::ignored();
        channel.send(std::move(ignored));
        return {std::nullopt, nullptr, Clock::now()};
    }
    auto state = std::make_shared<ThreadState>();
    auto job = std::make_unique<CaseJob>();
    job->selected = selected;
    job->run = run;
    job->state = state;
    job->forks = fork_count();
    // Where the environment names it, it must be there before the case
    // starts; otherwise it is made when the case first asks for it.
    std::string directory;
    bool made = false;
    if (!run->worker_directory.empty()) {
        directory = run->worker_directory;
        made = true;
    } else if (run->case_directories && run->one_at_a_time) {
        directory = case_directory_path(selected.descriptor.name);
        made = make_case_directory(directory);
        point_temporary_directory_at(directory);
    }
    job->context = std::make_shared<CaseContext>(selected.id, selected.descriptor, run->capture,
                                                 run->case_directories, std::move(directory), made);
    job->start = Clock::now();
    // Taken before the thread starts: from then on the job is the thread's,
    // and may be gone as soon as the case has ended.
    StartedCase started{std::nullopt, job->context, job->start};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    char* const stack = g_case_stacks.take();
    job->stack = stack;
    if (stack != nullptr) pthread_attr_setstack(&attributes, CaseStacks::stack_of(stack), CaseStacks::stack_size());
    else pthread_attr_setstacksize(&attributes, case_stack_size());
    pthread_t handle;
    PinnedForStart pinned(run->one_at_a_time);
    if (pinned) {
        job->affinity = pinned.own();
        job->starter = static_cast<pid_t>(::gettid());
    }
    const int created = pthread_create(&handle, &attributes, run_case_thread, job.get());
    if (pinned) {
        pinned.release();
        state->starter_unpinned.store(true, std::memory_order_release);
    }
    pthread_attr_destroy(&attributes);
    if (created != 0 && stack != nullptr) g_case_stacks.give(stack);
    if (created == 0) {
        (void)job.release();  // the thread owns it now
        started.thread = CaseThread{handle, std::move(state), stack};
        return started;
    }
    if (created == EAGAIN) {
        channel.send(run_on_main_thread(*job));
        return started;
    }
    support::abort_with(concat("failed to spawn thread to run test: ", std::strerror(created)));
}

void join_case(const CaseThread& thread, CaseOutcome& outcome, bool already_joined) {
    const struct HandOn {
        char* stack;
        ~HandOn() {
            if (stack != nullptr) g_case_stacks.give(stack);
        }
    } hand_on{thread.stack};
    if (!already_joined) {
        // The thread has sent its result and is ending; it is usually gone
        // within microseconds, sooner than a sleep and wake-up would take.
        const auto until = Clock::now() + std::chrono::microseconds(50);
        while (pthread_tryjoin_np(thread.handle, nullptr) != 0)
            if (Clock::now() >= until) {
                pthread_join(thread.handle, nullptr);
                break;
            }
    }
    if (thread.state->ended_by_abort && outcome.kind == CaseOutcome::Kind::Ok)
        outcome = CaseOutcome::failed_with("panicked after reporting success");
}


void set_case_thread_setup(void (*setup)(void*, std::size_t)) noexcept { g_case_thread_setup = setup; }

}  // namespace caserunner

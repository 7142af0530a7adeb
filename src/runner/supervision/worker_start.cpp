/*
 * Chooses between forking workers and running the program again as a worker, and carries out the
 * second way on both sides. In the supervisor, spawn_worker puts the handoff as text into an
 * in-memory file and starts the same binary with the same arguments, an environment variable
 * naming the file's descriptor. In the new process take_worker_handoff reads that text back, and
 * work_as_started picks the named cases from its own selection, maps the shared memory and enters
 * run_worker. decide_worker_start has to run before a worker is made, since workers_start_anew
 * only reports its last decision.
 */
#include "runner/supervision/worker_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "caserunner/core.hpp"
#include "caserunner/support/abort.hpp"
#include "caserunner/support/text.hpp"
#include "runner/capture/case_context.hpp"
#include "runner/execution/process_endings.hpp"
#include "runner/isolation/case_directories.hpp"
#include "runner/supervision/worker.hpp"
#include "support/siphash.hpp"

extern char** environ;

namespace caserunner {
namespace {

// Its value is a descriptor number; the handoff itself never appears in the environment.
constexpr const char* kHandoffVariable = "CASERUNNER_WORKER";
constexpr std::string_view kStartVariable = "RUNNER_WORKER_START";

}  // namespace

int process_thread_count() noexcept {
    const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return 0;
    text[got] = '\0';
    // After the name, which ends at the last ')': state, then 16 fields,
    // then the thread count (the 20th field).
    const char* at = std::strrchr(text, ')');
    // `at` starts at the end of field 2, and each step moves to the space before the next field:
    // 18 steps, from 2 to 19, end at the space before field 20. Counting from the last ')' matters
    // because the name may itself hold spaces and brackets.
    for (int field = 2; at != nullptr && field < 20; ++field) at = std::strchr(at + 1, ' ');
    return at != nullptr ? std::atoi(at + 1) : 0;
}

namespace {

// The threads the process had as it was loaded: a sanitizer's own, never
// the program's (counted in a static initializer of the runner's).
const int g_threads_at_load = process_thread_count();

// False until decide_worker_start sets it, so workers are forked by default.
std::atomic<bool> g_anew{false};

// The program's own arguments, as it was started.
const std::vector<std::string>& program_arguments() {
    // Read once and kept for the life of the process, so the pointers spawn_worker takes into
    // these strings stay valid. A failed open leaves the list empty for good, and spawn_worker
    // then returns -1.
    static const std::vector<std::string> arguments = [] {
        std::vector<std::string> found;
        const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return found;
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        // Each argument ends with a NUL: "a\0\0b\0" gives "a", "" and "b", so empty arguments keep
        // their place. After the last NUL `at` equals the size and the loop ends.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\0', at);
            found.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return found;
    }();
    return arguments;
}

// Labelled fields in the fixed order decode expects; cases 3 and 5 become "cases 2 3 5". The
// directory comes last, on a line of its own, because it may contain spaces.
std::string encode(const WorkerHandoff& h) {
    std::ostringstream out;
    out << "supervisor " << h.supervisor << "\nkey " << h.key.k0 << ' ' << h.key.k1 << "\nfds " << h.events << ' '
        << h.ending << ' ' << h.streams << ' ' << h.release << ' ' << h.board << ' ' << h.claim << "\nids " << h.ids
        << "\nthreads " << h.threads << "\ntimes " << h.notice_ms << ' ' << h.limit_ms << "\nnames " << h.names
        << "\ncases " << h.cases.size();
    for (const std::size_t id : h.cases) out << ' ' << id;
    out << "\nrun_directory " << h.run_directory << '\n';
    return out.str();
}

// Any missing label or unreadable number gives nullopt, so a caller never gets a half-filled
// handoff. A field added here must be added to encode at the same place.
std::optional<WorkerHandoff> decode(const std::string& text) {
    WorkerHandoff h;
    std::istringstream in(text);
    std::string word;
    std::size_t count = 0;
    if (!(in >> word) || word != "supervisor" || !(in >> h.supervisor)) return std::nullopt;
    if (!(in >> word) || word != "key" || !(in >> h.key.k0 >> h.key.k1)) return std::nullopt;
    if (!(in >> word) || word != "fds" || !(in >> h.events >> h.ending >> h.streams >> h.release >> h.board >> h.claim))
        return std::nullopt;
    if (!(in >> word) || word != "ids" || !(in >> h.ids)) return std::nullopt;
    if (!(in >> word) || word != "threads" || !(in >> h.threads)) return std::nullopt;
    if (!(in >> word) || word != "times" || !(in >> h.notice_ms >> h.limit_ms)) return std::nullopt;
    if (!(in >> word) || word != "names" || !(in >> h.names)) return std::nullopt;
    // The count is checked against the board's size before the resize, so a malformed one cannot
    // ask for a huge allocation.
    if (!(in >> word) || word != "cases" || !(in >> count) || count > h.ids) return std::nullopt;
    h.cases.resize(count);
    // work_as_started indexes a table of h.ids entries with these ids and relies on this range
    // check.
    for (std::size_t& id : h.cases)
        if (!(in >> id) || id >= h.ids) return std::nullopt;
    if (!(in >> word) || word != "run_directory") return std::nullopt;
    // Drops the one space after the label; getline then takes the rest of the line, inner spaces
    // included, or an empty string when there is no directory.
    in.get();
    std::getline(in, h.run_directory);
    return h;
}

[[noreturn]] void refuse(const WorkerHandoff& handoff, const std::string& why) {
    // Said where the supervisor shows what a worker printed before it began.
    const std::string line = support::concat("error: ", why, "\n");
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    (void)handoff;
    exit_now(kExitFailure);
}

}  // namespace

void decide_worker_start() {
    // A run inside a case (a test that runs cases of its own) is one the
    // program started anew would never reach: its workers are forked.
    if (current_case() != nullptr || in_worker_process()) {
        g_anew = false;
        return;
    }
    // An explicit "anew" or "fork" wins. Unset, empty and "auto" compare thread counts: 1 at load
    // and 3 now starts anew, 1 and 1 forks. An unknown count of 0 now is never greater, so it
    // forks too.
    const std::optional<std::string> asked = process_environment(kStartVariable);
    if (asked && *asked == "anew") g_anew = true;
    else if (asked && *asked == "fork") g_anew = false;
    else if (asked && !asked->empty() && *asked != "auto")
        support::abort_with(support::concat(kStartVariable, " is `", support::shown(*asked),
                                            "`, should be fork, anew or auto."));
    else g_anew = process_thread_count() > g_threads_at_load;
}

bool workers_start_anew() noexcept { return g_anew.load(); }

std::uint64_t names_hash(std::span<const SelectedCase> cases) {
    // Count, ids, names and their order all enter the hash, so the same cases in another order do
    // not match.
    SipHasher13 hasher;
    hasher.write_u64(cases.size());
    for (const SelectedCase& c : cases) {
        hasher.write_u64(c.id);
        hasher.write(c.descriptor.name);
        // Marks where a name ends, so its bytes cannot run into the next id's; 0xFF does not occur
        // in valid UTF-8.
        hasher.write_u8(0xFF);
    }
    return hasher.finish();
}

pid_t spawn_worker(const WorkerHandoff& handoff, int prelude) {
    const std::string text = encode(handoff);
    const int carrier = ::memfd_create("caserunner-handoff", MFD_CLOEXEC);
    if (carrier < 0) return -1;
    // The new process shares this file offset, so without the seek back to 0 its first read would
    // find the end of the file. A short write counts as failure, as part of a handoff is of no
    // use.
    if (::write(carrier, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::lseek(carrier, 0, SEEK_SET) != 0) {
        ::close(carrier);
        return -1;
    }
    const std::vector<std::string>& arguments = program_arguments();
    if (arguments.empty()) {
        ::close(carrier);
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string variable = support::concat(kHandoffVariable, "=", std::to_string(carrier));
    std::vector<char*> envp;
    // Leaves out an inherited handoff variable so that only the new one is found. The check for
    // '=' keeps variables whose names merely begin the same way.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, kHandoffVariable, std::strlen(kHandoffVariable)) != 0 ||
            (*entry)[std::strlen(kHandoffVariable)] != '=')
            envp.push_back(*entry);
    envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The descriptors the worker keeps, open across the exec.
    for (const int fd : {handoff.events, handoff.ending, handoff.streams, handoff.release, handoff.board, handoff.claim,
                         carrier})
        if (fd > STDERR_FILENO) posix_spawn_file_actions_adddup2(&actions, fd, fd);
    // Both streams share one file offset, so what is written to either lands in order without
    // overwriting the other. The supervisor reads it with Worker::prelude.
    if (prelude >= 0) {
        posix_spawn_file_actions_adddup2(&actions, prelude, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, prelude, STDERR_FILENO);
    }
    // A group of its own; no signal blocked; a broken pipe as the program
    // had it before the run set it aside.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // Group 0 means a new group named after the child's own pid, which Worker relies on when it
    // signals -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // The path names the running binary whatever argv[0] says. posix_spawn returns an error number
    // instead of setting errno, so 0 is success.
    const int failed = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(carrier);
    return failed == 0 ? pid : -1;
}

std::optional<WorkerHandoff> take_worker_handoff() {
    static std::atomic<bool> taken{false};
    // Only the first call can return a handoff; a later run in the same process gets nullopt and
    // proceeds as an ordinary one.
    if (taken.exchange(true)) return std::nullopt;
    const char* value = std::getenv(kHandoffVariable);
    if (value == nullptr) return std::nullopt;
    const int fd = std::atoi(value);
    ::unsetenv(kHandoffVariable);
    // atoi gives 0 for text that is not a number, so such a value is turned down here along with
    // the standard descriptors.
    if (fd <= STDERR_FILENO) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    std::optional<WorkerHandoff> handoff = decode(text);
    // Ends the process, because nullopt would mean an ordinary start and this process would then
    // run as a supervisor of its own.
    if (!handoff) {
        const std::string line = "error: the run's worker was started with a malformed handoff\n";
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        exit_now(kExitFailure);
    }
    return handoff;
}

void work_as_started(const WorkerHandoff& handoff, std::span<const SelectedCase> selected,
                     const RunnerOptions& options) {
    // Close-on-exec again, as in a forked worker: a case that runs another
    // program leaves the run's descriptors behind.
    for (const int fd : {handoff.events, handoff.ending, handoff.streams, handoff.release})
        if (fd > STDERR_FILENO) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Never outlives the supervisor, even one killed outright.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after the prctl call; a changed parent pid
    // shows that it died before.
    if (::getppid() != handoff.supervisor) exit_now(kExitFailure);
    // A case reading the terminal from this background group gets an error,
    // not a stopped worker.
    ::signal(SIGTTIN, SIG_IGN);
    ::signal(SIGTTOU, SIG_IGN);

    // The cases the supervisor named, found again in this run's selection.
    std::vector<const SelectedCase*> by_id(handoff.ids, nullptr);
    for (const SelectedCase& c : selected)
        if (c.id < by_id.size()) by_id[c.id] = &c;
    std::vector<SelectedCase> cases;
    cases.reserve(handoff.cases.size());
    // Follows the handoff's order, not the selection's, since that is the order to run them in and
    // the one the hash was made with.
    for (const std::size_t id : handoff.cases) {
        if (by_id[id] == nullptr) refuse(handoff, "the program started anew as a worker has other tests than the run");
        cases.push_back(*by_id[id]);
    }
    if (names_hash(cases) != handoff.names)
        refuse(handoff, "the program started anew as a worker has other tests than the run");

    static CaseBoard board(handoff.ids, handoff.board);
    if (!board.ready()) refuse(handoff, "the worker cannot map the run's board");
    std::atomic<std::size_t>* claim = nullptr;
    // Shared memory, so every process that maps this descriptor works on the same counter. The
    // mapping outlives the close, and without a descriptor the pointer stays null.
    if (handoff.claim >= 0) {
        void* memory = ::mmap(nullptr, sizeof(std::atomic<std::size_t>), PROT_READ | PROT_WRITE, MAP_SHARED,
                              handoff.claim, 0);
        ::close(handoff.claim);
        if (memory == MAP_FAILED) refuse(handoff, "the worker cannot map the run's claim counter");
        claim = static_cast<std::atomic<std::size_t>*>(memory);
    }
    if (!handoff.run_directory.empty()) adopt_run_directory(handoff.run_directory);

    ExecutionLimits limits;
    limits.notice_after = std::chrono::milliseconds(handoff.notice_ms);
    // A limit of -1 stands for none and leaves time_limit unset; 0 or more is taken as
    // milliseconds.
    if (handoff.limit_ms >= 0) limits.time_limit = std::chrono::milliseconds(handoff.limit_ms);
    limits.return_after_time_limit = true;
    limits.claim = claim;
    prepare_workers();
    // Comes after every check that can refuse, so a worker that gave up earlier still shows as not
    // entered on the board.
    board.set_entered();
    run_worker(cases, options, handoff.threads, limits,
               {handoff.events, handoff.ending, handoff.streams, handoff.key, &board, handoff.release});
}

}  // namespace caserunner

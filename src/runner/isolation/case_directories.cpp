#include "runner/isolation/case_directories.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "caserunner/case_directory.hpp"
#include "caserunner/support/text.hpp"
#include "runner/capture/case_context.hpp"
#include "runner/options/options.hpp"
#include "runner/isolation/tree_removal.hpp"
#include "runner/output/standard_streams.hpp"
#include "support/siphash.hpp"

namespace caserunner {
namespace {

using support::concat;

// Bytes a directory name keeps as they are; any other becomes '_'.
bool plain(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

constexpr std::size_t kNameBytes = 100;

std::string g_run_directory;

// The empty directory a case left, which the next case takes under its own
// name: removing a directory and making another costs a file system far
// more than renaming one (about 90 µs against 10 on ext4). One per process.
// Its place as settle_case_directory saw it: the next case takes it only
// while it is still the same directory, unchanged.
struct Spare {
    std::string path;
    FilePlace seen;
};
std::mutex g_spare_mutex;
Spare g_spare;  // under g_spare_mutex

// The run directory's place, looked at once in each process.
const FilePlace& run_directory_place() {
    static const FilePlace place = file_place(AT_FDCWD, g_run_directory.c_str());
    return place;
}


// The environment before the run pointed it at a case's directory.
struct SavedVariable {
    const char* name;
    std::optional<std::string> value;
    bool saved = false;
};
SavedVariable g_saved[] = {{"TEST_TMPDIR", std::nullopt}, {"TMPDIR", std::nullopt}};

// `text` with every byte that is not plain made '_'; whether one was.
bool make_plain(std::string_view text, std::string& out) {
    bool changed = false;
    for (const char c : text) {
        changed |= !plain(c);
        out += plain(c) ? c : '_';
    }
    return changed;
}

}  // namespace

std::optional<std::string> open_run_directory(std::string_view program) {
    const std::size_t slash = program.rfind('/');
    std::string stem;
    (void)make_plain(slash == std::string_view::npos ? program : program.substr(slash + 1), stem);
    if (stem.empty() || stem.front() == '.') stem.insert(0, "run");
    stem.resize(std::min<std::size_t>(stem.size(), 40));
    // RUNNER_TMPDIR is asked for: it holds the run or the run stops. The
    // others are inherited (a test driver's, a parent run's, perhaps another
    // user's): one that cannot hold it gives way to the next, then /tmp.
    std::optional<std::string> first_error;
    for (const std::string_view setting : {"RUNNER_TMPDIR", "TEST_TMPDIR", "TMPDIR", ""}) {
        std::optional<std::string> root = setting.empty() ? std::optional<std::string>("/tmp")
                                                          : process_environment(setting);
        if (!root || root->empty()) continue;
        std::error_code error;
        std::filesystem::path base = std::filesystem::absolute(*root, error);
        if (error) base = *root;
        std::string pattern = (base / (stem + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            g_run_directory = std::move(pattern);
            return std::nullopt;
        }
        const int saved = errno;
        std::string message = concat("cannot make the run's directory under ",
                                     setting.empty() ? std::string("/tmp")
                                                     : concat(setting, " ", support::debug_quoted(*root)),
                                     ": ", std::strerror(saved));
        if (setting == "RUNNER_TMPDIR") return message;
        if (!first_error) first_error = std::move(message);
    }
    return first_error;
}

void adopt_run_directory(const std::string& path) {
    if (g_run_directory.empty()) g_run_directory = path;
}

void close_run_directory(bool keep_contents) {
    if (g_run_directory.empty()) return;
    for (SavedVariable& variable : g_saved) {
        if (!variable.saved) continue;
        if (variable.value) ::setenv(variable.name, variable.value->c_str(), 1);
        else ::unsetenv(variable.name);
        variable.saved = false;
    }
    std::error_code ignored;
    if (!keep_contents) {
        if (const std::optional<std::string> left = remove_tree(g_run_directory))
            write_unowned(concat("note: the run's directory is kept: ", *left, "\n"));
    } else {
        // The empty directories go (the spares of this process and of its
        // workers); what the cases kept stays.
        for (auto entry = std::filesystem::directory_iterator(g_run_directory, ignored);
             entry != std::filesystem::directory_iterator(); entry.increment(ignored))
            ::rmdir(entry->path().c_str());
        ::rmdir(g_run_directory.c_str());
    }
    {
        const std::lock_guard lock(g_spare_mutex);
        g_spare = {};
    }
    g_run_directory.clear();
}

const std::string& run_directory() noexcept { return g_run_directory; }

std::string case_directory_path(std::string_view case_name) {
    std::string name;
    name.reserve(std::min(case_name.size(), kNameBytes) + 20);
    bool changed = case_name.size() > kNameBytes || case_name.empty() || case_name.front() == '.';
    changed |= make_plain(case_name.substr(0, kNameBytes), name);
    // Two names that read alike once made plain still name two directories.
    if (changed) {
        static constexpr char kHex[] = "0123456789abcdef";
        SipHasher13 hasher;
        hasher.write(case_name);
        std::uint64_t hash = hasher.finish();
        name += '-';
        for (int i = 0; i < 8; ++i, hash >>= 4) name += kHex[hash & 0xF];
    }
    return concat(g_run_directory, "/", name);
}

namespace {

bool is_empty_directory(int fd) {
    alignas(8) char buffer[1024];
    bool empty = true;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0) {
            empty = empty && got == 0;
            break;
        }
        for (long at = 0; at < got && empty;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            const std::string_view name = entry->d_name;
            empty = name == "." || name == "..";
            at += entry->d_reclen;
        }
        // With room left for another entry, the system gave all there was.
        if (!empty || got + static_cast<long>(sizeof(struct dirent64)) < static_cast<long>(sizeof buffer)) break;
    }
    return empty;
}

// A directory the last case left is handed to the next only as this run
// made it: a directory (not a link to one), the runner's own, 0700, empty,
// on the run directory's mount. Anything else a case did to it (made it
// read-only or world-writable, swapped it for a link, mounted on it) stays
// that case's, and the next gets a fresh one.
bool fit_to_hand_on(const FilePlace& place) {
    static const uid_t runner = ::geteuid();
    return place.ok && place.directory && place.owner == runner && place.mode == S_IRWXU &&
           same_mount(place, run_directory_place());
}

// Still the directory that was looked at: not swapped, chmod-ed, mounted
// on or written into since.
bool unchanged(const FilePlace& now, const FilePlace& seen) {
    return now.ok && now.directory && now.inode == seen.inode && now.device == seen.device && now.mode == seen.mode &&
           now.owner == seen.owner && now.modified_ns == seen.modified_ns && now.links == seen.links;
}

// Removes what stands at `path`; a note goes to standard error when
// something has to stay.
void clear_away(const std::string& path) {
    if (const std::optional<std::string> left = remove_tree(path))
        write_unowned(concat("note: ", *left, ": left in place\n"));
}

}  // namespace

bool make_case_directory(const std::string& path) {
    Spare spare;
    {
        const std::lock_guard lock(g_spare_mutex);
        std::swap(spare, g_spare);
    }
    if (!spare.path.empty()) {
        bool moved = ::rename(spare.path.c_str(), path.c_str()) == 0;
        if (!moved && (errno == EEXIST || errno == ENOTEMPTY)) {
            // Left by an earlier attempt at the case: a fresh one replaces it.
            clear_away(path);
            moved = ::rename(spare.path.c_str(), path.c_str()) == 0;
        }
        if (moved && unchanged(file_place(AT_FDCWD, path.c_str()), spare.seen)) return true;
        clear_away(moved ? path : spare.path);
    }
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    clear_away(path);
    return ::mkdir(path.c_str(), 0700) == 0;
}

std::optional<std::string> settle_case_directory(const std::string& path, bool failed) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        const FilePlace place = file_place(fd, "");
        const bool empty = is_empty_directory(fd);
        ::close(fd);
        if (empty) {
            if (fit_to_hand_on(place)) {
                const std::lock_guard lock(g_spare_mutex);
                if (g_spare.path.empty()) {
                    g_spare = {path, place};
                    return std::nullopt;
                }
                if (g_spare.path == path) return std::nullopt;
            }
            // Empty, but not to be handed on (or a spare is kept already).
            if (::rmdir(path.c_str()) != 0) clear_away(path);
            return std::nullopt;
        }
    }
    struct stat there {};
    if (::lstat(path.c_str(), &there) != 0) return std::nullopt;
    if (!failed) {
        // A passing case's output is not shown: why its directory stays is.
        if (const std::optional<std::string> left = remove_tree(path))
            write_unowned(concat("note: the case's directory is kept: ", *left, "\n"));
        return std::nullopt;
    }
    return concat("the case's directory is kept: ", path, "\n");
}

namespace {
std::string g_worker_directory;
bool g_keep_worker_directory = false;
}  // namespace

std::string worker_directory_path(long pid) { return concat(g_run_directory, "/worker.", std::to_string(pid)); }

bool open_worker_directory() {
    if (g_run_directory.empty()) return false;
    std::string path = worker_directory_path(static_cast<long>(::getpid()));
    if (::mkdir(path.c_str(), 0700) != 0) {
        if (errno != EEXIST) return false;
        // Left by an earlier process of this id: a fresh one replaces it.
        clear_away(path);
        if (::mkdir(path.c_str(), 0700) != 0) return false;
    }
    g_worker_directory = std::move(path);
    g_keep_worker_directory = false;
    point_temporary_directory_at(g_worker_directory);
    return true;
}

const std::string& worker_directory() noexcept { return g_worker_directory; }

void keep_worker_directory() noexcept { g_keep_worker_directory = true; }

void close_worker_directory() {
    if (g_worker_directory.empty()) return;
    if (g_keep_worker_directory && ::rmdir(g_worker_directory.c_str()) != 0) {
        write_unowned(concat("note: the worker's directory is kept, as a test in it failed: ", g_worker_directory, "\n"));
    } else if (!g_keep_worker_directory) {
        if (const std::optional<std::string> left = remove_tree(g_worker_directory))
            write_unowned(concat("note: the worker's directory is kept: ", *left, "\n"));
    }
    g_worker_directory.clear();
}

std::optional<std::string> settle_dead_worker_directory(long pid) {
    const std::string path = worker_directory_path(pid);
    struct stat there {};
    if (::lstat(path.c_str(), &there) != 0 || !S_ISDIR(there.st_mode)) return std::nullopt;
    if (::rmdir(path.c_str()) == 0) return std::nullopt;
    return concat("the worker's directory is kept: ", path, "\n");
}

void point_temporary_directory_at(const std::string& path) {
    for (SavedVariable& variable : g_saved) {
        if (!variable.saved) {
            const char* value = std::getenv(variable.name);
            variable.value = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            variable.saved = true;
        }
        ::setenv(variable.name, path.c_str(), 1);
    }
}

std::string case_directory() {
    CaseContext* context = current_case();
    return context != nullptr ? context->directory() : std::string();
}

}  // namespace caserunner

/*
 * Builds a file under a temporary name in the target's directory and renames it over the target,
 * so the old contents stay in place until the new ones are complete. open finds the real target,
 * refuses anything but a regular file and creates the temporary; the owner writes to the
 * descriptor and then calls commit. Destroying the object without a commit closes and removes the
 * temporary. An fd_ of -1 marks an object that owns nothing, which commit and the destructor rely
 * on.
 */
#include "runner/output/replacement_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "caserunner/support/text.hpp"
#include "runner/output/io.hpp"

namespace caserunner {
namespace {

using support::concat;

std::optional<FileProblem> kind_problem(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return FileProblem{EISDIR, "is a directory"};
    if (S_ISFIFO(mode)) return FileProblem{EINVAL, "is a FIFO"};
    if (S_ISSOCK(mode)) return FileProblem{EINVAL, "is a socket"};
    return FileProblem{EINVAL, "is a device"};
}

FileProblem system_problem(int code) { return {code, std::strerror(code)}; }

std::string unguessable_suffix() {
    // GRND_NONBLOCK makes the call fail rather than wait when the system has no randomness ready.
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy to be had yet: the exclusive create still keeps it safe.
        const auto mixed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&bytes));
        std::memcpy(bytes, &mixed, sizeof bytes);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char b : bytes) {
        // High half first, so byte 0x3f gives 3f, and eight bytes give sixteen digits.
        text += kHex[b >> 4];
        text += kHex[b & 0xF];
    }
    return text;
}

// Copies what the regular file at `path` holds into `fd`.
std::optional<FileProblem> copy_contents(const std::string& path, int fd) {
    // O_NONBLOCK keeps the open from waiting should the path be a FIFO by now.
    const int from = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // No file yet means nothing to keep, which counts as success.
    if (from < 0) return errno == ENOENT ? std::nullopt : std::optional<FileProblem>(system_problem(errno));
    struct stat info {};
    std::optional<FileProblem> problem;
    // Checks the opened descriptor rather than the path, so the answer concerns the very file that
    // is read.
    if (::fstat(from, &info) != 0) problem = system_problem(errno);
    else problem = S_ISREG(info.st_mode) ? std::nullopt : kind_problem(info.st_mode);
    char buffer[65536];
    while (!problem) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            problem = system_problem(errno);
        } else if (const IoResult failed = write_all(fd, std::string_view(buffer, static_cast<std::size_t>(got)))) {
            problem = system_problem(failed->code);
        }
    }
    ::close(from);
    return problem;
}

}  // namespace

// Links are followed, and a path that cannot be examined, such as a missing one, gives nothing.
std::optional<std::string> not_a_regular_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
    return kind_problem(info.st_mode).value_or(FileProblem{}).why;
}

std::optional<FileProblem> ReplacementFile::open(const std::string& asked, bool keep_contents, ReplacementFile& out) {
    std::string path = asked;
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0) {
        if (S_ISLNK(there.st_mode)) {
            // A link the user pointed at a file of theirs: that file is
            // replaced, and the link keeps pointing at it. A link to
            // anything else, or to nothing, is an error.
            struct stat target {};
            if (::stat(path.c_str(), &target) != 0) return FileProblem{ENOENT, "is a link to nothing"};
            if (std::optional<FileProblem> problem = kind_problem(target.st_mode))
                return FileProblem{problem->code, "is a link to something that " + problem->why};
            // The real path is needed because renaming over the link would replace the link
            // itself.
            char* resolved = ::realpath(path.c_str(), nullptr);
            if (resolved == nullptr) return system_problem(errno);
            path = resolved;
            std::free(resolved);
        } else if (std::optional<FileProblem> problem = kind_problem(there.st_mode)) {
            return problem;
        }
    }
    const std::size_t slash = path.rfind('/');
    // out/report.xml splits into out/ and report.xml, and the temporary is named out/.report.xml.
    // plus sixteen digits. Staying in the target's directory keeps the rename within one file
    // system.
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    ReplacementFile file;
    for (int attempt = 0; attempt < 16 && file.fd_ < 0; ++attempt) {
        file.temporary_ = concat(directory, ".", name, ".", unguessable_suffix());
        file.fd_ = ::open(file.temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Just a name clash leads to another try; O_EXCL guarantees that an existing file is never
        // opened.
        if (file.fd_ < 0 && errno != EEXIST) return system_problem(errno);
    }
    if (file.fd_ < 0) return system_problem(EEXIST);
    file.path_ = path;
    // On failure file still owns the temporary, so its destructor removes it, and out is
    // untouched.
    if (keep_contents)
        if (std::optional<FileProblem> problem = copy_contents(path, file.fd_)) return problem;
    out = std::move(file);
    return std::nullopt;
}

// The source is left with -1, so its destructor does not remove the temporary.
ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), temporary_(std::move(other.temporary_)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        this->~ReplacementFile();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        temporary_ = std::move(other.temporary_);
    }
    return *this;
}

ReplacementFile::~ReplacementFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temporary_.c_str());
}

std::optional<std::string> ReplacementFile::commit() {
    if (fd_ < 0) return std::string(std::strerror(EBADF));
    // Cleared first, so that the destructor neither closes the number again nor unlinks.
    const int fd = std::exchange(fd_, -1);
    // close can report a late write error; the rename is then skipped and the old file remains.
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        // Saved because unlink may change errno.
        const int saved = errno;
        ::unlink(temporary_.c_str());
        return std::string(std::strerror(saved));
    }
    return std::nullopt;
}

}  // namespace caserunner

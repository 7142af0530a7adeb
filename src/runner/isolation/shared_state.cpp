#include "runner/isolation/shared_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <iostream>
#include <string_view>

#include "caserunner/support/text.hpp"
#include "support/listing.hpp"

extern char** environ;

namespace caserunner {
namespace {

// The value after `label` in /proc/self/status, read in `base`.
std::uint64_t status_value(std::string_view status, std::string_view label, int base) {
    const std::size_t at = status.find(label);
    if (at == std::string_view::npos) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = at + label.size(); i < status.size(); ++i) {
        const char c = status[i];
        if (c == ' ' || c == '\t') continue;
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0 || digit >= base) break;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The environment's entries, as pointers (the strings are not read). A case
// may be adding a variable on another thread as this runs, and the C library
// then moves the array and frees the old one: what is read is still mapped
// memory, and only compared, so the sanitizers are told to let it be.
__attribute__((no_sanitize("address", "thread"))) void copy_environment(std::vector<const char*>& entries) {
    entries.clear();
    char** const array = environ;
    for (std::size_t i = 0; array != nullptr && array[i] != nullptr; ++i) entries.push_back(array[i]);
}

}  // namespace

SharedState::SharedState() {
    // The mask and the signal dispositions can be read without changing
    // them only here (umask() would set the mask for other threads' files).
    status_fd_ = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    read(last_);
}

SharedState::~SharedState() {
    if (status_fd_ >= 0) ::close(status_fd_);
}

void SharedState::read(Snapshot& into) {
    // The directory itself, not its path: a directory renamed under a case
    // that works in it (a case's directory handed on) is not a change.
    struct stat here {};
    if (::stat(".", &here) != 0) here = {};
    into.directory = {static_cast<std::uint64_t>(here.st_dev), static_cast<std::uint64_t>(here.st_ino)};
    copy_environment(into.environment);
    into.status = {};
    if (status_fd_ >= 0) {
        char text[4096];
        const ssize_t got = ::pread(status_fd_, text, sizeof text, 0);
        if (got > 0) {
            const std::string_view view(text, static_cast<std::size_t>(got));
            // Signals 1 to 31: the C library takes real-time ones for its
            // own use when it first needs them.
            constexpr std::uint64_t kStandardSignals = (std::uint64_t{1} << 31) - 1;
            into.status = {status_value(view, "\nUmask:", 8), status_value(view, "\nSigIgn:", 16) & kStandardSignals,
                           status_value(view, "\nSigCgt:", 16) & kStandardSignals};
        }
    }
    into.buffers = {std::cout.rdbuf(), std::cerr.rdbuf(), std::clog.rdbuf(),
                    std::wcout.rdbuf(), std::wcerr.rdbuf(), std::wclog.rdbuf()};
    const char* name = std::setlocale(LC_ALL, nullptr);
    into.locale.assign(name != nullptr ? name : "");
}

std::string SharedState::look_again() {
    read(next_);
    std::vector<std::string_view> changed;
    if (next_.directory != last_.directory) changed.push_back("the current directory");
    if (next_.environment != last_.environment) changed.push_back("the environment");
    if (next_.status[0] != last_.status[0]) changed.push_back("the file mode mask (umask)");
    if (next_.status[1] != last_.status[1] || next_.status[2] != last_.status[2])
        changed.push_back("signal dispositions");
    if (next_.buffers != last_.buffers) changed.push_back("the buffer of std::cout, std::cerr or std::clog");
    if (next_.locale != last_.locale) changed.push_back("the C locale");
    if (changed.empty()) return {};
    std::swap(last_, next_);
    std::string names;
    support::append_listed(names, changed.size(), [&](std::size_t i) { return changed[i]; });
    return names;
}

std::string hazard_note(std::string_view changed, const std::vector<std::string_view>& names) {
    constexpr std::string_view kAdvice =
        "; cases on threads of one process share this state: RUNNER_ISOLATION=process runs each case in a process of its own";
    std::string note;
    if (names.size() == 1) {
        note = support::concat("'", support::shown(names.front()), "' changed ", changed,
                               " while other cases could run beside it");
    } else {
        note = support::concat(changed, " changed while ");
        support::append_listed(note, names.size(),
                               [&](std::size_t i) { return support::concat("'", support::shown(names[i]), "'"); });
        note += " ran side by side";
    }
    note += kAdvice;
    return note;
}

}  // namespace caserunner

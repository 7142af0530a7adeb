#pragma once
// What the cases on threads of one process share and one of them may change
// under the others: the current directory, the environment, the file mode
// mask, signal dispositions, the buffers of the standard C++ streams and the
// C locale. Looked at after each case (a few system calls), compared with
// what it was the time before.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace caserunner {

class SharedState {
public:
    // What the process holds now.
    SharedState();
    ~SharedState();
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    // Looks again: the names of what changed since the last look ("the
    // current directory", ...), joined with commas and "and"; empty when
    // nothing did.
    std::string look_again();

private:
    struct Snapshot {
        std::array<std::uint64_t, 2> directory{};  // device and inode
        std::vector<const char*> environment;
        std::array<std::uint64_t, 3> status{};  // umask, ignored signals, caught signals
        std::array<const void*, 6> buffers{};
        std::string locale;
    };
    void read(Snapshot& into);

    int status_fd_ = -1;
    Snapshot last_;
    // Read again at each look (kept to reuse its memory).
    Snapshot next_;
};

// The note of a run in which `changed` changed while the named cases ran
// on threads beside other cases.
std::string hazard_note(std::string_view changed, const std::vector<std::string_view>& names);

}  // namespace caserunner

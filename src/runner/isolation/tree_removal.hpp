#pragma once
// Removing a directory tree that code under test could reach: never through
// a link, never into another mount (a bind mount of a host directory left in
// a case's directory keeps what it shows), never out of the tree.

#include <optional>
#include <string>

namespace caserunner {

// Removes `path` and everything below it that sits on the same mount as the
// directory holding `path`. A link is removed, never followed. What cannot
// be removed stays, with the directories above it; the result then says
// what stayed and why ("PATH/m is a mount point"), else it is empty.
std::optional<std::string> remove_tree(const std::string& path);

// What an entry is and where it sits, from one look that follows no link
// (`name` empty: the directory open at `dir` itself).
struct FilePlace {
    bool ok = false;
    bool directory = false;
    unsigned mode = 0;  // the permission bits
    unsigned owner = 0;
    unsigned long long device = 0;
    unsigned long long mount = 0;  // the mount's own number, where the system gives it
    bool has_mount = false;
    unsigned long long inode = 0;
    long long modified_ns = 0;
    unsigned links = 0;
};
FilePlace file_place(int dir, const char* name);
// Whether two places are on one mount (a bind mount of the same file
// system has the same device: the mount's number decides).
bool same_mount(const FilePlace& a, const FilePlace& b);

}  // namespace caserunner

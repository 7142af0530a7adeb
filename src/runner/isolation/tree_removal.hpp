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

// Whether the directory open at `fd` sits on the same mount as `directory`.
bool on_mount_of(int fd, const std::string& directory);

}  // namespace caserunner

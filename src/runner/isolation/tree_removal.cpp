/*
 * Deletes a directory tree depth first through directory descriptors, so each entry is named
 * relative to its already opened parent. remove_tree takes the place of the parent directory as
 * the reference mount, then remove and empty_out call each other down the tree. Each entry is
 * looked at with file_place and, if it is a directory, checked against that mount before it is
 * opened and again after. A failure leaves the entry and the directories above it, while its
 * siblings are still tried; the first reason noted is what the caller gets.
 */
#include "runner/isolation/tree_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "caserunner/support/text.hpp"

namespace caserunner {
namespace {

using support::concat;

// Deeper trees are left: each level holds a descriptor.
constexpr int kMaxDepth = 200;

struct Removal {
    FilePlace root;
    std::string left;  // the first thing that stayed, and why

    void note(const std::string& shown, std::string_view why) {
        // Later reasons are dropped, so the text names one entry even when several stayed.
        if (left.empty()) left = concat(shown, why);
    }

    // Removes `name` in `dir`; false when something stayed.
    bool remove(int dir, const char* name, const std::string& shown, int depth) {
        const FilePlace here = file_place(dir, name);
        // Relies on errno still being the one statx set in file_place; an entry already gone
        // counts as removed.
        if (!here.ok) return errno == ENOENT;
        if (!here.directory) {
            if (::unlinkat(dir, name, 0) == 0 || errno == ENOENT) return true;
            note(shown, concat(": ", std::strerror(errno)));
            return false;
        }
        // root is the directory holding the tree, so a mount on the top path itself is caught too,
        // at depth 0.
        if (!same_mount(here, root)) {
            note(shown, " is a mount point");
            return false;
        }
        // The top is depth 0, so directories at depths 0 to 199 are opened and one at 200 stays; a
        // plain file at depth 200 was already unlinked above.
        if (depth >= kMaxDepth) {
            note(shown, " lies too deep");
            return false;
        }
        const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            note(shown, concat(": ", std::strerror(errno)));
            return false;
        }
        // What was opened is what was looked at: not swapped meanwhile for a
        // link or a mount.
        const FilePlace opened = file_place(fd, "");
        // The inode number alone could repeat on another file system, so the mount is compared as
        // well.
        if (!opened.ok || opened.inode != here.inode || !same_mount(opened, root)) {
            ::close(fd);
            note(shown, " changed while it was removed");
            return false;
        }
        // A directory the case made read-only is still its own to remove.
        (void)::fchmod(fd, S_IRWXU);
        // empty_out takes over fd and closes it on every path, so it must not be used after this
        // call.
        bool all = empty_out(fd, shown, depth);
        if (all && ::unlinkat(dir, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
            note(shown, concat(": ", std::strerror(errno)));
            all = false;
        }
        return all;
    }

    bool empty_out(int fd, const std::string& shown, int depth) {
        // closedir closes the descriptor it was given; the duplicate goes to it, and fd stays open
        // for removing the entries.
        const int listing = ::dup(fd);
        DIR* const entries = listing < 0 ? nullptr : ::fdopendir(listing);
        if (entries == nullptr) {
            if (listing >= 0) ::close(listing);
            ::close(fd);
            note(shown, concat(": ", std::strerror(errno)));
            return false;
        }
        // The names are collected first, so nothing is deleted while the listing is being read and
        // the duplicate is closed before going deeper.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(entries)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        ::closedir(entries);
        bool all = true;
        for (const std::string& name : names) all &= remove(fd, name.c_str(), concat(shown, "/", name), depth + 1);
        ::close(fd);
        return all;
    }
};

}  // namespace

FilePlace file_place(int dir, const char* name) {
    struct statx info{};
    FilePlace place;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dir, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &info) != 0) return place;
    place.ok = true;
    place.directory = S_ISDIR(info.stx_mode);
    place.mode = info.stx_mode & 07777;
    place.owner = info.stx_uid;
    place.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    // stx_mask tells whether the kernel filled in the mount number.
    place.has_mount = (info.stx_mask & STATX_MNT_ID) != 0;
    place.mount = info.stx_mnt_id;
    place.inode = info.stx_ino;
    place.modified_ns = static_cast<long long>(info.stx_mtime.tv_sec) * 1'000'000'000 + info.stx_mtime.tv_nsec;
    place.links = info.stx_nlink;
    return place;
}

bool same_mount(const FilePlace& a, const FilePlace& b) {
    if (a.device != b.device) return false;
    // Without a mount number on both sides, the equal device decides alone.
    return !(a.has_mount && b.has_mount) || a.mount == b.mount;
}

std::optional<std::string> remove_tree(const std::string& path) {
    // Trailing slashes are skipped to find the parent: "/tmp/run/a/" gives "/tmp/run", "/a" gives
    // "/", and "a" gives ".".
    const std::size_t slash = path.find_last_not_of('/') == std::string::npos ? std::string::npos
                                                                             : path.rfind('/', path.find_last_not_of('/'));
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    Removal removal;
    removal.root = file_place(AT_FDCWD, parent.c_str());
    if (!removal.root.ok) return std::nullopt;  // nothing there to remove
    if (removal.remove(AT_FDCWD, path.c_str(), path, 0)) return std::nullopt;
    return removal.left;
}

}  // namespace caserunner

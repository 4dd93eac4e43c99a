// SafeTree: writes files and directories below one root directory and nowhere else.
//
// The UPK unpacker and the 7z extractor take entry paths from archives, which are
// outside input. Before anything is written, every path goes through
// engine::CheckRelativePath, which rejects absolute paths, `..` segments and other names
// that could leave the root.
// Writing then walks the path one component at a time from a descriptor of the root
// (openat with O_NOFOLLOW), so a symbolic link that already sits inside the target tree
// is never followed: it makes the write fail instead of redirecting it.
//
// The root itself is the caller's own path and is opened normally. One instance per
// job, used by one thread; errors of the file system raise engine::IOError. The tree keeps
// the directories it walked open or remembered for the job's length: a directory that
// something else replaces meanwhile is still written through its original descriptor,
// which lies inside the root.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/core/File.h"

namespace package {

class SafeTree {
public:
    // Opens `root` as a directory. IOError when it does not exist or is no directory.
    explicit SafeTree(const std::string& root);

    const std::string& Root() const { return m_root; }

    // Creates the directory `relative` (a path engine::CheckRelativePath accepts) and every missing
    // parent below the root. IOError when a component exists as anything other than a
    // directory, symbolic links included.
    void CreateDirectories(std::string_view relative);

    // Deletes an existing file at `relative` and creates a new, empty one; the parent
    // directory must exist. Answers the descriptor, open for writing. IOError when the
    // name is a directory or a parent is missing or a link.
    engine::UniqueFd ReplaceFile(std::string_view relative);

    // Creates a new temporary file beside `relative` (same directory, hidden name) for a
    // later Commit or Discard. The parent directory must exist.
    struct PendingFile {
        engine::UniqueFd fd;
        engine::UniqueFd dir;
        std::string tempName;
        std::string finalName;
    };
    PendingFile CreatePending(std::string_view relative);
    // Renames the temporary file over the final name (atomically replacing a file or a
    // link of that name; never a directory). The descriptor is closed first.
    void Commit(PendingFile& pending);
    // Closes and removes the temporary file; never raises.
    static void Discard(PendingFile& pending) noexcept;

private:
    // Descriptor of the directory holding the last component of `relative` (owned by the
    // tree, valid until the next call), walking without following links; when `create`,
    // missing directories are made. The last directory walked is kept open, so entries of
    // one directory in a row cost no walk.
    int ParentFd(std::string_view relative, bool create, std::string* leaf);
    [[noreturn]] void Fail(const std::string& what, std::string_view relative, int error) const;

    std::string m_root;
    engine::UniqueFd m_rootFd;
    std::string m_cachedParent;
    engine::UniqueFd m_cachedFd;
    // Directories this tree created or checked; they are not checked again.
    std::unordered_set<std::string> m_knownDirectories;
};

}  // namespace package

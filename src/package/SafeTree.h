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
// Files are written under a temporary name and renamed over their final name once
// complete (CreatePending or CreateStaged, then Commit), so a full disk, a failure or a
// kill never leaves a truncated file under a final name, and the file it replaces stays
// whole until the new one is complete. CreatePending puts the temporary file beside its
// target as ".<name>.part-<n>"; CreateStaged puts it in a staging directory at the root,
// ".upk-staging-<n>", which the tree removes when it goes (a killed run leaves it behind:
// SweepTemporaryFiles removes both kinds). Nothing is flushed to disk: a kill of the
// process loses nothing, a power cut may lose the newest files.
//
// The root itself is the caller's own path and is opened normally. One instance per
// job, used by one thread; errors of the file system raise engine::IOError. The tree keeps
// the directories it walked open or remembered for the job's length: a directory that
// something else replaces meanwhile is still written through its original descriptor,
// which lies inside the root. The last DIRECTORY_CACHE_SIZE directories used stay open,
// and a new one is walked from the deepest of them that holds it, so entries that
// alternate between deep directories cost no walk.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/core/File.h"

namespace package {

class SafeTree {
public:
    // Directories kept open for the next entries.
    static constexpr std::size_t DIRECTORY_CACHE_SIZE = 16;

    // Opens `root` as a directory. IOError when it does not exist or is no directory.
    explicit SafeTree(const std::string& root);
    // Removes the staging directory, if one was made, with whatever is left in it.
    ~SafeTree();
    SafeTree(const SafeTree&) = delete;
    SafeTree& operator=(const SafeTree&) = delete;

    const std::string& Root() const { return m_root; }

    // Creates the directory `relative` (a path engine::CheckRelativePath accepts) and every missing
    // parent below the root. IOError when a component exists as anything other than a
    // directory, symbolic links included.
    void CreateDirectories(std::string_view relative);

    // Deletes an existing file at `relative` and creates a new, empty one; the parent
    // directory must exist. Answers the descriptor, open for writing. IOError when the
    // name is a directory or a parent is missing or a link.
    engine::UniqueFd ReplaceFile(std::string_view relative);

    // A new file being written, for a later Commit or Discard. `dir` and `targetDir` are
    // the descriptors of the directories of the temporary and of the final name: owned by
    // the pending file (CreatePending) or by the tree (CreateStaged), in which case they
    // stay valid only until the next call on the tree other than Commit and Discard.
    struct PendingFile {
        engine::UniqueFd fd;  // open for writing
        int dir = -1;
        int targetDir = -1;
        std::string tempName;
        std::string finalName;
        engine::UniqueFd ownedDir;
    };
    // Creates a new temporary file beside `relative` (same directory, hidden name). The
    // parent directory must exist.
    PendingFile CreatePending(std::string_view relative);
    // Creates a new temporary file for `relative` in the tree's staging directory (made on
    // first use); the parent directory of `relative` must exist. Commit or discard it
    // before the next call on the tree.
    PendingFile CreateStaged(std::string_view relative);
    // Renames the temporary file over the final name (atomically replacing a file or a
    // link of that name; never a directory). The descriptor is closed first.
    void Commit(PendingFile& pending);
    // Closes and removes the temporary file; never raises.
    static void Discard(PendingFile& pending) noexcept;

    // Whether `name` (a name in a directory, no path) is one of the temporary names above,
    // or one of engine::WriteFileAtomically (".<name>.tmp-<pid>-<n>").
    static bool IsTemporaryName(std::string_view name);
    // Removes what killed runs left directly in `directory`: files and staging
    // directories with a temporary name. Answers how many it removed; errors are ignored
    // (a missing directory has nothing to sweep). Call it only while nothing writes there.
    static int SweepTemporaryFiles(const std::string& directory);

private:
    // Descriptor of the directory holding the last component of `relative` (owned by the
    // tree, valid until the next call), walking without following links from the deepest
    // open directory that holds it; when `create`, missing directories are made.
    int ParentFd(std::string_view relative, bool create, std::string* leaf);
    [[noreturn]] void Fail(const std::string& what, std::string_view relative, int error) const;
    void RemoveStaging() noexcept;

    struct OpenDirectory {
        std::string path;  // relative to the root, "/"-separated
        engine::UniqueFd fd;
    };

    std::string m_root;
    engine::UniqueFd m_rootFd;
    // Most recently used first.
    std::list<OpenDirectory> m_openDirectories;
    // Directories this tree created or checked; they are not checked again.
    std::unordered_set<std::string> m_knownDirectories;
    engine::UniqueFd m_stagingFd;
    std::string m_stagingName;
    std::uint64_t m_stagedCount = 0;
};

}  // namespace package

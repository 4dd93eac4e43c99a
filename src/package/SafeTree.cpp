#include "package/SafeTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "engine/core/Errors.h"
#include "engine/core/TextUtil.h"

namespace package {

namespace {

std::string ErrorText(int error) {
    return engine::ErrnoText(error);
}

}  // namespace

SafeTree::SafeTree(const std::string& root) : m_root(root) {
    const std::string opened = root.empty() ? std::string(".") : root;
    int fd = ::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw engine::IOError("cannot open directory '" + opened + "': " + ErrorText(error));
    }
    m_rootFd.Reset(fd);
}

void SafeTree::Fail(const std::string& what, std::string_view relative, int error) const {
    throw engine::IOError(what + " '" + m_root + std::string(relative) + "': " + ErrorText(error));
}

int SafeTree::ParentFd(std::string_view relative, bool create, std::string* leaf) {
    const std::string problem = engine::CheckRelativePath(relative);
    if (!problem.empty()) {
        throw engine::IOError("refusing to write '" + std::string(relative) + "': " + problem);
    }
    const std::size_t last = relative.find_last_of("/\\");
    if (last == std::string_view::npos) {
        leaf->assign(relative);
        return m_rootFd.Get();
    }
    leaf->assign(relative.substr(last + 1));
    const std::string_view parent = relative.substr(0, last);
    if (m_cachedFd && parent == m_cachedParent) {
        return m_cachedFd.Get();
    }
    // Walk from the root one component at a time, never following a link.
    engine::UniqueFd current;
    int at = m_rootFd.Get();
    std::size_t begin = 0;
    while (begin <= parent.size()) {
        std::size_t end = parent.find_first_of("/\\", begin);
        if (end == std::string_view::npos) {
            end = parent.size();
        }
        const std::string segment(parent.substr(begin, end - begin));
        int next = ::openat(at, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(at, segment.c_str(), 0777) != 0 && errno != EEXIST) {
                Fail("cannot create directory", parent.substr(0, end), errno);
            }
            next = ::openat(at, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            const int error = errno;
            if (error == ELOOP || error == ENOTDIR) {
                throw engine::IOError("refusing to write through '" + m_root +
                                      std::string(parent.substr(0, end)) +
                                      "': not a plain directory");
            }
            Fail("cannot open directory", parent.substr(0, end), error);
        }
        current.Reset(next);
        at = next;
        begin = end + 1;
    }
    m_cachedFd = std::move(current);
    m_cachedParent.assign(parent);
    return m_cachedFd.Get();
}

void SafeTree::CreateDirectories(std::string_view relative) {
    if (m_knownDirectories.count(std::string(relative)) != 0) {
        return;
    }
    std::string leaf;
    const int parent = ParentFd(relative, true, &leaf);
    if (::mkdirat(parent, leaf.c_str(), 0777) != 0) {
        const int error = errno;
        if (error != EEXIST) {
            Fail("cannot create directory", relative, error);
        }
        struct stat info {};
        if (::fstatat(parent, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode)) {
            throw engine::IOError("refusing to use '" + m_root + std::string(relative) +
                                  "' as a directory: it is something else");
        }
    }
    m_knownDirectories.emplace(relative);
}

engine::UniqueFd SafeTree::ReplaceFile(std::string_view relative) {
    std::string leaf;
    const int parent = ParentFd(relative, false, &leaf);
    if (::unlinkat(parent, leaf.c_str(), 0) != 0 && errno != ENOENT) {
        Fail("cannot delete", relative, errno);
    }
    int fd =
        ::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail("cannot create", relative, errno);
    }
    return engine::UniqueFd(fd);
}

SafeTree::PendingFile SafeTree::CreatePending(std::string_view relative) {
    static std::atomic<std::uint64_t> counter{0};
    PendingFile pending;
    pending.dir.Reset(::dup(ParentFd(relative, false, &pending.finalName)));
    if (!pending.dir) {
        Fail("cannot open the directory of", relative, errno);
    }
    std::random_device seed;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::uint64_t tag = (static_cast<std::uint64_t>(seed()) << 20) ^
                                  counter.fetch_add(1, std::memory_order_relaxed);
        std::string name = "." + pending.finalName.substr(0, 200) + ".part-" + std::to_string(tag);
        int fd = ::openat(pending.dir.Get(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            pending.fd.Reset(fd);
            pending.tempName = std::move(name);
            return pending;
        }
        if (errno != EEXIST) {
            Fail("cannot create", relative, errno);
        }
    }
    Fail("cannot create a temporary file for", relative, EEXIST);
}

void SafeTree::Commit(PendingFile& pending) {
    if (::close(pending.fd.Release()) != 0) {
        const int error = errno;
        Discard(pending);
        throw engine::IOError("cannot write '" + m_root + pending.finalName +
                              "': " + ErrorText(error));
    }
    if (::renameat(pending.dir.Get(), pending.tempName.c_str(), pending.dir.Get(),
                   pending.finalName.c_str()) != 0) {
        const int error = errno;
        Discard(pending);
        throw engine::IOError("cannot replace '" + pending.finalName + "': " + ErrorText(error));
    }
    pending.tempName.clear();
}

void SafeTree::Discard(PendingFile& pending) noexcept {
    pending.fd.Reset();
    if (pending.dir && !pending.tempName.empty()) {
        ::unlinkat(pending.dir.Get(), pending.tempName.c_str(), 0);
        pending.tempName.clear();
    }
}

}  // namespace package

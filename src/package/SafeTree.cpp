#include "package/SafeTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "engine/core/Errors.h"
#include "engine/core/TextUtil.h"

namespace package {

namespace {

constexpr std::string_view STAGING_PREFIX = ".upk-staging-";

std::string ErrorText(int error) {
    return engine::ErrnoText(error);
}

std::string WithSlashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name ".<something><marker><rest>" whose rest `restIsTag` accepts.
template <typename RestIsTag>
bool HasTemporaryTag(std::string_view name, std::string_view marker, RestIsTag restIsTag) {
    if (name.size() < 2 || name.front() != '.') {
        return false;
    }
    const std::size_t at = name.rfind(marker);
    return at != std::string_view::npos && at >= 2 && restIsTag(name.substr(at + marker.size()));
}

std::uint64_t RandomTag() {
    static std::atomic<std::uint64_t> counter{0};
    std::random_device seed;
    return (static_cast<std::uint64_t>(seed()) << 20) ^
           counter.fetch_add(1, std::memory_order_relaxed);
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

SafeTree::~SafeTree() {
    RemoveStaging();
}

void SafeTree::Fail(const std::string& what, std::string_view relative, int error) const {
    throw engine::IOError(what + " '" + engine::PrintableText(m_root + std::string(relative)) +
                          "': " + ErrorText(error));
}

int SafeTree::ParentFd(std::string_view relative, bool create, std::string* leaf) {
    const std::string problem = engine::CheckRelativePath(relative);
    if (!problem.empty()) {
        throw engine::IOError("refusing to write '" + engine::PrintableText(relative) +
                              "': " + problem);
    }
    const std::size_t last = relative.find_last_of("/\\");
    if (last == std::string_view::npos) {
        leaf->assign(relative);
        return m_rootFd.Get();
    }
    leaf->assign(relative.substr(last + 1));
    const std::string parent = WithSlashes(relative.substr(0, last));

    // An open directory: the parent itself, or else the deepest one that holds it.
    auto start = m_openDirectories.end();
    for (auto it = m_openDirectories.begin(); it != m_openDirectories.end(); ++it) {
        const engine::TreeRelation relation = engine::RelateTreePaths(it->path, parent);
        if (relation == engine::TreeRelation::Same) {
            m_openDirectories.splice(m_openDirectories.begin(), m_openDirectories, it);
            return m_openDirectories.front().fd.Get();
        }
        if (relation == engine::TreeRelation::Ancestor &&
            (start == m_openDirectories.end() || it->path.size() > start->path.size())) {
            start = it;
        }
    }
    int at = m_rootFd.Get();
    std::size_t begin = 0;
    if (start != m_openDirectories.end()) {
        at = start->fd.Get();
        begin = start->path.size() + 1;
    }

    // Walk the rest one component at a time, never following a link.
    engine::UniqueFd current;
    while (begin <= parent.size()) {
        std::size_t end = parent.find('/', begin);
        if (end == std::string::npos) {
            end = parent.size();
        }
        const std::string segment = parent.substr(begin, end - begin);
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
                throw engine::IOError("refusing to write through '" +
                                      engine::PrintableText(m_root + parent.substr(0, end)) +
                                      "': not a plain directory");
            }
            Fail("cannot open directory", parent.substr(0, end), error);
        }
        current.Reset(next);
        at = next;
        begin = end + 1;
    }
    m_openDirectories.push_front(OpenDirectory{parent, std::move(current)});
    if (m_openDirectories.size() > DIRECTORY_CACHE_SIZE) {
        m_openDirectories.pop_back();
    }
    return m_openDirectories.front().fd.Get();
}

void SafeTree::CreateDirectories(std::string_view relative) {
    const std::string key = WithSlashes(relative);
    if (m_knownDirectories.count(key) != 0) {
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
            throw engine::IOError("refusing to use '" +
                                  engine::PrintableText(m_root + std::string(relative)) +
                                  "' as a directory: it is something else");
        }
    }
    m_knownDirectories.insert(key);
}

engine::UniqueFd SafeTree::ReplaceFile(std::string_view relative) {
    std::string leaf;
    const int parent = ParentFd(relative, false, &leaf);
    if (::unlinkat(parent, leaf.c_str(), 0) != 0 && errno != ENOENT) {
        Fail("cannot delete", relative, errno);
    }
    return engine::OpenAt(parent, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666,
                          m_root + std::string(relative));
}

SafeTree::PendingFile SafeTree::CreatePending(std::string_view relative) {
    PendingFile pending;
    const int parent = ParentFd(relative, false, &pending.finalName);
    pending.ownedDir.Reset(::dup(parent));
    if (!pending.ownedDir) {
        Fail("cannot open the directory of", relative, errno);
    }
    pending.dir = pending.ownedDir.Get();
    pending.targetDir = pending.ownedDir.Get();
    const std::string directory =
        m_root + std::string(relative.substr(0, relative.size() - pending.finalName.size()));
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name =
            "." + pending.finalName.substr(0, 200) + ".part-" + std::to_string(RandomTag());
        try {
            pending.fd = engine::OpenAt(pending.dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                        0666, directory + name);
        } catch (const engine::IOError&) {
            struct stat info {};
            if (::fstatat(pending.dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                throw;
            }
            continue;  // the name is taken: another one
        }
        pending.tempName = std::move(name);
        return pending;
    }
    Fail("cannot create a temporary file for", relative, EEXIST);
}

SafeTree::PendingFile SafeTree::CreateStaged(std::string_view relative) {
    PendingFile pending;
    pending.targetDir = ParentFd(relative, false, &pending.finalName);
    if (!m_stagingFd) {
        for (int attempt = 0; attempt < 16 && !m_stagingFd; ++attempt) {
            std::string name = std::string(STAGING_PREFIX) + std::to_string(::getpid()) + "-" +
                               std::to_string(RandomTag());
            if (::mkdirat(m_rootFd.Get(), name.c_str(), 0700) != 0) {
                if (errno == EEXIST) {
                    continue;
                }
                Fail("cannot create a staging directory in", "", errno);
            }
            m_stagingName = std::move(name);
            const int fd = ::openat(m_rootFd.Get(), m_stagingName.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                RemoveStaging();
                Fail("cannot open the staging directory", m_stagingName, error);
            }
            m_stagingFd.Reset(fd);
        }
        if (!m_stagingFd) {
            Fail("cannot create a staging directory in", "", EEXIST);
        }
    }
    pending.dir = m_stagingFd.Get();
    pending.tempName = std::to_string(m_stagedCount++);
    pending.fd =
        engine::OpenAt(pending.dir, pending.tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                       0666, m_root + m_stagingName + "/" + pending.tempName);
    return pending;
}

void SafeTree::Commit(PendingFile& pending) {
    if (::close(pending.fd.Release()) != 0) {
        const int error = errno;
        Discard(pending);
        throw engine::IOError("cannot write '" + engine::PrintableText(m_root + pending.finalName) +
                              "': " + ErrorText(error));
    }
    try {
        engine::RenameAt(pending.dir, pending.tempName, pending.targetDir, pending.finalName,
                         m_root + pending.tempName,
                         engine::PrintableText(m_root + pending.finalName));
    } catch (...) {
        Discard(pending);
        throw;
    }
    pending.tempName.clear();
}

void SafeTree::Discard(PendingFile& pending) noexcept {
    pending.fd.Reset();
    if (pending.dir >= 0 && !pending.tempName.empty()) {
        ::unlinkat(pending.dir, pending.tempName.c_str(), 0);
        pending.tempName.clear();
    }
}

void SafeTree::RemoveStaging() noexcept {
    if (m_stagingName.empty()) {
        return;
    }
    if (m_stagingFd) {
        const int listFd = ::dup(m_stagingFd.Get());
        if (DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
            while (const dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                    ::unlinkat(m_stagingFd.Get(), entry->d_name, 0);
                }
            }
            ::closedir(dir);
        } else if (listFd >= 0) {
            ::close(listFd);
        }
        m_stagingFd.Reset();
    }
    ::unlinkat(m_rootFd.Get(), m_stagingName.c_str(), AT_REMOVEDIR);
    m_stagingName.clear();
}

bool SafeTree::IsTemporaryName(std::string_view name) {
    if (name.size() > STAGING_PREFIX.size() &&
        name.substr(0, STAGING_PREFIX.size()) == STAGING_PREFIX) {
        return true;
    }
    if (HasTemporaryTag(name, ".part-", AllDigits)) {
        return true;
    }
    return HasTemporaryTag(name, ".tmp-", [](std::string_view rest) {
        const std::size_t dash = rest.find('-');
        return dash != std::string_view::npos && AllDigits(rest.substr(0, dash)) &&
               AllDigits(rest.substr(dash + 1));
    });
}

int SafeTree::SweepTemporaryFiles(const std::string& directory) {
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        if (!IsTemporaryName(it->path().filename().string())) {
            continue;
        }
        std::error_code ignored;
        if (fs::remove_all(it->path(), ignored) > 0) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace package

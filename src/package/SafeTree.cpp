#include "package/SafeTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "engine/core/Errors.h"

namespace package {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

}  // namespace

std::string CheckEntryPath(std::string_view path) {
    if (path.empty()) {
        return "empty path";
    }
    if (path.size() > MAX_ENTRY_PATH_BYTES) {
        return "path longer than " + std::to_string(MAX_ENTRY_PATH_BYTES) + " bytes";
    }
    if (path.find('\0') != std::string_view::npos) {
        return "path holds a NUL byte";
    }
    if (IsSeparator(path.front())) {
        return "absolute path";
    }
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        return "absolute path (drive letter)";
    }
    if (IsSeparator(path.back())) {
        return "path ends in a separator";
    }
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = begin;
        while (end < path.size() && !IsSeparator(path[end])) {
            ++end;
        }
        std::string_view segment = path.substr(begin, end - begin);
        if (segment.empty()) {
            return "empty path segment";
        }
        if (segment == "..") {
            return "'..' segment";
        }
        if (segment == ".") {
            return "'.' segment";
        }
        if (segment.size() > MAX_ENTRY_COMPONENT_BYTES) {
            return "path segment longer than " + std::to_string(MAX_ENTRY_COMPONENT_BYTES) +
                   " bytes";
        }
        begin = end + 1;
    }
    return {};
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > n) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        Reset(other.Release());
    }
    return *this;
}

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

UniqueFd OpenForReading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw engine::IOError("cannot open '" + path + "': " + ErrorText(error));
    }
    return UniqueFd(fd);
}

void WriteAll(int fd, const void* data, std::size_t size, const std::string& what) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            throw engine::IOError("cannot write '" + what + "': " + ErrorText(error));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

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
    const std::string problem = CheckEntryPath(relative);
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
    UniqueFd current;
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

UniqueFd SafeTree::ReplaceFile(std::string_view relative) {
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
    return UniqueFd(fd);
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

// Faults of a real disk for tests, injected through the file layer (engine/core/File.h):
// a full disk below one directory, a failing fsync, short reads, a directory that refuses
// new files, a failing rename, and a guard against opens that would wait on a FIFO. Install one
// with engine::ScopedFileFaults. The hooks may run on any thread that does file work, so the counts
// are guarded.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/core/File.h"

namespace testsupport {

// The path a descriptor is open on, or the empty text.
inline std::string PathOfFd(int fd) {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(proc.c_str(), link, sizeof(link) - 1);
    return length > 0 ? std::string(link, static_cast<std::size_t>(length)) : std::string();
}

// Everything below `directory` shares `capacity` bytes of writes; the write that would go
// past them is cut short, the next one fails with ENOSPC. Writes elsewhere go through.
class FullDisk : public engine::FileFaults {
public:
    FullDisk(std::string directory, std::uint64_t capacity)
        : m_directory(std::move(directory)), m_capacity(capacity) {}

    int BeforeWrite(int fd, std::size_t* size) override {
        if (!Below(PathOfFd(fd))) {
            return 0;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_used >= m_capacity) {
            ++m_refused;
            return ENOSPC;
        }
        if (*size > m_capacity - m_used) {
            *size = static_cast<std::size_t>(m_capacity - m_used);
        }
        m_used += *size;
        return 0;
    }

    int Refused() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_refused;
    }

private:
    bool Below(const std::string& path) const {
        return path.size() > m_directory.size() &&
               path.compare(0, m_directory.size(), m_directory) == 0 &&
               path[m_directory.size()] == '/';
    }

    std::string m_directory;
    std::uint64_t m_capacity;
    mutable std::mutex m_mutex;
    std::uint64_t m_used = 0;
    int m_refused = 0;
};

// Opening a file for writing below `directory` fails with EACCES, as in a read-only
// directory.
class ReadOnlyDirectory : public engine::FileFaults {
public:
    explicit ReadOnlyDirectory(std::string directory) : m_directory(std::move(directory)) {}
    int BeforeOpen(const std::string& path, int flags) override {
        const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0;
        return writes && path.compare(0, m_directory.size() + 1, m_directory + "/") == 0 ? EACCES
                                                                                         : 0;
    }

private:
    std::string m_directory;
};

// Every fsync fails with `error`.
class FailingSync : public engine::FileFaults {
public:
    explicit FailingSync(int error = EIO) : m_error(error) {}
    int BeforeSync(int) override { return m_error; }

private:
    int m_error;
};

// Every rename of the file layer fails with `error`.
class FailingRename : public engine::FileFaults {
public:
    explicit FailingRename(int error = EXDEV) : m_error(error) {}
    int BeforeRename(const std::string&, const std::string&) override { return m_error; }

private:
    int m_error;
};

// An open of a FIFO that would wait for its other end (no O_NONBLOCK) fails with EDEADLK
// instead of blocking the test for ever, and is counted: code that must never wait on a
// FIFO in place of a file shows as a count above 0 and an error of the wrong kind.
class BlockingFifoOpens : public engine::FileFaults {
public:
    int BeforeOpen(const std::string& path, int flags) override {
        struct stat info {};
        if ((flags & O_NONBLOCK) != 0 || ::stat(path.c_str(), &info) != 0 ||
            !S_ISFIFO(info.st_mode)) {
            return 0;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_blocking;
        return EDEADLK;
    }

    int Blocking() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocking;
    }

private:
    mutable std::mutex m_mutex;
    int m_blocking = 0;
};

// Every read returns at most `chunk` bytes, as from a pipe or a slow network file system.
class ShortReads : public engine::FileFaults {
public:
    explicit ShortReads(std::size_t chunk) : m_chunk(chunk) {}
    int BeforeRead(int, std::size_t* size) override {
        if (*size > m_chunk) {
            *size = m_chunk;
        }
        return 0;
    }

private:
    std::size_t m_chunk;
};

}  // namespace testsupport

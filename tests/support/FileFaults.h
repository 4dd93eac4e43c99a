// Faults of a real disk for tests, injected through the file layer (engine/core/File.h):
// a full disk below one directory, a failing fsync, short reads, a directory that refuses
// new files, a failing rename, a guard against opens that would wait on a FIFO, a process
// killed after so many bytes, a write held until the test lets it go. Install one with
// engine::ScopedFileFaults. The hooks may run on any thread that does file work, so the
// counts are guarded.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/core/File.h"
#include "support/Gate.h"

namespace testsupport {

// The path a descriptor is open on, or the empty text.
inline std::string PathOfFd(int fd) {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(proc.c_str(), link, sizeof(link) - 1);
    return length > 0 ? std::string(link, static_cast<std::size_t>(length)) : std::string();
}

// Whether `path` lies below `directory`.
inline bool IsBelow(const std::string& path, const std::string& directory) {
    return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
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
    bool Below(const std::string& path) const { return IsBelow(path, m_directory); }

    std::string m_directory;
    std::uint64_t m_capacity;
    mutable std::mutex m_mutex;
    std::uint64_t m_used = 0;
    int m_refused = 0;
};

// What KillAfterBytes throws: not a std::exception, so that no `catch (const
// std::exception&)` of the code under test takes it for an error it could handle; only
// clean-up that a real kill would skip as well (destructors, `catch (...)` that rethrows)
// runs, and the test then starts a new "process".
struct SimulatedKill {};

// The process "dies" once `bytes` bytes were written below `directory`: the write that
// reaches the limit is cut short there and the next one throws SimulatedKill, on whichever
// thread makes it.
class KillAfterBytes : public engine::FileFaults {
public:
    KillAfterBytes(std::string directory, std::uint64_t bytes)
        : m_directory(std::move(directory)), m_bytes(bytes) {}

    int BeforeWrite(int fd, std::size_t* size) override {
        if (!IsBelow(PathOfFd(fd), m_directory)) {
            return 0;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_written < m_bytes) {
                *size =
                    static_cast<std::size_t>(std::min<std::uint64_t>(*size, m_bytes - m_written));
                m_written += *size;
                return 0;
            }
            m_fired = true;
        }
        throw SimulatedKill{};
    }

    bool Fired() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fired;
    }

private:
    std::string m_directory;
    std::uint64_t m_bytes;
    mutable std::mutex m_mutex;
    std::uint64_t m_written = 0;
    bool m_fired = false;
};

// The first write to a file whose path starts with `prefix` waits at `gate` until the
// test opens it, so the test knows the writer is in the middle of its work and decides when
// it goes on.
class HoldFirstWrite : public engine::FileFaults {
public:
    explicit HoldFirstWrite(std::string prefix) : m_prefix(std::move(prefix)) {}

    int BeforeWrite(int fd, std::size_t*) override {
        if (PathOfFd(fd).rfind(m_prefix, 0) != 0) {
            return 0;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_held) {
                return 0;
            }
            m_held = true;
        }
        gate.Pass();
        return 0;
    }

    Gate gate;

private:
    std::string m_prefix;
    std::mutex m_mutex;
    bool m_held = false;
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

#include "engine/core/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace engine {

namespace {

std::atomic<FileFaults*> s_faults{nullptr};

FileFaults* Faults() {
    return s_faults.load(std::memory_order_acquire);
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Bytes a user-space copy moves per call when the kernel cannot copy.
constexpr std::size_t COPY_BUFFER_BYTES = 64 * 1024;

template <typename Bytes>
Bytes ReadWhole(const std::string& path, std::uint64_t maxBytes) {
    UniqueFd fd = OpenRegularFile(path, O_RDONLY);
    const std::uint64_t size = RegularFileSize(fd.Get(), path);
    if (size > maxBytes) {
        throw IOError("cannot read " + path + ": the file holds " + std::to_string(size) +
                      " bytes, more than the " + std::to_string(maxBytes) + " allowed");
    }
    Bytes bytes(static_cast<std::size_t>(size), 0);
    std::size_t filled = ReadFully(fd.Get(), bytes.data(), bytes.size(), path);
    // A file that grew since fstat is read on up to the limit; one that shrank ends early.
    if (filled == bytes.size()) {
        char probe[4096];
        while (std::size_t more = ReadSome(fd.Get(), probe, sizeof(probe), path)) {
            if (bytes.size() + more > maxBytes) {
                throw IOError("cannot read " + path + ": the file holds more than the " +
                              std::to_string(maxBytes) + " bytes allowed");
            }
            bytes.insert(bytes.end(), probe, probe + more);
        }
        filled = bytes.size();
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

std::string ErrnoText(int error) {
    char buffer[256];
    // The GNU form answers a pointer to the text, which may or may not be `buffer`.
    const char* text = ::strerror_r(error, buffer, sizeof(buffer));
    return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

IOError PosixError(std::string_view what, int error) {
    return IOError(std::string(what) + ": " + ErrnoText(error));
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

void UniqueFd::CloseChecked(const std::string& name) {
    const int fd = Release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        throw PosixError("cannot write " + name, errno);
    }
}

ScopedFileFaults::ScopedFileFaults(FileFaults& faults)
    : m_previous(s_faults.exchange(&faults, std::memory_order_acq_rel)) {}

ScopedFileFaults::~ScopedFileFaults() {
    s_faults.store(m_previous, std::memory_order_release);
}

bool FileFaultsInstalled() {
    return Faults() != nullptr;
}

UniqueFd OpenFile(const std::string& path, int flags, mode_t mode) {
    if (FileFaults* faults = Faults()) {
        if (const int error = faults->BeforeOpen(path, flags)) {
            throw PosixError("cannot open " + path, error);
        }
    }
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) {
        throw PosixError("cannot open " + path, errno);
    }
    return UniqueFd(fd);
}

UniqueFd OpenRegularFile(const std::string& path, int flags, mode_t mode) {
    UniqueFd fd = OpenFile(path, flags | O_NONBLOCK, mode);
    RegularFileSize(fd.Get(), path);
    if ((flags & O_NONBLOCK) == 0) {
        const int current = ::fcntl(fd.Get(), F_GETFL);
        if (current < 0 || ::fcntl(fd.Get(), F_SETFL, current & ~O_NONBLOCK) != 0) {
            throw PosixError("cannot open " + path, errno);
        }
    }
    return fd;
}

UniqueFd OpenAt(int dir, const std::string& name, int flags, mode_t mode, const std::string& path) {
    if (FileFaults* faults = Faults()) {
        if (const int error = faults->BeforeOpen(path, flags)) {
            throw PosixError("cannot open " + path, error);
        }
    }
    const int fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) {
        throw PosixError("cannot open " + path, errno);
    }
    return UniqueFd(fd);
}

void RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
              const std::string& fromPath, const std::string& toPath) {
    if (FileFaults* faults = Faults()) {
        if (const int error = faults->BeforeRename(fromPath, toPath)) {
            throw PosixError("cannot replace " + toPath, error);
        }
    }
    if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) {
        throw PosixError("cannot replace " + toPath, errno);
    }
}

std::uint64_t RegularFileSize(int fd, const std::string& name) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw PosixError("cannot read " + name, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw PosixError("cannot read " + name, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        throw IOError("cannot read " + name + ": not a regular file");
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t ReadSome(int fd, void* buffer, std::size_t size, const std::string& name) {
    if (FileFaults* faults = Faults()) {
        if (const int error = faults->BeforeRead(fd, &size)) {
            throw PosixError("cannot read " + name, error);
        }
    }
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw PosixError("cannot read " + name, errno);
        }
    }
}

std::size_t ReadFully(int fd, void* buffer, std::size_t size, const std::string& name) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t got = ReadSome(fd, bytes + done, size - done, name);
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

std::size_t ReadFullyAt(int fd, void* buffer, std::size_t size, std::int64_t offset,
                        const std::string& name) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        std::size_t want = size - done;
        if (FileFaults* faults = Faults()) {
            if (const int error = faults->BeforeRead(fd, &want)) {
                throw PosixError("cannot read " + name, error);
            }
            if (want == 0) {
                break;
            }
        }
        const ssize_t got = ::pread(fd, bytes + done, want,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PosixError("cannot read " + name, errno);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

namespace {

// Writes all bytes with write(2), or with pwrite(2) from `offset` when it is not negative.
void WriteAll(int fd, const void* data, std::size_t size, std::int64_t offset,
              const std::string& name) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        std::size_t want = size;
        if (FileFaults* faults = Faults()) {
            if (const int error = faults->BeforeWrite(fd, &want)) {
                throw PosixError("cannot write " + name, error);
            }
        }
        const ssize_t written = offset < 0 ? ::write(fd, bytes, want)
                                           : ::pwrite(fd, bytes, want, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PosixError("cannot write " + name, errno);
        }
        if (written == 0) {
            throw PosixError("cannot write " + name, ENOSPC);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        if (offset >= 0) {
            offset += written;
        }
    }
}

}  // namespace

void WriteFully(int fd, const void* data, std::size_t size, const std::string& name) {
    WriteAll(fd, data, size, -1, name);
}

void WriteFullyAt(int fd, const void* data, std::size_t size, std::int64_t offset,
                  const std::string& name) {
    if (offset < 0) {
        throw ArgumentError("cannot write " + name + " at a negative offset");
    }
    WriteAll(fd, data, size, offset, name);
}

void SyncFile(int fd, const std::string& name) {
    if (FileFaults* faults = Faults()) {
        if (const int error = faults->BeforeSync(fd)) {
            throw PosixError("cannot flush " + name, error);
        }
    }
    if (::fsync(fd) != 0) {
        throw PosixError("cannot flush " + name, errno);
    }
}

namespace detail {

std::size_t CopyStep(int in, std::int64_t inOffset, std::size_t want, int out,
                     std::vector<char>& buffer, bool& useKernel, const std::string& inName,
                     const std::string& outName) {
    while (useKernel) {
        loff_t from = inOffset;
        const ssize_t got = ::copy_file_range(in, &from, out, nullptr, want, 0);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
            error == EPERM || error == EBADF) {
            useKernel = false;
            break;
        }
        throw PosixError("cannot copy " + inName + " to " + outName, error);
    }
    if (buffer.empty()) {
        buffer.resize(COPY_BUFFER_BYTES);
    }
    const std::size_t got =
        ReadFullyAt(in, buffer.data(), std::min(want, buffer.size()), inOffset, inName);
    if (got > 0) {
        WriteFully(out, buffer.data(), got, outName);
    }
    return got;
}

}  // namespace detail

std::string ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
    return ReadWhole<std::string>(path, maxBytes);
}

std::vector<std::uint8_t> ReadWholeFileBytes(const std::string& path, std::uint64_t maxBytes) {
    return ReadWhole<std::vector<std::uint8_t>>(path, maxBytes);
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    const std::string directory = DirectoryOf(path);
    std::string tempPath;
    UniqueFd temp;
    for (int attempt = 0; attempt < 100 && !temp; ++attempt) {
        std::string candidate = directory + "/." + NameOf(path) + ".tmp-" +
                                std::to_string(::getpid()) + "-" +
                                std::to_string(counter.fetch_add(1));
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
        if (FileFaults* faults = Faults()) {
            if (const int error = faults->BeforeOpen(candidate, flags)) {
                throw PosixError("cannot create a temporary file for " + path, error);
            }
        }
        const int fd = ::open(candidate.c_str(), flags, 0666);
        if (fd >= 0) {
            temp.Reset(fd);
            tempPath = std::move(candidate);
        } else if (errno != EEXIST) {
            throw PosixError("cannot create a temporary file for " + path, errno);
        }
    }
    if (!temp) {
        throw PosixError("cannot create a temporary file for " + path, EEXIST);
    }
    try {
        struct stat existing {};
        if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
            ::fchmod(temp.Get(), existing.st_mode & 07777) != 0) {
            throw PosixError("cannot set the mode of the temporary file of " + path, errno);
        }
        WriteFully(temp.Get(), bytes.data(), bytes.size(), path);
        SyncFile(temp.Get(), path);
        temp.CloseChecked(path);
        if (FileFaults* faults = Faults()) {
            if (const int error = faults->BeforeRename(tempPath, path)) {
                throw PosixError("cannot replace " + path, error);
            }
        }
        if (::rename(tempPath.c_str(), path.c_str()) != 0) {
            throw PosixError("cannot replace " + path, errno);
        }
    } catch (...) {
        temp.Reset();
        ::unlink(tempPath.c_str());
        throw;
    }
    // Make the rename itself durable. The new file is complete either way, so a
    // directory that cannot be flushed is not an error.
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace engine

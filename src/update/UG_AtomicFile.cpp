#include "update/UG_AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "engine/core/Errors.h"

namespace {

std::atomic<unsigned> s_tempCounter{0};

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
    throw engine::IOError(std::string(what) + " " + path + ": " + std::strerror(error));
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

// Removes the temporary file and closes its descriptor when the write does not complete.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }

    void Open(const std::string& directory, const std::string& name, const std::string& target) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = directory + "/." + name + ".tmp-" + std::to_string(::getpid()) +
                                    "-" + std::to_string(s_tempCounter.fetch_add(1));
            int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd = fd;
                m_path = std::move(candidate);
                return;
            }
            if (errno != EEXIST) {
                Fail("cannot create a temporary file for", target, errno);
            }
        }
        Fail("cannot create a temporary file for", target, EEXIST);
    }

    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }

    void Close(const std::string& target) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            Fail("cannot close the temporary file of", target, errno);
        }
    }

    // The file now has its final name: nothing to remove any more.
    void Keep() { m_path.clear(); }

private:
    int m_fd = -1;
    std::string m_path;
};

void WriteAll(int fd, std::string_view bytes, const std::string& target) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("cannot write", target, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void UG_AtomicFile::Write(const std::string& path, std::string_view bytes) {
    const std::string directory = DirectoryOf(path);
    TempFile temp;
    temp.Open(directory, NameOf(path), path);

    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if (::fchmod(temp.Fd(), existing.st_mode & 07777) != 0) {
            Fail("cannot set the mode of the temporary file of", path, errno);
        }
    }

    WriteAll(temp.Fd(), bytes, path);
    if (::fsync(temp.Fd()) != 0) {
        Fail("cannot flush", path, errno);
    }
    temp.Close(path);
    if (::rename(temp.Path().c_str(), path.c_str()) != 0) {
        Fail("cannot replace", path, errno);
    }
    temp.Keep();

    // Make the rename itself durable. The new file is complete either way, so a
    // directory that cannot be synced is not an error.
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// The file layer: the one way the engine and the shell read and write files.
//
// Owned descriptors (UniqueFd), reads and writes that finish or raise, whole-file reads
// with a size limit, atomic replacement of a file, and one PosixError that turns an errno
// value into the engine's IOError. Every failure of the file system raises IOError with a
// text that names the operation, the file and the system's reason; a caller that
// reports failures as values catches it and keeps the text.
//
// Tests inject faults here (a full disk, a failing fsync, a short read) with
// ScopedFileFaults, so that code above the layer meets them exactly where the system
// would report them, without root or a special file system.
//
// The functions keep no state besides the installed faults: any thread, as long as
// threads do not write the same file at once.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Errors.h"

namespace engine {

// The system's text for `error` (thread-safe; strerror is not).
std::string ErrnoText(int error);

// IOError("<what>: <the system's text>"), e.g. PosixError("cannot open " + path, errno).
IOError PosixError(std::string_view what, int error);

// An owned file descriptor; -1 when empty. Closing happens on destruction or Reset;
// CloseChecked reports what close says (a delayed write error, for one).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1);
    // Closes the descriptor; IOError naming `name` when the system reports a failure.
    void CloseChecked(const std::string& name);

private:
    int m_fd = -1;
};

// Faults a test installs to meet the failures a real disk can give. Each hook runs
// before the system call it names, on the thread making it; it answers 0 to let the call
// go on or an errno value to fail it with. BeforeRead and BeforeWrite may lower `*size`
// to make the call short. The default hooks inject nothing.
class FileFaults {
public:
    virtual ~FileFaults() = default;
    virtual int BeforeOpen(const std::string& /*path*/, int /*flags*/) { return 0; }
    virtual int BeforeRead(int /*fd*/, std::size_t* /*size*/) { return 0; }
    virtual int BeforeWrite(int /*fd*/, std::size_t* /*size*/) { return 0; }
    virtual int BeforeSync(int /*fd*/) { return 0; }
    virtual int BeforeRename(const std::string& /*from*/, const std::string& /*to*/) { return 0; }
};

// Installs `faults` for the scope's length (the previous ones return afterwards).
// Install before starting threads that do file work, remove after they end.
class ScopedFileFaults {
public:
    explicit ScopedFileFaults(FileFaults& faults);
    ~ScopedFileFaults();
    ScopedFileFaults(const ScopedFileFaults&) = delete;
    ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;

private:
    FileFaults* m_previous;
};

// Whether a test has installed faults (code with a faster path that bypasses the hooks,
// such as an in-kernel copy, takes the plain path then).
bool FileFaultsInstalled();

// open(2) with O_CLOEXEC added; IOError "cannot open <path>: ..." on failure.
UniqueFd OpenFile(const std::string& path, int flags, mode_t mode = 0666);
inline UniqueFd OpenForReading(const std::string& path) {
    return OpenFile(path, 0);
}

// open(2) of a path that must name a regular file: the open itself does not wait (a FIFO
// or a device in the way cannot stall the caller for ever), anything but a regular file is
// refused with IOError ("cannot read <path>: not a regular file", or "Is a directory"),
// and the descriptor is then switched back to blocking I/O unless `flags` asked for
// O_NONBLOCK. Every read of a file whose name comes from outside goes through this.
UniqueFd OpenRegularFile(const std::string& path, int flags, mode_t mode = 0666);
// openat(2) of `name` in the directory open at `dir`, with O_CLOEXEC added. `path` is the
// full name, for the faults and the error ("cannot open <path>: ...").
UniqueFd OpenAt(int dir, const std::string& name, int flags, mode_t mode, const std::string& path);

// renameat(2) of `from` in the directory `fromDir` to `to` in `toDir`; `fromPath` and
// `toPath` are the full names, for the faults and the error ("cannot replace <toPath>:
// ...").
void RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
              const std::string& fromPath, const std::string& toPath);

// The size of the regular file open at `fd`; IOError for a directory or anything else
// that is not a regular file.
std::uint64_t RegularFileSize(int fd, const std::string& name);

// One read(2) of at most `size` bytes (interrupted calls repeated): the count read, 0 at
// the end of the file. IOError on failure.
std::size_t ReadSome(int fd, void* buffer, std::size_t size, const std::string& name);
// Reads until `size` bytes are in or the file ends: the count read.
std::size_t ReadFully(int fd, void* buffer, std::size_t size, const std::string& name);
// The same with pread(2) at `offset`; the file position is not used.
std::size_t ReadFullyAt(int fd, void* buffer, std::size_t size, std::int64_t offset,
                        const std::string& name);

// Writes all `size` bytes at the current position, or at `offset` with pwrite(2).
// IOError "cannot write <name>: ..." otherwise (a full disk is ENOSPC).
void WriteFully(int fd, const void* data, std::size_t size, const std::string& name);
void WriteFullyAt(int fd, const void* data, std::size_t size, std::int64_t offset,
                  const std::string& name);

// fsync(2); IOError "cannot flush <name>: ..." on failure.
void SyncFile(int fd, const std::string& name);

// How CopyFileRange moves the bytes.
enum class CopyMethod {
    // copy_file_range(2) where the two files allow it (the kernel may share blocks), the
    // buffer below otherwise.
    InKernel,
    // pread(2) and write(2) through a 64 KiB buffer. On ext4 it beats the in-kernel copy
    // for many small files from one large one (the buffer stays in the CPU's cache): the
    // UPK unpacker's case.
    Buffered,
};

// Copies `size` bytes from `in` at `inOffset` to `out` at its current position, at most
// `step` bytes per call; `copied(total so far)` runs after every call. IOError when `in`
// ends early or a call fails.
template <typename OnCopied>
void CopyFileRange(int in, std::int64_t inOffset, std::int64_t size, int out, std::size_t step,
                   const std::string& inName, const std::string& outName, OnCopied copied,
                   CopyMethod method = CopyMethod::InKernel);

// The whole file at `path`, refused with IOError when it holds more than `maxBytes`, is
// not a regular file (OpenRegularFile), or cannot be read.
std::string ReadWholeFile(const std::string& path, std::uint64_t maxBytes);
std::vector<std::uint8_t> ReadWholeFileBytes(const std::string& path, std::uint64_t maxBytes);

// Replaces the file at `path` with `bytes` so that readers, and the next start after a
// crash, see the old bytes or the new ones, never a mix: a temporary file in the same
// directory is written, flushed, renamed over the target, and the directory is flushed.
// A target that exists keeps its permission bits; a symbolic link at the target is
// replaced by the file. The directory must exist. On failure the target is left as it
// was, the temporary file is removed and IOError names the path.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// --- implementation of the template above ---

namespace detail {
// One step of CopyFileRange: answers the bytes copied (0 when `in` ended); `useKernel`
// is cleared when the kernel cannot copy between these files.
std::size_t CopyStep(int in, std::int64_t inOffset, std::size_t want, int out,
                     std::vector<char>& buffer, bool& useKernel, const std::string& inName,
                     const std::string& outName);
}  // namespace detail

template <typename OnCopied>
void CopyFileRange(int in, std::int64_t inOffset, std::int64_t size, int out, std::size_t step,
                   const std::string& inName, const std::string& outName, OnCopied copied,
                   CopyMethod method) {
    std::vector<char> buffer;
    bool useKernel = method == CopyMethod::InKernel && !FileFaultsInstalled();
    std::int64_t done = 0;
    while (done < size) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(size - done, std::int64_t(step)));
        const std::size_t got =
            detail::CopyStep(in, inOffset + done, want, out, buffer, useKernel, inName, outName);
        if (got == 0) {
            throw IOError("'" + inName + "' ended after " + std::to_string(inOffset + done) +
                          " bytes, " + std::to_string(size - done) + " bytes short");
        }
        done += static_cast<std::int64_t>(got);
        copied(done);
    }
}

}  // namespace engine

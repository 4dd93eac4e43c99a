// The file layer: whole-file reads with a limit, full reads and writes through short
// calls, atomic replacement, error texts, and the faults tests inject through it.
#include "engine/core/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FileFaults.h"
#include "support/TestFiles.h"

namespace {

using testing::HasSubstr;
using testsupport::ReadText;
using testsupport::WriteText;

std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    }
    return bytes;
}

class FileLayerTest : public ::testing::Test {
protected:
    testsupport::TempDir m_dir;
};

TEST_F(FileLayerTest, WholeFileReadsKeepToTheirLimit) {
    const std::string path = m_dir / "f.bin";
    WriteText(path, Pattern(1000));
    EXPECT_EQ(engine::ReadWholeFile(path, 1000), Pattern(1000));
    EXPECT_EQ(engine::ReadWholeFileBytes(path, 5000).size(), 1000u);
    EXPECT_THAT([&] { engine::ReadWholeFile(path, 999); },
                testing::ThrowsMessage<engine::IOError>(
                    HasSubstr("1000 bytes, more than the 999 allowed")));
    EXPECT_THAT([&] { engine::ReadWholeFile(m_dir / "missing", 10); },
                testing::ThrowsMessage<engine::IOError>(
                    HasSubstr("cannot open " + (m_dir / "missing") + ": No such file")));
    EXPECT_THAT([&] { engine::ReadWholeFile(m_dir.Path(), 10); },
                testing::ThrowsMessage<engine::IOError>(HasSubstr("Is a directory")));
    WriteText(m_dir / "empty", "");
    EXPECT_EQ(engine::ReadWholeFile(m_dir / "empty", 0), "");
}

TEST_F(FileLayerTest, ReadsOfRegularFilesNeverWaitOnAFifo) {
    const std::string fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testsupport::BlockingFifoOpens guard;
    engine::ScopedFileFaults faults(guard);
    EXPECT_THAT([&] { engine::ReadWholeFile(fifo, 10); },
                testing::ThrowsMessage<engine::IOError>(
                    HasSubstr("cannot read " + fifo + ": not a regular file")));
    EXPECT_THAT([&] { engine::OpenRegularFile(fifo, O_RDONLY | O_CREAT); },
                testing::ThrowsMessage<engine::IOError>(HasSubstr("not a regular file")));
    // Opened for writing without a reader, the FIFO refuses at once.
    EXPECT_THROW(engine::OpenRegularFile(fifo, O_WRONLY | O_CREAT), engine::IOError);
    EXPECT_EQ(guard.Blocking(), 0);
    // A regular file comes back in blocking mode unless asked otherwise.
    WriteText(m_dir / "plain", "x");
    EXPECT_EQ(
        ::fcntl(engine::OpenRegularFile(m_dir / "plain", O_RDONLY).Get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(
        ::fcntl(engine::OpenRegularFile(m_dir / "plain", O_RDONLY | O_NONBLOCK).Get(), F_GETFL) &
            O_NONBLOCK,
        0);
}

TEST_F(FileLayerTest, ShortReadsAndWritesStillMoveEveryByte) {
    const std::string path = m_dir / "f.bin";
    WriteText(path, Pattern(5000));
    testsupport::ShortReads shortReads(7);
    engine::ScopedFileFaults faults(shortReads);
    EXPECT_EQ(engine::ReadWholeFile(path, 5000), Pattern(5000));
    engine::UniqueFd fd = engine::OpenForReading(path);
    std::string part(100, '\0');
    EXPECT_EQ(engine::ReadFullyAt(fd.Get(), part.data(), part.size(), 4950, path), 50u);
    EXPECT_EQ(part.substr(0, 50), Pattern(5000).substr(4950));
}

TEST_F(FileLayerTest, AFullDiskCutsTheWriteAndNamesTheFile) {
    testsupport::FullDisk full(m_dir.Path(), 10);
    engine::ScopedFileFaults faults(full);
    engine::UniqueFd fd = engine::OpenFile(m_dir / "out.bin", O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_THAT([&] { engine::WriteFully(fd.Get(), "0123456789abcdef", 16, "out.bin"); },
                testing::ThrowsMessage<engine::IOError>(
                    HasSubstr("cannot write out.bin: No space left on device")));
    fd.CloseChecked("out.bin");
    EXPECT_EQ(ReadText(m_dir / "out.bin"), "0123456789");  // the part that fitted
}

TEST_F(FileLayerTest, AtomicReplacementLeavesTheOldFileOrTheNewOneNeverAMix) {
    const std::string path = m_dir / "config.ini";
    WriteText(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    testsupport::FullDisk full(m_dir.Path(), 100);
    testsupport::FailingSync failingSync(EIO);
    testsupport::FailingRename failingRename(EXDEV);
    testsupport::ReadOnlyDirectory readOnly(m_dir.Path());
    struct Case {
        const char* what;
        engine::FileFaults* faults;
        const char* message;
    };
    const Case cases[] = {
        {"full disk", &full, "No space left on device"},
        {"failing fsync", &failingSync, "cannot flush"},
        {"failing rename", &failingRename, "cannot replace"},
        {"read-only directory", &readOnly, "cannot create a temporary file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::ScopedFileFaults faults(*c.faults);
        EXPECT_THAT([&] { engine::WriteFileAtomically(path, Pattern(4096)); },
                    testing::ThrowsMessage<engine::IOError>(HasSubstr(c.message)));
        EXPECT_EQ(ReadText(path), "old");
        EXPECT_EQ(Entries(m_dir.Path()), (std::vector<std::string>{"config.ini"}));
    }

    engine::WriteFileAtomically(path, Pattern(4096));
    EXPECT_EQ(ReadText(path), Pattern(4096));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(m_dir.Path()), (std::vector<std::string>{"config.ini"}));
}

TEST_F(FileLayerTest, AtomicReplacementReplacesALinkAndNeedsTheDirectory) {
    WriteText(m_dir / "elsewhere.txt", "precious");
    std::filesystem::create_symlink(m_dir / "elsewhere.txt", m_dir / "link.txt");
    engine::WriteFileAtomically(m_dir / "link.txt", "new");
    EXPECT_FALSE(std::filesystem::is_symlink(m_dir / "link.txt"));
    EXPECT_EQ(ReadText(m_dir / "link.txt"), "new");
    EXPECT_EQ(ReadText(m_dir / "elsewhere.txt"), "precious");
    EXPECT_THROW(engine::WriteFileAtomically(m_dir / "no/such/dir.txt", "x"), engine::IOError);
}

TEST_F(FileLayerTest, CopiesGoThroughTheHooksWhenFaultsAreInstalled) {
    const std::string in = m_dir / "in.bin";
    WriteText(in, Pattern(300000));
    for (bool withFaults : {false, true}) {
        SCOPED_TRACE(withFaults);
        testsupport::FullDisk full(m_dir / "full", 1000);
        std::filesystem::create_directories(m_dir / "full");
        std::optional<engine::ScopedFileFaults> faults;
        if (withFaults) {
            faults.emplace(full);
        }
        engine::UniqueFd source = engine::OpenForReading(in);
        engine::UniqueFd out =
            engine::OpenFile(m_dir / "full/out.bin", O_WRONLY | O_CREAT | O_TRUNC);
        std::vector<std::int64_t> steps;
        auto copy = [&] {
            engine::CopyFileRange(source.Get(), 10, 200000, out.Get(), 65536, in, "out.bin",
                                  [&](std::int64_t done) { steps.push_back(done); });
        };
        if (withFaults) {
            EXPECT_THROW(copy(), engine::IOError);
        } else {
            copy();
            EXPECT_EQ(steps.back(), 200000);
            EXPECT_EQ(ReadText(m_dir / "full/out.bin"), Pattern(300000).substr(10, 200000));
        }
        EXPECT_THROW(engine::CopyFileRange(source.Get(), 299990, 20, out.Get(), 65536, in,
                                           "out.bin", [](std::int64_t) {}),
                     engine::IOError);  // the source ends 10 bytes early
    }
}

TEST_F(FileLayerTest, BothCopyMethodsCopyTheSameBytes) {
    const std::string in = m_dir / "in.bin";
    WriteText(in, Pattern(300000));
    for (const engine::CopyMethod method :
         {engine::CopyMethod::InKernel, engine::CopyMethod::Buffered}) {
        engine::UniqueFd source = engine::OpenForReading(in);
        engine::UniqueFd out = engine::OpenFile(m_dir / "out.bin", O_WRONLY | O_CREAT | O_TRUNC);
        std::vector<std::int64_t> steps;
        engine::CopyFileRange(
            source.Get(), 10, 200000, out.Get(), 1 << 20, in, "out.bin",
            [&](std::int64_t done) { steps.push_back(done); }, method);
        out.Reset();
        EXPECT_EQ(ReadText(m_dir / "out.bin"), Pattern(300000).substr(10, 200000));
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), 200000);
        if (method == engine::CopyMethod::Buffered) {
            // Through the 64 KiB buffer: a report at least every 64 KiB.
            EXPECT_EQ(steps.front(), 65536);
            EXPECT_EQ(steps.size(), 4u);
        }
    }
}

TEST(ErrnoTextTest, NamesTheSystemsReason) {
    EXPECT_EQ(engine::ErrnoText(ENOENT), "No such file or directory");
    EXPECT_EQ(std::string(engine::PosixError("cannot open x", ENOSPC).what()),
              "cannot open x: No space left on device");
    EXPECT_FALSE(engine::ErrnoText(123456).empty());
}

}  // namespace

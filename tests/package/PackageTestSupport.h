// Shared helpers for the package tests: a temporary directory per test, file helpers, a
// builder of raw UPK bytes (for archives the packer would never write) and a snapshot of
// a directory tree, to check that a rejected archive wrote nothing at all.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Coding.h"
#include "engine/core/File.h"
#include "engine/core/UpkFormat.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace package::test {

namespace fs = std::filesystem;

inline void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Bytes that are not all alike, so that a misplaced copy shows.
inline std::string Pattern(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Relative path -> contents (directories as "<dir>" with a trailing "/" in the key;
// symbolic links as "-> target").
using TreeSnapshot = std::map<std::string, std::string>;

inline TreeSnapshot Snapshot(const std::string& root) {
    TreeSnapshot tree;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(root, error))) {
        return tree;
    }
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        if (it->is_symlink()) {
            tree[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[relative + "/"] = "<dir>";
        } else {
            tree[relative] = ReadFile(it->path().string());
        }
    }
    return tree;
}

// A fresh directory for each test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brannic-pkg-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // A path below the test's directory.
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }
    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
};

// Raw UPK bytes: entries are written exactly as given, with no check at all.
class RawUpk {
public:
    struct Entry {
        std::int32_t id;
        std::int32_t startPos;
        std::int32_t size;
        std::string path;
        std::optional<std::int32_t> pathLength = std::nullopt;  // none: the path's byte count
    };

    // The stored count; without a call, the number of entries added.
    RawUpk& Count(std::int32_t count) {
        m_count = count;
        return *this;
    }
    RawUpk& Add(Entry entry) {
        m_entries.push_back(std::move(entry));
        return *this;
    }
    RawUpk& Data(std::string data) {
        m_data = std::move(data);
        return *this;
    }
    // Offset of the data area for the entries added so far.
    std::int32_t HeadersEnd() const {
        std::int32_t end = 4;
        for (const Entry& e : m_entries) {
            end += 16 + static_cast<std::int32_t>(e.path.size());
        }
        return end;
    }
    std::string Bytes() const {
        std::string out;
        Put(out, m_count.value_or(static_cast<std::int32_t>(m_entries.size())));
        for (const Entry& e : m_entries) {
            Put(out, e.id);
            Put(out, e.startPos);
            Put(out, e.size);
            Put(out, e.pathLength.value_or(static_cast<std::int32_t>(e.path.size())));
            out += e.path;
        }
        return out + m_data;
    }

private:
    static void Put(std::string& out, std::int32_t value) {
        char word[4];
        engine::EncodeFixedInt32(word, value);
        out.append(word, 4);
    }

    std::optional<std::int32_t> m_count;
    std::vector<Entry> m_entries;
    std::string m_data;
};

// The outcome of an outside program.
struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] is the program's path) with its output captured in files below
// `scratch`, and waits for it to end.
inline ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& scratch) {
    ProgramResult result;
    const std::string outPath = scratch + "/.program-out";
    const std::string errPath = scratch + "/.program-err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.err = "cannot start " + argv.front();
        return result;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

}  // namespace package::test

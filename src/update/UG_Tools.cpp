#include "update/UG_Tools.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "config/UG_GameConfig.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t READ_FILE_LIMIT = std::uint64_t{2} * 1024 * 1024 * 1024;  // 2 GiB
constexpr std::size_t CHUNK = 64 * 1024;

[[noreturn]] void Md5Fail(const std::string& cause) {
    throw engine::IOError("GetMD5Hash() fail,error:" + cause);
}

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

DigestContext BeginMd5() {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        Md5Fail("the MD5 digest is not available");
    }
    return context;
}

void UpdateMd5(EVP_MD_CTX* context, const void* data, std::size_t size) {
    if (EVP_DigestUpdate(context, data, size) != 1) {
        Md5Fail("the MD5 digest failed");
    }
}

std::string FinishMd5(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context, digest, &size) != 1) {
        Md5Fail("the MD5 digest failed");
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        text.push_back(HEX[digest[i] >> 4]);
        text.push_back(HEX[digest[i] & 0x0f]);
    }
    return text;
}

[[noreturn]] void IoFail(const std::string& what, const std::string& path, int error) {
    throw engine::PosixError(what + " " + path, error);
}

[[noreturn]] void IoFail(const std::string& what, const std::string& path,
                         const std::error_code& error) {
    throw engine::IOError(what + " " + path + ": " + error.message());
}

void CopyFolderInto(const fs::path& source, const fs::path& dest) {
    std::error_code error;
    fs::directory_iterator it(source, error);
    if (error) {
        IoFail("cannot list", source.string(), error);
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            IoFail("cannot list", source.string(), error);
        }
        const fs::path from = it->path();
        const fs::path to = dest / from.filename();
        const fs::file_status linkStatus = it->symlink_status(error);
        if (error) {
            IoFail("cannot inspect", from.string(), error);
        }
        if (fs::is_directory(linkStatus)) {
            fs::create_directories(to, error);
            if (error) {
                IoFail("cannot create", to.string(), error);
            }
            CopyFolderInto(from, to);
            continue;
        }
        // Regular files, and links to regular files (copied as files).
        if (!fs::is_regular_file(it->status(error))) {
            continue;
        }
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        if (error) {
            IoFail("cannot copy " + from.string() + " to", to.string(), error);
        }
    }
}

}  // namespace

std::string UG_Tools::GetMD5Hash(const std::string& fileName) {
    DigestContext context = BeginMd5();
    try {
        engine::UniqueFd fd = engine::OpenRegularFile(fileName, O_RDONLY);
        std::vector<unsigned char> buffer(CHUNK);
        while (const std::size_t count =
                   engine::ReadSome(fd.Get(), buffer.data(), buffer.size(), fileName)) {
            UpdateMd5(context.get(), buffer.data(), count);
        }
    } catch (const engine::IOError& error) {
        Md5Fail(error.what());
    }
    return FinishMd5(context.get());
}

std::string UG_Tools::GetMD5Hash(const std::vector<std::uint8_t>& bytes) {
    DigestContext context = BeginMd5();
    UpdateMd5(context.get(), bytes.data(), bytes.size());
    return FinishMd5(context.get());
}

std::string UG_Tools::GetPlatformPath(UG_PlatformPathType type, const std::string& path) {
    return config::PlatformPath(type, path);
}

std::string UG_Tools::GetPlatformBuildPath(const std::string& separator, const std::string& name) {
    return UG_GameConfig::Instance().BuildBundlePath + "Android" + separator + name;
}

void UG_Tools::CopyByteToFile(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    engine::WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void UG_Tools::CopyFolder(const std::string& source, const std::string& dest) {
    std::error_code error;
    if (!fs::is_directory(dest, error)) {
        IoFail("cannot copy into", dest,
               std::make_error_code(std::errc::no_such_file_or_directory));
    }
    CopyFolderInto(fs::path(source), fs::path(dest));
}

void UG_Tools::DelectDir(const std::string& path) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(path, error))) {
        return;
    }
    fs::remove_all(path, error);
    if (error) {
        engine::Log::Error("cannot delete " + path + ": " + error.message());
    }
}

void UG_Tools::DeleteFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        IoFail("cannot delete", path, errno);
    }
}

std::vector<std::uint8_t> UG_Tools::ReadFile(const std::string& fileName) {
    engine::UniqueFd fd = engine::OpenRegularFile(fileName, O_RDONLY | O_CREAT);
    const std::uint64_t size = engine::RegularFileSize(fd.Get(), fileName);
    if (size >= READ_FILE_LIMIT) {
        throw engine::IOError("cannot read " + fileName + ": the file is 2 GiB or larger");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    try {
        while (filled < bytes.size()) {
            const std::size_t count =
                engine::ReadSome(fd.Get(), bytes.data() + filled, bytes.size() - filled, fileName);
            if (count == 0) {
                break;  // the file shrank meanwhile
            }
            filled += count;
        }
    } catch (const engine::IOError& error) {
        engine::Log::Warning(error.what());
    }
    bytes.resize(filled);
    return bytes;
}

std::vector<std::uint8_t> UG_Tools::Readbytes(const std::vector<std::uint8_t>& bytes,
                                              std::int32_t /*startPos*/, std::int32_t endPos) {
    if (endPos < 0 || static_cast<std::size_t>(endPos) > bytes.size()) {
        throw engine::ArgumentError("Readbytes: endPos " + std::to_string(endPos) +
                                    " is outside 0.." + std::to_string(bytes.size()));
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + endPos);
}

bool UG_Tools::EqualList(const std::optional<std::vector<std::string>>& a,
                         const std::optional<std::vector<std::string>>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    if (a->size() != b->size()) {
        return false;
    }
    const std::unordered_set<std::string_view> inB(b->begin(), b->end());
    for (const std::string& item : *a) {
        if (inB.find(item) == inB.end()) {
            return false;
        }
    }
    return true;
}

#include "package/InstallerWriter.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "config/UG_GameConfig.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"
#include "engine/core/UpkFormat.h"
#include "package/PkgInfoText.h"

namespace fs = std::filesystem;

namespace package {

namespace {

constexpr std::uint64_t MAX_LIST_BYTES = 16 * 1024 * 1024;

using FileList = std::vector<std::pair<std::string, std::int64_t>>;

// Every file of the tree the packer takes: relative path and size, in byte order.
FileList ListTree(const std::string& root) {
    FileList files;
    std::error_code error;
    fs::recursive_directory_iterator walk(root, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        std::error_code typeError;
        if (!walk->is_regular_file(typeError)) {
            continue;
        }
        const std::string relative = fs::relative(walk->path(), root).generic_string();
        if (relative.ends_with(".meta")) {
            continue;
        }
        const std::string problem = engine::CheckRelativePath(relative);
        if (!problem.empty()) {
            throw engine::FormatError("the resource file '" + relative +
                                      "' cannot be packed: " + problem);
        }
        const auto size = fs::file_size(walk->path(), typeError);
        if (typeError) {
            throw engine::IOError("cannot read '" + walk->path().string() +
                                  "': " + typeError.message());
        }
        files.emplace_back(relative, static_cast<std::int64_t>(size));
    }
    if (error) {
        throw engine::IOError("cannot list the resource folder '" + root + "': " + error.message());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The script bundles files.txt lists, checked against the tree as the Lua host reads them.
std::vector<std::string> CheckBundleList(const std::string& root, const std::string& text) {
    if (!text.empty() && text.back() != '\n') {
        throw engine::FormatError(
            "files.txt: its last line has no line feed, and the shell reads only lines that "
            "end in one");
    }
    std::vector<std::string> bundles;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::string name = line.substr(0, line.find('|'));
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.substr(dot) != ".lab") {
            continue;
        }
        const std::string problem = engine::CheckRelativePath(name);
        if (!problem.empty()) {
            throw engine::FormatError("files.txt: the bundle name \"" + name +
                                      "\" is refused by the shell: " + problem);
        }
        const std::string stored = engine::AsciiLower(name);
        std::error_code error;
        if (!fs::is_regular_file(fs::path(root) / stored, error)) {
            throw engine::FormatError("files.txt lists " + name +
                                      ", but the resource tree has no " + stored +
                                      " (the shell reads the lower-case name)");
        }
        bundles.push_back(name);
    }
    return bundles;
}

// A folder created next to `target` that is removed with everything in it at the end.
class StagingFolder {
public:
    explicit StagingFolder(const std::string& parent) {
        std::string pattern = parent + "/.StreamingAssets.tmp-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw engine::IOError("cannot create a staging folder in '" + parent + "'");
        }
        m_path = pattern;
    }
    ~StagingFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

std::vector<std::vector<std::string>> SplitIntoPackages(const FileList& files, int count) {
    if (count < 1) {
        throw engine::ArgumentError("the number of packages must be 1 or more, not " +
                                    std::to_string(count));
    }
    if (static_cast<std::size_t>(count) > files.size()) {
        throw engine::ArgumentError("cannot make " + std::to_string(count) + " packages of " +
                                    std::to_string(files.size()) +
                                    " files: every package needs a file");
    }
    // Each file weighs its size plus one, so that empty files spread too.
    std::int64_t total = 0;
    for (const auto& file : files) {
        total += file.second + 1;
    }
    std::vector<std::vector<std::string>> runs(static_cast<std::size_t>(count));
    std::int64_t done = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::size_t left = files.size() - i;
        const std::size_t runsAfter = runs.size() - run - 1;
        // Move on when this run has its share, or when the runs after it need every file
        // that is left.
        if (!runs[run].empty() &&
            (left == runsAfter ||
             (runsAfter > 0 && done * count >= total * static_cast<std::int64_t>(run + 1)))) {
            ++run;
        }
        runs[run].push_back(files[i].first);
        done += files[i].second + 1;
    }
    return runs;
}

InstallerSummary WriteInstaller(const InstallerOptions& options) {
    std::error_code error;
    if (!fs::is_directory(options.resources, error)) {
        throw engine::ArgumentError("the resource folder '" + options.resources +
                                    "' does not exist or is not a directory");
    }
    if (fs::exists(options.appDir, error) && !fs::is_directory(options.appDir, error)) {
        throw engine::ArgumentError("the app directory '" + options.appDir +
                                    "' is not a directory");
    }
    const std::string root =
        options.resources.ends_with('/') ? options.resources : options.resources + "/";
    const FileList files = ListTree(root);
    if (files.empty()) {
        throw engine::ArgumentError("the resource folder '" + options.resources +
                                    "' holds no file to ship");
    }
    const std::vector<std::vector<std::string>> runs = SplitIntoPackages(files, options.packages);

    InstallerSummary summary;
    const std::string listPath = root + "files.txt";
    if (fs::is_regular_file(listPath, error)) {
        summary.hasBundleList = true;
        summary.scriptBundles =
            CheckBundleList(root, engine::ReadWholeFile(listPath, MAX_LIST_BYTES));
    }

    // The package version, and the configuration that carries it.
    const config_tools::GameConfigSummary named = config_tools::CheckGameConfig(
        config_tools::BuildGameConfig(options.configBase, options.configBaseName,
                                      options.assignments),
        options.configBaseName);
    std::int32_t version = named.pkgVersion != 0 ? named.pkgVersion : 1;
    if (options.version) {
        if (named.pkgVersion != 0 && named.pkgVersion != *options.version) {
            throw engine::ArgumentError(
                "the configuration sets PkgVersion " + std::to_string(named.pkgVersion) +
                " but the package version is " + std::to_string(*options.version) +
                "; they must agree (leave PkgVersion at 0 to take the package version)");
        }
        version = *options.version;
    }
    if (version < 1) {
        throw engine::ArgumentError(
            "the package version must be 1 or more, not " + std::to_string(version) +
            ": a device that has the resource directory skips the shipped packages while "
            "FIRSTSTART (0 when never set) is at least the version");
    }
    std::vector<config_tools::ConfigAssignment> assignments = options.assignments;
    assignments.push_back({UG_GameConfig::Instance().GameData, UG_GameConfig::Instance().PkgVersion,
                           std::to_string(version)});
    const std::string configText =
        config_tools::BuildGameConfig(options.configBase, options.configBaseName, assignments);
    summary.config = config_tools::CheckGameConfig(configText, options.configBaseName);
    summary.version = version;

    fs::create_directories(options.appDir, error);
    if (error) {
        throw engine::IOError("cannot create the app directory '" + options.appDir +
                              "': " + error.message());
    }
    const std::string target = (fs::path(options.appDir) / "StreamingAssets").string();
    StagingFolder staging(options.appDir);

    const UG_GameConfig& n = UG_GameConfig::Instance();
    PkgInfoText info;
    info.version = version;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string name = n.Bundle + std::to_string(i) + n.PkgSuffix;
        std::vector<std::string> fullNames;
        for (const std::string& relative : runs[i]) {
            fullNames.push_back(root + relative);
        }
        const std::string path = staging.Path() + "/" + name;
        MakePackage(root, fullNames, path, options.sevenZip);
        const auto size = static_cast<std::int64_t>(fs::file_size(path, error));
        if (error) {
            throw engine::IOError("cannot read '" + path + "': " + error.message());
        }
        if (size > engine::UPK_MAX_SIZE) {
            throw engine::ArgumentError(name +
                                        " would be 2 GiB or larger; pkgInfo.txt sizes are "
                                        "32-bit: use more packages");
        }
        info.packages.push_back({name, size});
        summary.packages.push_back({name, size, static_cast<int>(runs[i].size())});
    }
    info.count = static_cast<std::int32_t>(info.packages.size());
    engine::WriteFileAtomically(staging.Path() + "/" + n.PkgInfoName, info.Format());
    engine::WriteFileAtomically(staging.Path() + "/" + n.ConfigName, configText);

    // Into place: the old packages go first, so that none of a larger old set survives.
    fs::create_directories(target, error);
    if (error || !fs::is_directory(target, error)) {
        throw engine::IOError("cannot create '" + target + "'");
    }
    const std::regex packageName(n.Bundle + "[0-9]+\\" + n.PkgSuffix);
    for (const fs::directory_entry& entry : fs::directory_iterator(target, error)) {
        if (std::regex_match(entry.path().filename().string(), packageName)) {
            fs::remove(entry.path(), error);
            if (error) {
                throw engine::IOError("cannot remove '" + entry.path().string() +
                                      "': " + error.message());
            }
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(staging.Path(), error)) {
        const fs::path to = fs::path(target) / entry.path().filename();
        fs::rename(entry.path(), to, error);
        if (error) {
            throw engine::IOError("cannot move '" + entry.path().string() + "' to '" + to.string() +
                                  "': " + error.message());
        }
    }
    summary.streamingAssets = target;
    return summary;
}

}  // namespace package

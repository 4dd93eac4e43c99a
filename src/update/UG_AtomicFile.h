// UG_AtomicFile: replaces a file so that readers (and the next start after a crash) see
// either the old bytes or the new ones, never a torn mix.
//
// The configuration store's Save, the update-list writers and UG_Tools::CopyByteToFile
// write through it. The new bytes go to a temporary file in the target's directory,
// which is flushed to disk (fsync), renamed over the target and followed by an fsync of
// the directory. A target that already exists keeps its permission bits; a new one gets
// the process's default mode. A symbolic link at the target is replaced by the file.
//
// Any thread; concurrent writers of the same target each leave a complete file (the
// last rename wins).
#pragma once

#include <string>
#include <string_view>

class UG_AtomicFile {
public:
    UG_AtomicFile() = delete;

    // Replaces the file at `path` with `bytes`. The directory must exist. On failure the
    // file at `path` is left exactly as it was, the temporary file is removed, and
    // engine::IOError is raised naming the path and the system's reason.
    static void Write(const std::string& path, std::string_view bytes);
};

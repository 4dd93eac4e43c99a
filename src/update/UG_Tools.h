// UG_Tools: the file tools of the update flow and the boot code.
//
// A class of static operations: MD5 of files and bytes (installer checks, downloaded
// files), the update list UpdateFile.xml and the resource-to-bundle map
// FileToBundleName.xml, the platform-directory resolver, and file and directory helpers
// (copy, delete, read). The update manager, the installer download, the boot controller,
// the extraction pipeline, the configuration store and the script loader call them on
// the frame thread; none keeps state, so other threads may call them too as long as
// they do not work on the same files at once.
//
// Files written here (UpdateFile.xml, FileToBundleName.xml, CopyByteToFile) replace
// their target atomically (engine::WriteFileAtomically): after a crash the old or the new content
// is there, never a part of it. Errors are engine errors (src/engine/core/Errors.h): IOError for
// the file system, FormatError for unreadable input, ArgumentError for bad arguments.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/UG_PlatformPathType.h"
#include "update/UG_FileData.h"

class UG_Tools {
public:
    UG_Tools() = delete;

    // MD5 of the file's bytes as 32 lower-case hexadecimal digits. Any failure, a path
    // that names no regular file included, raises IOError "GetMD5Hash() fail,error:" + the
    // cause.
    static std::string GetMD5Hash(const std::string& fileName);
    // The same for bytes in memory.
    static std::string GetMD5Hash(const std::vector<std::uint8_t>& bytes);

    // Writes `list` as UpdateFile.xml at `path`: one File element per entry, in list
    // order, under the document's UpdateFile element. Other content of an existing file is
    // kept when the file reads as a well-formed document at most 64 levels deep; any other
    // old file is replaced by a new document (logged). Nothing happens for an empty list.
    // An entry without a record or with an empty hash raises ArgumentError before anything
    // is written.
    static void SaveUpdateData(const UG_FileDataMap& list, const std::string& path);
    // Reads UpdateFile.xml at `path` into `list`, replacing its entries (records taken
    // from UG_ComponentPool). A missing file leaves `list` empty. A file that is not
    // well-formed (docs/update_file_xml.md says what that takes: one root element, no text
    // outside it, no reference but the predefined entities and character references,
    // never to NUL), whose entries name unsafe paths or give a negative Size, raises
    // FormatError and leaves `list` as it was.
    static void ReadUpdateData(const std::string& path, UG_FileDataMap& list);
    // The same for the bytes of such a file (a server's list); answers a new list.
    static UG_FileDataMap ReadUpdateData(const std::vector<std::uint8_t>& bytes);

    // Build tool: writes `map` (resource path -> bundle name) to
    // BuildBundlePath + "Android/FileToBundleName.xml", creating the directory; an old
    // file is kept or replaced as SaveUpdateData does it. Nothing happens for an empty map.
    static void SaveFileToBundleName(const std::map<std::string, std::string>& map);
    // Replaces `map` with the content of PersistentBundlePath + "/FileToBundleName.xml";
    // empty when that file does not exist. A path listed twice keeps its first bundle. A
    // file that is not well-formed (as for ReadUpdateData) raises FormatError and leaves
    // `map` as it was.
    static void ReadFileToBundleName(std::map<std::string, std::string>& map);

    // "{0}/{1}" with the platform directory of `type` and `path`; the empty text for
    // PPT_None and values outside 1 to 5. With an empty `path` the result ends in "/".
    static std::string GetPlatformPath(UG_PlatformPathType type, const std::string& path);
    // Build tool: BuildBundlePath + "Android" + separator + name.
    static std::string GetPlatformBuildPath(const std::string& separator, const std::string& name);

    // Replaces the file at `path` with `bytes`. The directory must exist (IOError
    // otherwise).
    static void CopyByteToFile(const std::vector<std::uint8_t>& bytes, const std::string& path);
    // Copies every entry of `source` into `dest`, overwriting files and creating and
    // filling subdirectories; `dest` must exist. Symbolic links to directories are not
    // followed. IOError on failure.
    static void CopyFolder(const std::string& source, const std::string& dest);
    // Deletes the directory with everything in it when it exists. A failure is logged
    // with its message and not raised.
    static void DelectDir(const std::string& path);
    // Deletes the file when it exists (a directory of that name is left alone).
    static void DeleteFile(const std::string& path);
    // The whole file; a missing file is created empty first. A file of 2 GiB or more, and
    // a path that names no regular file (a FIFO, a device: refused without waiting for
    // it), raise IOError. When reading fails part way, answers the bytes read so far.
    static std::vector<std::uint8_t> ReadFile(const std::string& fileName);
    // A new array with the first `endPos` bytes of `bytes`; `startPos` is not used.
    // ArgumentError when `endPos` is negative or beyond the end.
    static std::vector<std::uint8_t> Readbytes(const std::vector<std::uint8_t>& bytes,
                                               std::int32_t startPos, std::int32_t endPos);

    // True when both are absent; false when only one is or the counts differ; otherwise
    // true exactly when every element of `a` is contained in `b` (order and repeats are
    // not compared).
    static bool EqualList(const std::optional<std::vector<std::string>>& a,
                          const std::optional<std::vector<std::string>>& b);
    template <typename T>
    static bool EqualList(const std::vector<T>* a, const std::vector<T>* b);
};

template <typename T>
bool UG_Tools::EqualList(const std::vector<T>* a, const std::vector<T>* b) {
    if (a == nullptr || b == nullptr) {
        return a == nullptr && b == nullptr;
    }
    if (a->size() != b->size()) {
        return false;
    }
    for (const T& item : *a) {
        bool found = false;
        for (const T& other : *b) {
            if (item == other) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

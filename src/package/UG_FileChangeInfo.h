// UG_FileChangeInfo: the arguments of one UPK pack or unpack job.
//
// For packing, `inpath` is the folder to pack, `fileList` the files to pack instead of
// the whole folder (empty: the whole folder) and `outpath` the archive to write. For
// unpacking, `inpath` is the archive and `outpath` the prefix that entry paths are
// appended to (normally a directory ending in "/"). A plain record; callers fill it on
// any thread and hand it to UG_UPKFolder::PackFolder / UnPackFolder.
#pragma once

#include <string>
#include <vector>

#include "package/UG_ProgressDelegate.h"

namespace Compress::Info {

class UG_FileChangeInfo {
public:
    std::string inpath;
    std::vector<std::string> fileList;
    std::string outpath;
    UG_ProgressDelegate progressDelegate;
};

}  // namespace Compress::Info

#include "package/PackageLimits.h"

#include <string>

#include "engine/core/Errors.h"
#include "engine/core/Mutex.h"

namespace package {

namespace {

engine::Mutex s_mutex;
PackageLimits s_current GUARDED_BY(s_mutex);

}  // namespace

PackageLimits PackageLimits::Current() {
    engine::MutexLock lock(s_mutex);
    return s_current;
}

void PackageLimits::SetCurrent(const PackageLimits& limits) {
    if (limits.maxEntries < 1 || limits.maxExtractedBytes < 1) {
        throw engine::ArgumentError("package limits must be at least 1, not " +
                                    std::to_string(limits.maxEntries) + " entries and " +
                                    std::to_string(limits.maxExtractedBytes) + " bytes");
    }
    engine::MutexLock lock(s_mutex);
    s_current = limits;
}

}  // namespace package

// UG_ProgressDelegate: the progress callback of a UPK pack or unpack job.
//
// Called as (fileSize, processSize): the total data size of the archive and the number
// of data bytes handled so far. The job calls it on the thread that runs the job, which
// for the asynchronous forms and for the extraction pipeline is a worker thread, so a
// receiver that hands values to the frame thread must do so safely. An empty delegate
// means no callback.
#pragma once

#include <cstdint>

#include "engine/core/Delegate.h"

namespace Compress::Info {

using UG_ProgressDelegate = engine::Delegate<void(std::int64_t fileSize, std::int64_t processSize)>;

}  // namespace Compress::Info

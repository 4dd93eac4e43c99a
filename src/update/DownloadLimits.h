// DownloadLimits: where the download manager reads its two limits from.
//
// UG_DownLoadManager asks for the game configuration's `MaxDownloadCount` and
// `BackGroundDownloadCount` whenever its rules say so (construction, every request,
// background mode). The configuration lives in a library above this one's dependencies, so
// the host (or the configuration at its start-up) installs the source once:
//
//     update::DownloadLimits::SetSource([] { return UG_Config::MaxDownloadCount(); },
//                               [] { return UG_Config::BackGroundDownloadCount(); });
//
// Until a source is set both values are 0, which the manager reads as "use its default of
// 5" (and as 0 places in background mode). Tests install fixed values. Frame thread only.
#pragma once

#include <functional>
#include <utility>

namespace update {

class DownloadLimits {
public:
    using Source = std::function<int()>;

    // Installs the readers of the two values; an empty reader answers 0.
    static void SetSource(Source maxDownloadCount, Source backGroundDownloadCount) {
        MaxSource() = std::move(maxDownloadCount);
        BackGroundSource() = std::move(backGroundDownloadCount);
    }
    static void ResetSource() { SetSource({}, {}); }

    static int MaxDownloadCount() { return MaxSource() ? MaxSource()() : 0; }
    static int BackGroundDownloadCount() { return BackGroundSource() ? BackGroundSource()() : 0; }

private:
    static Source& MaxSource() {
        static Source source;
        return source;
    }
    static Source& BackGroundSource() {
        static Source source;
        return source;
    }
};

}  // namespace update

// AppOneKeySupport: the build profile, a set of static switches and names fixed for one
// build. The headless host may change them from its command line before the boot starts
// (then it calls AppConst::CopyFromProfile). Scripts read and write all fields except
// AppName. Frame thread.
#pragma once

#include <string>

class AppOneKeySupport {
public:
    static inline bool DebugMode = false;
    static inline bool LuaBundleMode = true;
    static inline bool EncryptAssetBundle = false;
    static inline bool LuaEncryAssetBundle = true;
    static inline bool EditorUseAndroidAssetBundle = true;
    static inline bool IsPopupEmbedLoggerEB = false;
    static inline const std::string AppName = "Marivolt";
    static inline bool BuglyKernoInit = true;
    // The crash-report service's application id: a build setting, empty by default.
    static inline std::string BuglyAppId;
    static inline int AppPackType = 1;
    static inline bool BundleUpdate = true;
    static inline std::string productName = "Reefstorm";
    static inline std::string CurServerType = "Waiwang";
};

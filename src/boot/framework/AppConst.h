// AppConst: the framework's constants and the values copied from the build profile.
//
// The profile values are copied when the program starts; a host that changes the
// profile afterwards (command-line switches) calls CopyFromProfile. Scripts read every
// member and write the non-constant ones. Frame thread.
#pragma once

#include <string>

#include "boot/AppOneKeySupport.h"

class AppConst {
public:
    // Copied from AppOneKeySupport.
    static inline bool DebugMode = AppOneKeySupport::DebugMode;
    static inline bool BundleUpdate = AppOneKeySupport::BundleUpdate;
    static inline bool LuaBundleMode = AppOneKeySupport::LuaBundleMode;
    static inline std::string ProductName = AppOneKeySupport::productName;
    static inline bool LuaEncryptAssetBundle = AppOneKeySupport::LuaEncryAssetBundle;
    static inline bool EncryptAssetBundle = AppOneKeySupport::EncryptAssetBundle;
    static inline bool EditorUseAndroidAssetBundle = AppOneKeySupport::EditorUseAndroidAssetBundle;

    static inline bool IsRunCDN = true;
    static inline std::string UserId;
    static inline int SocketPort = 0;
    static inline std::string SocketAddress;

    static constexpr bool ExampleMode = false;
    static constexpr bool UpdateMode = false;
    static constexpr bool LuaByteMode = false;
    static constexpr int TimerInterval = 1;
    static constexpr int GameFrameRate = 30;
    static inline const std::string AppName = "Brannic";
    static inline const std::string LuaTempDir = "Lua/";
    static inline const std::string AppPrefix = "Brannic_";
    static inline const std::string ExtName = ".vexel3d";
    static inline const std::string AssetDir = "StreamingAssets";
    // The local development server; a setting (the host may change it).
    static inline std::string WebUrl = "http://127.0.0.1:8080/";

    // The application data directory + "/Brannic".
    static std::string FrameworkRoot();

    // Copies the profile values again (after the host changed the profile).
    static void CopyFromProfile();
};

#include "boot/framework/AppConst.h"

#include "engine/core/Application.h"

std::string AppConst::FrameworkRoot() {
    return engine::Application::DataPath() + "/Brannic";
}

void AppConst::CopyFromProfile() {
    DebugMode = AppOneKeySupport::DebugMode;
    BundleUpdate = AppOneKeySupport::BundleUpdate;
    LuaBundleMode = AppOneKeySupport::LuaBundleMode;
    ProductName = AppOneKeySupport::productName;
    LuaEncryptAssetBundle = AppOneKeySupport::LuaEncryAssetBundle;
    EncryptAssetBundle = AppOneKeySupport::EncryptAssetBundle;
    EditorUseAndroidAssetBundle = AppOneKeySupport::EditorUseAndroidAssetBundle;
}

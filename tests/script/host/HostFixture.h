// A small app and persistent directory for the Lua host tests: built-in resources with
// embedded scripts, a bundle list and encrypted script bundles, written to a temporary
// directory and removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot/framework/AppConst.h"
#include "boot/framework/AppFacade.h"
#include "diag/Logger.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Resources.h"
#include "net/AES.h"
#include "script/LuaManager.h"
#include "script/Sharper.h"
#include "script/Util.h"
#include "script/lua/ScriptBinding.h"

namespace host_test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        AppFacade::Reset();
        Sharper::Reset();
        Sharper::SetTheKey(Sharper::DEFAULT_KEY);
        VexelCore::Logger::ResetForTesting();
        root = fs::temp_directory_path() /
               ("brannic-host-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "app" / "Resources");
        fs::create_directories(root / "persistent" / "brannic");
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        engine::Application::SetDataPath((root / "app").string());
        engine::Application::SetPersistentDataPath((root / "persistent").string());
        engine::Resources::SetRootPath((root / "app" / "Resources").string());
        AppConst::DebugMode = false;
        AppConst::LuaBundleMode = true;
        AppConst::LuaEncryptAssetBundle = true;
        LuaManager::ClearBindingRegistrars();
        LuaManager::AddBindingRegistrar(&RegisterScriptBinding);
    }

    void TearDown() override {
        AppFacade::Instance().RemoveManager("LuaManager");
        engine::Engine::Reset();
        AppFacade::Reset();
        Sharper::Reset();
        LuaManager::ClearBindingRegistrars();
        engine::Resources::Reset();
        fs::remove_all(root);
    }

    // Embedded scripts: "<name>.lua.bytes" files listed in the index.
    void Embed(const std::vector<std::pair<std::string, std::string>>& scripts) {
        std::string index;
        for (const auto& [name, source] : scripts) {
            WriteFile(root / "app/Resources/Lua_LFV2" / (name + ".lua.bytes"), source);
            index += name + ".lua.bytes\n";
        }
        WriteFile(root / "app/Resources/Lua_LFV2/embed_files.txt", index);
        engine::Resources::Refresh();
    }

    // A script bundle at Util.DataPath + name, encrypted with `key`, holding the assets.
    void Bundle(const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& assets,
                const std::string& key = Sharper::DEFAULT_KEY) {
        engine::AssetBundle::EntryList entries;
        for (const auto& [path, text] : assets) {
            entries.emplace_back(path, Bytes(text));
        }
        std::vector<std::uint8_t> plain = engine::AssetBundle::Build(name, entries);
        std::vector<std::uint8_t> encrypted = VexelCore::AES::Encrypt(plain, key);
        WriteFile(root / "persistent/brannic" / name,
                  std::string(encrypted.begin(), encrypted.end()));
    }

    void BundleList(const std::string& text) {
        WriteFile(root / "persistent/brannic/files.txt", text);
    }

    std::shared_ptr<LuaManager> MakeManager() {
        return AppFacade::Instance().AddManager<LuaManager>("LuaManager");
    }

    lua::Any Global(LuaManager& m, const std::string& name) {
        lua_getglobal(m.lua->L(), name.c_str());
        lua::Any v = lua::Any::FromStack(m.lua->L(), -1);
        lua_pop(m.lua->L(), 1);
        return v;
    }

    fs::path root;
};

}  // namespace host_test

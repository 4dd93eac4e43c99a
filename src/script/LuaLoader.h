// LuaLoader: the shell's script source. Constructed by the Lua manager, it becomes the
// process-wide file source of the Lua binding and answers the bytes of every script Lua
// loads: in bundle mode from the embedded scripts first, then from the registered script
// bundles; otherwise (development) from embedded scripts and then plain files on the
// search paths. Script bundles are asset bundles registered under a lower-case key,
// either as read ("AddBundle") or decrypted with the content key first
// ("AddBundleWithDecrypt").
//
// Frame thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/bundle/AssetBundle.h"
#include "lua/LuaFileSource.h"

class LuaLoader : public lua::LuaFileSource {
public:
    LuaLoader();
    ~LuaLoader() override;

    // Bundle mode: scripts from embedded resources and script bundles.
    bool beZip = true;
    // The embedded-script index: "<script>.lua.bytes" -> "embed".
    std::map<std::string, std::string> embedPaths;
    // The script bundles searched, by key.
    std::map<std::string, std::shared_ptr<engine::AssetBundle>> zipMap;

    // Registers the bundle file Util.DataPath + lower(bundleName) under the key
    // lower(bundleName) without "lua/" and ".vexel3d". A missing file is skipped; a
    // file that is not a bundle only removes the old registration.
    void AddBundle(const std::string& bundleName);
    // The same for a file encrypted with the content key; a decryption failure is
    // raised to the caller and keeps the old registration.
    void AddBundleWithDecrypt(const std::string& bundleName);

    std::optional<std::string> ReadFile(const std::string& fileName) override;
    std::optional<std::string> FindFile(const std::string& fileName) override;
    std::optional<std::string> TryReadEmbedLFV2_Lua(const std::string& fileName);
    std::optional<std::string> ReadZipFile(const std::string& fileName);

    std::string ToString() const;

private:
    void Register(const std::string& bundleName, std::vector<std::uint8_t> bytes);
    void Unregister(const std::string& key);
};

// AssetBundleRequest: an asynchronous asset load started by `AssetBundle::LoadAssetAsync`.
//
// The asset is loaded on a later frame (in the bundle library's frame hook); until then
// `IsDone()` is false and `GetAsset()` null. Afterwards `GetAsset()` is the asset, or null
// when the bundle has no such asset, was unloaded meanwhile, or the asset could not be
// read (logged). Routines may yield it.
//
// Frame thread only.
#pragma once

#include <memory>

#include "engine/core/Asset.h"
#include "engine/core/Routine.h"

namespace engine {

class AssetBundle;

class AssetBundleRequest : public AsyncOperation {
public:
    bool IsDone() const override { return m_done; }
    const std::shared_ptr<Asset>& GetAsset() const { return m_asset; }
    template <typename T>
    std::shared_ptr<T> GetAsset() const {
        return std::dynamic_pointer_cast<T>(m_asset);
    }

private:
    friend class AssetBundle;
    void Complete(std::shared_ptr<Asset> asset) {
        m_asset = std::move(asset);
        m_done = true;
    }
    bool m_done = false;
    std::shared_ptr<Asset> m_asset;
};

}  // namespace engine

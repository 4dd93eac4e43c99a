// AssetBundleCreateRequest: an asynchronous bundle load started by
// `AssetBundle::LoadFromFileAsync` or `LoadFromMemoryAsync`.
//
// The load happens on a later frame (in the bundle library's frame hook, before any
// behaviour's Update); until then `IsDone()` is false and `GetAssetBundle()` null.
// Afterwards `GetAssetBundle()` is the bundle, or null when the data was not a bundle or
// a bundle of that name was already loaded (both logged). Routines may yield it.
//
// Frame thread only.
#pragma once

#include <memory>

#include "engine/core/Routine.h"

namespace engine {

class AssetBundle;

class AssetBundleCreateRequest : public AsyncOperation {
public:
    bool IsDone() const override { return m_done; }
    const std::shared_ptr<AssetBundle>& GetAssetBundle() const { return m_bundle; }

private:
    friend class AssetBundle;
    void Complete(std::shared_ptr<AssetBundle> bundle) {
        m_bundle = std::move(bundle);
        m_done = true;
    }
    bool m_done = false;
    std::shared_ptr<AssetBundle> m_bundle;
};

}  // namespace engine

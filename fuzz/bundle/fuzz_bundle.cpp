// Feeds arbitrary bytes to AssetBundle::LoadFromMemory and, when they load, reads every
// entry as each kind of asset (instantiating the templates). Read errors (FormatError) are
// expected; crashes, leaks and reads outside the data are not.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/core/Engine.h"
#include "engine/core/Errors.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Log.h"

namespace {

class NullSink : public engine::ILogSink {
public:
    void Write(engine::LogLevel, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::AddSink(std::make_shared<NullSink>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bundle = engine::AssetBundle::LoadFromMemory(std::vector<std::uint8_t>(data, data + size));
    if (!bundle) {
        return 0;
    }
    for (const auto& name : bundle->GetAllAssetNames()) {
        (void)bundle->Contains(name);
        for (auto kind :
             {engine::AssetKind::Text, engine::AssetKind::Template, engine::AssetKind::Manifest,
              engine::AssetKind::Sprite, engine::AssetKind::AudioClip}) {
            try {
                auto asset = bundle->LoadAsset(name, kind);
                if (auto tpl = std::dynamic_pointer_cast<engine::GameObjectTemplate>(asset)) {
                    (void)engine::Instantiate(tpl);
                }
            } catch (const engine::FormatError&) {
            }
        }
    }
    bundle->Unload(true);
    engine::Engine::Reset();
    return 0;
}

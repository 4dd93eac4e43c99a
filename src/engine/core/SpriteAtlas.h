// SpriteAtlas and SpriteAtlasManager: sprites grouped under a tag, and the engine's request
// for the atlas of a tag that it does not hold yet.
//
// An atlas is a shared asset: its tag (also its name) and its sprites, found by name
// (exactly, as the sprites are named). The engine holds no atlases of its own; when a
// sprite is bound to a tag whose atlas is missing, `SpriteAtlasManager::RequestAtlas` asks
// the listeners (the shell's AtlasLoader) for it, each with the tag and a callback that
// takes the atlas (or null). Listeners are added and removed by id; the last one added is
// asked first, and only one listener answers a request.
//
// Frame thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/core/Sprite.h"

namespace engine {

class SpriteAtlas : public Asset {
public:
    SpriteAtlas(std::string tag, std::vector<std::shared_ptr<Sprite>> sprites);
    static std::shared_ptr<SpriteAtlas> Create(std::string tag,
                                               std::vector<std::shared_ptr<Sprite>> sprites);

    const std::string& Tag() const { return Name(); }
    int SpriteCount() const { return static_cast<int>(m_sprites.size()); }
    // The sprite named `name`, or null.
    std::shared_ptr<Sprite> GetSprite(std::string_view name) const;
    const std::vector<std::shared_ptr<Sprite>>& GetSprites() const { return m_sprites; }

protected:
    void ReleaseData() override { m_sprites.clear(); }

private:
    std::vector<std::shared_ptr<Sprite>> m_sprites;
};

class SpriteAtlasManager {
public:
    SpriteAtlasManager() = delete;

    using Callback = std::function<void(std::shared_ptr<SpriteAtlas>)>;
    using Listener = std::function<void(const std::string& tag, const Callback& callback)>;

    // Answers an id for RemoveAtlasRequested.
    static int AddAtlasRequested(Listener listener);
    static void RemoveAtlasRequested(int id);
    static int ListenerCount();

    // Asks the latest listener for the atlas of `tag`; answers false (and calls nothing)
    // when there is no listener. A listener's error is logged (engine::GuardedCall).
    static bool RequestAtlas(const std::string& tag, const Callback& callback);
};

}  // namespace engine

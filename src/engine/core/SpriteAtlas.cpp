#include "engine/core/SpriteAtlas.h"

#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/GuardedCall.h"

namespace engine {

namespace {

struct Listeners {
    std::vector<std::pair<int, SpriteAtlasManager::Listener>> list;
    int next = 1;
};

Listeners& L() {
    static Listeners listeners;
    static const bool hooked = [] {
        Engine::AddResetHook([] { listeners.list.clear(); });
        return true;
    }();
    (void)hooked;
    return listeners;
}

}  // namespace

SpriteAtlas::SpriteAtlas(std::string tag, std::vector<std::shared_ptr<Sprite>> sprites)
    : Asset(std::move(tag)), m_sprites(std::move(sprites)) {
    std::erase(m_sprites, nullptr);
}

std::shared_ptr<SpriteAtlas> SpriteAtlas::Create(std::string tag,
                                                 std::vector<std::shared_ptr<Sprite>> sprites) {
    return std::make_shared<SpriteAtlas>(std::move(tag), std::move(sprites));
}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(std::string_view name) const {
    for (const auto& sprite : m_sprites) {
        if (sprite->Name() == name) {
            return sprite;
        }
    }
    return nullptr;
}

int SpriteAtlasManager::AddAtlasRequested(Listener listener) {
    Listeners& l = L();
    const int id = l.next++;
    l.list.emplace_back(id, std::move(listener));
    return id;
}

void SpriteAtlasManager::RemoveAtlasRequested(int id) {
    std::erase_if(L().list, [id](const auto& entry) { return entry.first == id; });
}

int SpriteAtlasManager::ListenerCount() {
    return static_cast<int>(L().list.size());
}

bool SpriteAtlasManager::RequestAtlas(const std::string& tag, const Callback& callback) {
    Listeners& l = L();
    if (l.list.empty()) {
        return false;
    }
    const Listener listener = l.list.back().second;  // a copy: it may remove itself
    GuardedCall([&] { return "sprite-atlas request listener for '" + tag + "'"; },
                [&] { listener(tag, callback); });
    return true;
}

}  // namespace engine

// SM_UVScroller: scrolls the main texture ("_MainTex") of one material of its object's
// renderer, `speedX` and `speedY` texture widths per second (scaled time). The material
// is the renderer's own copy of the one in slot `targetMaterialSlot`, so other objects
// sharing the material keep still. The accumulated offsets stay in [0, 1): a texture
// repeats every whole offset, and small offsets keep their precision however long the
// scroll runs. A slot the renderer does not have is reported once and nothing scrolls.
// Frame thread only.
#pragma once

#include <memory>

#include "engine/core/Behaviour.h"

namespace engine {
class Renderer;
}

class SM_UVScroller : public engine::Behaviour {
public:
    int targetMaterialSlot = 0;
    float speedX = 0.5f;
    float speedY = 0.5f;
    float timeWentX = 0.0f;
    float timeWentY = 0.0f;
    std::shared_ptr<engine::Renderer> renderer;

    // For object templates.
    void SetTargetMaterialSlot(int slot) { targetMaterialSlot = slot; }
    void SetSpeedX(float speed) { speedX = speed; }
    void SetSpeedY(float speed) { speedY = speed; }

protected:
    void Start() override;
    void Update() override;

private:
    bool m_reportedSlot = false;
};

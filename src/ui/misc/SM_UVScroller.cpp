#include "ui/misc/SM_UVScroller.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Material.h"
#include "engine/core/Time.h"
#include "engine/render/Renderer.h"

namespace {
// `v` brought into [0, 1).
float Wrap01(float v) {
    const float w = v - std::floor(v);
    return w >= 1.0f ? 0.0f : w;
}
}  // namespace

void SM_UVScroller::Start() {
    renderer = GetComponent<engine::Renderer>();
}

void SM_UVScroller::Update() {
    const float dt = engine::Time::DeltaTime();
    timeWentY = Wrap01(timeWentY + dt * speedY);
    timeWentX = Wrap01(timeWentX + dt * speedX);
    if (!engine::Object::IsValid(renderer)) {
        return;
    }
    if (targetMaterialSlot < 0 || targetMaterialSlot >= renderer->MaterialCount()) {
        if (!m_reportedSlot) {
            m_reportedSlot = true;
            engine::Log::WarningFormat(
                "SM_UVScroller on {0}: the renderer has no material slot {1}", Name(),
                targetMaterialSlot);
        }
        return;
    }
    const auto& material = renderer->Materials()[static_cast<std::size_t>(targetMaterialSlot)];
    if (material) {
        material->SetTextureOffset("_MainTex", {timeWentX, timeWentY});
    }
}

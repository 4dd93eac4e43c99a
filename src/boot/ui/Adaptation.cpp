#include "boot/ui/Adaptation.h"

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/ui/Canvas.h"

std::optional<float> Adaptation::MatchForScreen(int screenWidth, int screenHeight, int designWidth,
                                                int designHeight) {
    if (screenHeight <= 0 || designHeight <= 0) {
        return std::nullopt;
    }
    const double screenAspect = static_cast<double>(screenWidth) / screenHeight;
    const double designAspect = static_cast<double>(designWidth) / designHeight;
    return screenAspect > designAspect ? 1.0f : 0.0f;
}

void Adaptation::Start() {
    engine::Transform* parent = GetTransform()->GetParent();
    if (parent == nullptr) {
        engine::Log::ErrorFormat("{0}没有parent", GetGameObject()->Name());
        return;
    }
    if (type != AdaptationType::Reefstorm) {
        return;
    }
    auto scaler = parent->GetComponent<engine::CanvasScaler>();
    if (!scaler) {
        return;
    }
    const auto match =
        MatchForScreen(engine::Screen::Width(), engine::Screen::Height(), width, height);
    if (match) {
        scaler->SetMatchWidthOrHeight(*match);
    } else {
        engine::Log::Warning("Adaptation: the screen or the design has no height; the match stays");
    }
}

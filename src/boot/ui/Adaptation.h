// AdaptationType and Adaptation: fitting a canvas to the screen for one product.
//
// Adaptation sits on a child of a canvas; at start it sets the parent's canvas scaler to
// match the height on screens wider than its design size and the width otherwise.
// `MatchForScreen` is that rule, shared with the UI manager: 1 when the screen's aspect
// (width over height, as real numbers) is wider than the design's, else 0. On a screen or
// design without height the rule has no answer (nullopt) and the caller keeps its match.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/Behaviour.h"

enum class AdaptationType : std::int32_t {
    Reefstorm = 0,
};

class Adaptation : public engine::Behaviour {
public:
    int width = 1920;
    int height = 1080;
    AdaptationType type = AdaptationType::Reefstorm;

    static std::optional<float> MatchForScreen(int screenWidth, int screenHeight, int designWidth,
                                               int designHeight);

protected:
    void Start() override;
};

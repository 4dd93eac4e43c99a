// UIDelayPlayer: shows a target a fixed time after the component is enabled.
//
// On enable (and when `reset` is asked for, at the next frame) the target is hidden and
// the wait starts. Each frame, while the target is hidden and a showing is left, the
// scaled frame time is added up; once it exceeds `delay` (strictly) the target is shown.
// A delay of 0 shows it on the first frame with a positive frame time. Frame thread only.
#pragma once

#include <memory>

#include "engine/core/Behaviour.h"

class UIDelayPlayer : public engine::Behaviour {
public:
    float delay = 0.0f;
    std::shared_ptr<engine::GameObject> target;
    int _playCount = 1;
    float _timeCount = 0.0f;
    bool reset = false;

    void ResetAndStart();

    // For object templates.
    void SetDelay(float seconds) { delay = seconds; }
    void SetTarget(std::shared_ptr<engine::GameObject> go) { target = std::move(go); }

protected:
    void OnEnable() override;
    void Update() override;
};

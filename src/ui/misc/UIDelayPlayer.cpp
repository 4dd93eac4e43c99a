#include "ui/misc/UIDelayPlayer.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"

void UIDelayPlayer::ResetAndStart() {
    if (!engine::Object::IsValid(target)) {
        return;
    }
    _playCount = 1;
    _timeCount = 0.0f;
    target->SetActive(false);
}

void UIDelayPlayer::OnEnable() {
    ResetAndStart();
}

void UIDelayPlayer::Update() {
    if (reset) {
        reset = false;
        ResetAndStart();
    }
    if (!engine::Object::IsValid(target) || target->ActiveSelf() || _playCount <= 0) {
        return;
    }
    _timeCount += engine::Time::DeltaTime();
    if (_timeCount > delay) {
        target->SetActive(true);
        _playCount -= 1;
        _timeCount = 0.0f;
    }
}

#include "engine/anim/RuntimeAnimatorController.h"

#include "engine/core/Errors.h"

namespace engine {

std::shared_ptr<RuntimeAnimatorController> RuntimeAnimatorController::Create(std::string name) {
    return std::make_shared<RuntimeAnimatorController>(std::move(name));
}

void RuntimeAnimatorController::AddClip(std::shared_ptr<AnimationClip> clip) {
    if (!clip) {
        throw ArgumentNullError("clip");
    }
    m_clips.push_back(std::move(clip));
}

std::shared_ptr<AnimationClip> RuntimeAnimatorController::FindClip(const std::string& name) const {
    for (const auto& clip : m_clips) {
        if (clip->Name() == name) {
            return clip;
        }
    }
    return nullptr;
}

}  // namespace engine

// RuntimeAnimatorController: the clips an animator can play, each a state named after its
// clip. The first clip is the default state, which an animator plays once it starts.
// Controllers are shared assets, and so are the clips they list. Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationClip.h"
#include "engine/core/Asset.h"

namespace engine {

class RuntimeAnimatorController : public Asset {
public:
    // Use Create.
    explicit RuntimeAnimatorController(std::string name) : Asset(std::move(name)) {}
    static std::shared_ptr<RuntimeAnimatorController> Create(std::string name);

    const std::vector<std::shared_ptr<AnimationClip>>& AnimationClips() const { return m_clips; }
    // Appends a clip (a clip may be listed by several controllers). ArgumentNullError for
    // null.
    void AddClip(std::shared_ptr<AnimationClip> clip);
    // The first clip named exactly `name`, or null.
    std::shared_ptr<AnimationClip> FindClip(const std::string& name) const;

protected:
    void ReleaseData() override { m_clips.clear(); }

private:
    std::vector<std::shared_ptr<AnimationClip>> m_clips;
};

}  // namespace engine

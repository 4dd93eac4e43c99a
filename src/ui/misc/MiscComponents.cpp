#include "ui/misc/MiscComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "ui/misc/ColliderEx.h"
#include "ui/misc/HitLuaControl.h"
#include "ui/misc/LuaAniamtionEvent.h"
#include "ui/misc/SM_UVScroller.h"
#include "ui/misc/SM_rotateThis.h"
#include "ui/misc/UGUIParticleSortOrder.h"
#include "ui/misc/UIDelayPlayer.h"

void RegisterMiscComponentTypes() {
    using engine::ComponentRegistry;
    ComponentRegistry::Register<UGUIParticleSortOrder>("UGUIParticleSortOrder")
        .Field("UiOrParticle", &UGUIParticleSortOrder::SetUiOrParticle)
        .Field("clickEvent", &UGUIParticleSortOrder::SetClickEvent);
    ComponentRegistry::Register<UIDelayPlayer>("UIDelayPlayer")
        .Field("delay", &UIDelayPlayer::SetDelay)
        .Field("target", &UIDelayPlayer::SetTarget);
    ComponentRegistry::Register<SM_UVScroller>("SM_UVScroller")
        .Field("targetMaterialSlot", &SM_UVScroller::SetTargetMaterialSlot)
        .Field("speedX", &SM_UVScroller::SetSpeedX)
        .Field("speedY", &SM_UVScroller::SetSpeedY);
    ComponentRegistry::Register<SM_rotateThis>("SM_rotateThis")
        .Field("rotationVector", &SM_rotateThis::SetRotationVector);
    ComponentRegistry::Register<ColliderEx>("ColliderEx");
    ComponentRegistry::Register<HitLuaControl>("HitLuaControl");
    ComponentRegistry::Register<LuaAniamtionEvent>("LuaAniamtionEvent");
}

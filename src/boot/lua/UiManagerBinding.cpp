#include "boot/lua/UiManagerBinding.h"

#include <optional>
#include <string>

#include "boot/ui/ReefstormExtractLoading.h"
#include "boot/ui/UG_UiManager.h"
#include "boot/ui/UIReg.h"
#include "engine/core/Errors.h"
#include "lua/LuaClass.h"

namespace {

UG_UiManager* Manager() {
    return &UG_UiManager::Instance();
}

// OnProgress(percent [, count, totalCount [, progressType]]): what is left out is -1.
void OnProgress(UIProgressClass& screen, float percent, std::optional<int> count,
                std::optional<int> totalCount, std::optional<int> progressType) {
    if (count.has_value() != totalCount.has_value()) {
        throw engine::ArgumentError("OnProgress: give both count and totalCount, or neither");
    }
    screen.OnProgress(percent, count.value_or(-1), totalCount.value_or(-1),
                      progressType.value_or(-1));
}

std::string CanvasName(UIProgressClass& screen) {
    return screen.OnGetCanvasName();
}

template <auto Member>
auto Read(const ReefstormExtractLoading& screen) {
    return screen.*Member;
}

}  // namespace

void RegisterUiManagerBinding(lua_State* L) {
    lua::StackCheck check(L);
    lua::RegisterEnum<AdaptationType>(L, "AdaptationType",
                                      {{"Reefstorm", AdaptationType::Reefstorm}});
    lua::LuaClass<UG_UiManager>(L, "UG_UiManager")
        .StaticReadOnly<&Manager>("Instance")
        .Method<&UG_UiManager::Init>("Init")
        .Method<&UG_UiManager::CreateUI>("CreateUI")
        .Method<&UG_UiManager::Destory>("Destory")
        .Field<&UG_UiManager::type>("type");
    lua::LuaClass<UIBase>(L, "UIBase").Base<engine::Behaviour>();
    lua::LuaClass<UIProgressClass>(L, "UIProgressClass")
        .Base<UIBase>()
        .Field<&UIProgressClass::bAutoClose>("bAutoClose")
        .Method<&OnProgress>("OnProgress")
        .Method<&CanvasName>("OnGetCanvasName");
    using R = ReefstormExtractLoading;
    lua::LuaClass<R>(L, "ReefstormExtractLoading")
        .Base<UIProgressClass>()
        .ReadOnly<&Read<&R::realResolution>>("realResolution")
        .ReadOnly<&Read<&R::lastPre>>("lastPre")
        .ReadOnly<&Read<&R::pkg_start>>("pkg_start")
        .ReadOnly<&Read<&R::pkg_end>>("pkg_end")
        .ReadOnly<&Read<&R::p3>>("p3")
        .Field<&R::isplay>("isplay")
        .Field<&R::space>("space");
    struct UIRegTag {};
    lua::LuaClass<UIRegTag>(L, "UIReg")
        .StaticFunction<&UIReg::GetClassName>("GetClassName")
        .StaticFunction<&UIReg::GetPrefabName>("GetPrefabName");
}

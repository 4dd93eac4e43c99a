#include "ui/misc/lua/MiscBinding.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "lua/LuaRef.h"
#include "lua/LuaTypes.h"
#include "lua/LuaValue.h"
#include "ui/misc/ColliderEx.h"
#include "ui/misc/DM.h"
#include "ui/misc/ExtendTools.h"
#include "ui/misc/HitLuaControl.h"
#include "ui/misc/LuaAniamtionEvent.h"
#include "ui/misc/MoreManager.h"
#include "ui/misc/ScriptValue.h"
#include "ui/misc/UGUIParticleSortOrder.h"

namespace {

std::int32_t Fold(std::uint64_t bits) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits) ^
                                     static_cast<std::uint32_t>(bits >> 32));
}

std::int32_t HashOf(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) != 0 ? 1 : 0;
        case LUA_TNUMBER: {
            const double d = lua_tonumber(L, index);
            if (d >= std::numeric_limits<std::int32_t>::min() &&
                d <= std::numeric_limits<std::int32_t>::max() && d == std::floor(d)) {
                return static_cast<std::int32_t>(d);
            }
            return Fold(std::bit_cast<std::uint64_t>(d));
        }
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            std::uint32_t h = 2166136261U;  // FNV-1a
            for (std::size_t i = 0; i < length; ++i) {
                h = (h ^ static_cast<unsigned char>(text[i])) * 16777619U;
            }
            return static_cast<std::int32_t>(h);
        }
        case LUA_TUSERDATA:
            if (const lua::Box* box = lua::ToBox(L, index); box != nullptr && box->object) {
                return box->object->GetInstanceID();
            }
            [[fallthrough]];
        default:
            return Fold(reinterpret_cast<std::uintptr_t>(lua_topointer(L, index)));
    }
}

// A Lua value handed to a component: held by reference, with its hash code.
class LuaScriptValue : public ScriptValue {
public:
    LuaScriptValue(lua_State* L, int index) : m_ref(L, index), m_hash(HashOf(L, index)) {}
    std::int32_t GetHashCode() const override { return m_hash; }
    void Push(lua_State* L) const { m_ref.Push(L); }

private:
    lua::LuaRef m_ref;
    std::int32_t m_hash;
};

}  // namespace

namespace lua {
template <>
struct LuaValue<ScriptValuePtr> {
    static bool Is(lua_State*, int) { return true; }
    static ScriptValuePtr Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) {
            return nullptr;
        }
        return std::make_shared<LuaScriptValue>(L, i);
    }
    static void Push(lua_State* L, const ScriptValuePtr& v) {
        if (const auto* held = dynamic_cast<const LuaScriptValue*>(v.get())) {
            held->Push(L);
        } else {
            lua_pushnil(L);  // no value, or one that C++ made
        }
    }
};

// A function argument read where it stands, for callers that decide its callable type.
struct FunctionArg {
    lua_State* L;
    int index;
};
template <>
struct LuaValue<FunctionArg> {
    static bool Is(lua_State* L, int i) { return lua_isfunction(L, i); }
    static FunctionArg Get(lua_State* L, int i) { return FunctionArg{L, i}; }
};
}  // namespace lua

#include "lua/LuaClass.h"

using lua::FunctionArg;

namespace {

using engine::Component;
using engine::GameObject;
using lua::Select;

// LuaAniamtionEvent
LuaAniamtionEvent* AnimGet(GameObject* go) {
    return LuaAniamtionEvent::Get(go);
}
LuaAniamtionEvent* AnimGetC(Component* c) {
    return c ? LuaAniamtionEvent::Get(c->GetGameObject()) : nullptr;
}
void AnimRemove(GameObject* go) {
    LuaAniamtionEvent::Remove(go);
}
void AnimRemoveC(Component* c) {
    if (c) {
        LuaAniamtionEvent::Remove(c->GetGameObject());
    }
}
const std::map<std::string, std::shared_ptr<LuaAnimEvent>>& EventsMap(const LuaAniamtionEvent& e) {
    return e.eventsMap;
}
void OnAnimEvent(LuaAniamtionEvent& e, engine::AnimationEvent* event) {
    e.OnAnimEvent(event);
}

// LuaAnimEvent: the kind of callback is told by the optional flag.
template <bool ADD>
void ChangeListener(LuaAnimEvent& e, FunctionArg fn, std::optional<bool> withArg) {
    if (!lua_isfunction(fn.L, fn.index)) {
        throw lua::LuaArgError("function expected, got " + lua::DescribeValue(fn.L, fn.index),
                               fn.index);
    }
    if (withArg.value_or(false)) {
        auto callback = lua::LuaValue<ObjectDelegate>::Get(fn.L, fn.index);
        ADD ? e.AddListener(callback) : e.RemoveListener(callback);
    } else {
        auto callback = lua::LuaValue<VoidDelegate>::Get(fn.L, fn.index);
        ADD ? e.AddListener(callback) : e.RemoveListener(callback);
    }
}
ScriptValuePtr Arg0(const LuaAnimEvent& e) {
    return e.arg0;
}
const std::string& AnimName(const LuaAnimEvent& e) {
    return e.animName;
}
const std::string& AnimEventName(const LuaAnimEvent& e) {
    return e.animEventname;
}

// UGUIParticleSortOrder
int SortOrderField(const UGUIParticleSortOrder& s) {
    return s.sortingOrder;
}
bool UiOrParticle(const UGUIParticleSortOrder& s) {
    return s.UiOrParticle;
}
bool ClickEvent(const UGUIParticleSortOrder& s) {
    return s.clickEvent;
}
void SetClickEvent(UGUIParticleSortOrder& s, bool click) {
    s.clickEvent = click;
}
bool IsInit(const UGUIParticleSortOrder& s) {
    return s.isinit;
}
engine::Canvas* SortCanvas(const UGUIParticleSortOrder& s) {
    return s.canvas.get();
}
int RenderCount(const UGUIParticleSortOrder& s) {
    return static_cast<int>(s.renders.size());
}

DM& DMInstance() {
    return DM::getInstance();
}

}  // namespace

void RegisterMiscBinding(lua_State* L) {
    lua::StackCheck check(L);
    using engine::Vector3;

    lua::LuaClass<LuaAnimEvent>(L, "LuaAnimEvent")
        .ReadOnly<&Arg0>("arg0")
        .ReadOnly<&AnimName>("animName")
        .ReadOnly<&AnimEventName>("animEventname")
        .Method<&ChangeListener<true>>("AddListener")
        .Method<&ChangeListener<false>>("RemoveListener")
        .Method<&LuaAnimEvent::Invoke>("Invoke")
        .Method<&LuaAnimEvent::RemoveAllListeners>("RemoveAllListeners");

    lua::LuaClass<LuaAniamtionEvent>(L, "LuaAniamtionEvent")
        .Base<engine::Behaviour>()
        .StaticOverloads<&AnimGet, &AnimGetC>("Get")
        .StaticOverloads<&AnimRemove, &AnimRemoveC>("Remove")
        .Method<&LuaAniamtionEvent::AddEvent1>("AddEvent1")
        .Method<&LuaAniamtionEvent::AddEvent2>("AddEvent2")
        .Overloads<Select<void(const std::string&), LuaAniamtionEvent>(
                       &LuaAniamtionEvent::RemoveEvent),
                   Select<void(const std::string&, float), LuaAniamtionEvent>(
                       &LuaAniamtionEvent::RemoveEvent)>("RemoveEvent")
        .Method<&LuaAniamtionEvent::RemoveAllEvent>("RemoveAllEvent")
        .Method<&OnAnimEvent>("OnAnimEvent")
        .Method<&LuaAniamtionEvent::Print>("Print")
        .Method<&LuaAniamtionEvent::GetAnimEventName>("GetAnimEventName")
        .ReadOnly<&EventsMap>("eventsMap");

    lua::LuaClass<ColliderEx>(L, "ColliderEx")
        .Base<engine::Behaviour>()
        .Method<&ColliderEx::SetCollisionEnterAction>("SetCollisionEnterAction")
        .Method<&ColliderEx::SetCollisionExit>("SetCollisionExit")
        .Method<&ColliderEx::SetCollisionEnter2DAction>("SetCollisionEnter2DAction")
        .Method<&ColliderEx::SetCollisionExit2DAction>("SetCollisionExit2DAction")
        .Method<&ColliderEx::SetTriggerEnterAction>("SetTriggerEnterAction")
        .Method<&ColliderEx::SetTriggerExit>("SetTriggerExit")
        .Method<&ColliderEx::SetTriggerEnter2DAction>("SetTriggerEnter2DAction")
        .Method<&ColliderEx::SetTriggerExit2DAction>("SetTriggerExit2DAction")
        .Method<&ColliderEx::SetMouseEnterAction>("SetMouseEnterAction")
        .Method<&ColliderEx::SetMouseExitAction>("SetMouseExitAction")
        .Method<&ColliderEx::SetOnVisibleAction>("SetOnVisibleAction")
        .Method<&ColliderEx::SetOnInvisibleAction>("SetOnInvisibleAction")
        .Method<&ColliderEx::ClearActions>("ClearActions");
    lua::LuaClass<HitLuaControl>(L, "HitLuaControl")
        .Base<engine::Behaviour>()
        .Method<&HitLuaControl::initTriggerEnterHandler>("initTriggerEnterHandler")
        .Method<&HitLuaControl::initTriggerTriggerExitHandler>("initTriggerTriggerExitHandler");

    using ET = ExtendTools;
    lua::LuaClass<ExtendTools>(L, "ExtendTools")
        .StaticFunction<&ET::InstantiateGameObject>("InstantiateGameObject")
        .StaticFunction<&ET::GetVector3>("GetVector3")
        .StaticOverloads<Select<ColliderEx*(Component*)>(&ET::GetColliderEx),
                         Select<ColliderEx*(GameObject*)>(&ET::GetColliderEx)>("GetColliderEx")
        .StaticOverloads<Select<void(Component*, Vector3)>(&ET::SetPosition),
                         Select<void(GameObject*, Vector3)>(&ET::SetPosition),
                         Select<void(Component*, float, float, float)>(&ET::SetPosition),
                         Select<void(GameObject*, float, float, float)>(&ET::SetPosition)>(
            "SetPosition")
        .StaticOverloads<Select<void(Component*, Vector3)>(&ET::SetLocalPosition),
                         Select<void(GameObject*, Vector3)>(&ET::SetLocalPosition),
                         Select<void(Component*, float, float, float)>(&ET::SetLocalPosition),
                         Select<void(GameObject*, float, float, float)>(&ET::SetLocalPosition)>(
            "SetLocalPosition")
        .StaticOverloads<Select<void(Component*, Vector3)>(&ET::SetForward),
                         Select<void(GameObject*, Vector3)>(&ET::SetForward),
                         Select<void(Component*, float, float, float)>(&ET::SetForward),
                         Select<void(GameObject*, float, float, float)>(&ET::SetForward)>(
            "SetForward")
        .StaticFunction<&ET::SetEulerAngles>("SetEulerAngles")
        .StaticFunction<&ET::AddSearchPath>("AddSearchPath")
        .StaticFunction<&ET::RemoveSeachPath>("RemoveSeachPath")
        .StaticFunction<&ET::GetBitValue>("GetBitValue")
        .StaticFunction<&ET::GetWWWHeaders>("GetWWWHeaders")
        .StaticFunction<&ET::GetIMultipartFormSectionList>("GetIMultipartFormSectionList")
        .StaticOverloads<Select<bool(Component*, int)>(&ET::SetParticleSystemRendererSorting),
                         Select<bool(GameObject*, int)>(&ET::SetParticleSystemRendererSorting)>(
            "SetParticleSystemRendererSorting")
        .StaticOverloads<Select<int(Component*)>(&ET::GetParticleSystemRendererSorting),
                         Select<int(GameObject*)>(&ET::GetParticleSystemRendererSorting)>(
            "GetParticleSystemRendererSorting")
        .StaticOverloads<Select<bool(Component*)>(&ET::HasParticleSystemRenderer),
                         Select<bool(GameObject*)>(&ET::HasParticleSystemRenderer)>(
            "HasParticleSystemRenderer")
        .StaticFunction<&ET::SetAdditionalShaderChannels>("SetAdditionalShaderChannels")
        .StaticFunction<&ET::ClearAll>("ClearAll")
        .StaticFunction<&ET::AddClick>("AddClick")
        .StaticFunction<&ET::CopyContent>("CopyContent")
        .StaticFunction<&ET::GetMouseRaycast>("GetMouseRaycast")
        .StaticFunction<&ET::Quit>("Quit");

    lua::LuaClass<UGUIParticleSortOrder>(L, "UGUIParticleSortOrder")
        .Base<engine::Behaviour>()
        .Method<&UGUIParticleSortOrder::Init>("Init")
        .Method<&UGUIParticleSortOrder::SetSortingOrder>("SetSortingOrder")
        .Method<&UGUIParticleSortOrder::GetSortingOrder>("GetSortingOrder")
        .ReadOnly<&SortOrderField>("sortingOrder")
        .ReadOnly<&UiOrParticle>("UiOrParticle")
        .Property<&ClickEvent, &SetClickEvent>("clickEvent")
        .ReadOnly<&IsInit>("isinit")
        .ReadOnly<&SortCanvas>("canvas")
        .ReadOnly<&RenderCount>("renderCount");

    lua::LuaClass<DM>(L, "DM")
        .StaticFunction<&DMInstance>("getInstance")
        .Method<&DM::Add>("Add")
        .Method<&DM::Remove>("Remove")
        .Method<&DM::Call>("Call");

    lua::LuaClass<MoreManager>(L, "MoreManager")
        .StaticReadOnly<&MoreManager::PathConfig>("PathConfig")
        .StaticFunction<&MoreManager::SavePlayerSetting>("SavePlayerSetting")
        .StaticFunction<&MoreManager::ReadPlayerSetting>("ReadPlayerSetting")
        .StaticFunction<&MoreManager::CreateAssetFile>("CreateAssetFile");
}

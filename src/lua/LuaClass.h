// Declarative registration of C++ classes, enumerations and globals with a Lua state.
//
//     lua::LuaClass<engine::Transform>(L, "Transform")
//         .Base<engine::Component>()
//         .Method<&engine::Transform::Find>("Find")
//         .Property<&engine::Transform::Position, &engine::Transform::SetPosition>("position")
//         .ReadOnly<&engine::Transform::ChildCount>("childCount")
//         .StaticFunction<&Util::md5>("md5");
//
// Scripts see a global class table under the class's name holding its static members
// (and, for `Class.Method(obj, ...)`, its methods); instances are userdata whose
// metatable serves methods, properties (getter/setter pairs under one name) and fields.
// A class with only methods uses its methods table as `__index` directly; a class with
// properties uses one small Lua closure over a table of its members (methods, and false
// for property names) and its getters, and one over its setters for `__newindex`.
// Members are bound directly (member functions, const or not, of the class or of a base;
// static functions; data members); lua::Select picks one function of an overload set.
// Bases must be registered completely first and named before the class's own members:
// a derived class starts with a copy of its bases' members (its own ones replace them),
// and a handle works wherever its base is expected.
//
// Registration happens once per state, on the frame thread, before scripts run.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "lua/LuaCall.h"
#include "lua/LuaStack.h"

namespace lua {

namespace detail {

// Creates (or finds) the per-state tables of a class: class table, metatable, methods,
// getters, setters. Leaves nothing on the stack.
void BeginClass(lua_State* L, ClassInfo* info, const std::string& name);
// Links the class's tables to those of `base` (registered before).
void AddBase(lua_State* L, const ClassInfo* info, const ClassInfo* base);
enum class Slot { Method, Getter, Setter, Static, StaticGetter, StaticSetter };
void AddFunction(lua_State* L, const ClassInfo* info, Slot slot, const std::string& name,
                 lua_CFunction f);
void SetConstructor(lua_State* L, const ClassInfo* info, lua_CFunction f);
// Chooses `__index` (methods table or closure); called when the builder goes away.
void FinishClass(lua_State* L, const ClassInfo* info);

}  // namespace detail

template <typename T>
class LuaClass {
public:
    LuaClass(lua_State* L, std::string name) : m_L(L), m_name(std::move(name)) {
        ClassInfo& info = ClassOf<T>();
        info.name = m_name;
        RegisterClassType(&info);
        detail::BeginClass(L, &info, m_name);
    }
    ~LuaClass() { detail::FinishClass(m_L, &ClassOf<T>()); }
    LuaClass(const LuaClass&) = delete;
    LuaClass& operator=(const LuaClass&) = delete;

    template <typename B>
    LuaClass& Base() {
        static_assert(std::is_base_of_v<B, T>, "not a base class");
        ClassInfo& info = ClassOf<T>();
        const ClassInfo* base = &ClassOf<B>();
        bool known = false;
        for (const auto& b : info.bases) {
            known = known || b.first == base;
        }
        if (!known) {
            info.bases.emplace_back(
                base, [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
        }
        detail::AddBase(m_L, &info, base);
        return *this;
    }

    // A member function (of T or of a base of T, const or not), or a free function
    // taking the object first (T&, T* or a base of T). Overloaded members are picked with
    // lua::Select.
    template <auto F>
    LuaClass& Method(const std::string& name) {
        return Add(detail::Slot::Method, name, &MethodThunk<F, T>);
    }

    // Several member functions under one name, chosen by the arguments.
    template <auto... Fs>
    LuaClass& Overloads(const std::string& name) {
        return Add(detail::Slot::Method, name, &OverloadThunk<T, Fs...>);
    }

    // Getter and setter are member functions or free functions taking the object first.
    template <auto Getter, auto Setter>
    LuaClass& Property(const std::string& name) {
        Add(detail::Slot::Getter, name, &MethodThunk<Getter, T>);
        return Add(detail::Slot::Setter, name, &MethodThunk<Setter, T>);
    }

    template <auto Getter>
    LuaClass& ReadOnly(const std::string& name) {
        return Add(detail::Slot::Getter, name, &MethodThunk<Getter, T>);
    }

    // A public data member (of T or of a base of T), read and written under its name.
    template <auto Member>
    LuaClass& Field(const std::string& name) {
        Add(detail::Slot::Getter, name, &FieldGetter<Member, T>);
        return Add(detail::Slot::Setter, name, &FieldSetter<Member, T>);
    }

    template <auto Member>
    LuaClass& ReadOnlyField(const std::string& name) {
        return Add(detail::Slot::Getter, name, &FieldGetter<Member, T>);
    }

    // A free or static member function.
    template <auto F>
    LuaClass& StaticFunction(const std::string& name) {
        return Add(detail::Slot::Static, name, &Thunk<F>);
    }

    template <auto... Fs>
    LuaClass& StaticOverloads(const std::string& name) {
        return Add(detail::Slot::Static, name, &OverloadThunk<void, Fs...>);
    }

    template <auto Getter, auto Setter>
    LuaClass& StaticProperty(const std::string& name) {
        Add(detail::Slot::StaticGetter, name, &Thunk<Getter>);
        return Add(detail::Slot::StaticSetter, name, &Thunk<Setter>);
    }

    template <auto Getter>
    LuaClass& StaticReadOnly(const std::string& name) {
        return Add(detail::Slot::StaticGetter, name, &Thunk<Getter>);
    }

    // A static variable, read and written under its name.
    template <auto* Variable>
    LuaClass& StaticVariable(const std::string& name) {
        Add(detail::Slot::StaticGetter, name, &StaticGetter<Variable>);
        return Add(detail::Slot::StaticSetter, name, &StaticSetter<Variable>);
    }

    template <auto* Variable>
    LuaClass& StaticConstant(const std::string& name) {
        return Add(detail::Slot::StaticGetter, name, &StaticGetter<Variable>);
    }

    // `Class(...)` and `Class.New(...)` make an object owned by Lua.
    template <typename... Args>
    LuaClass& Constructor() {
        detail::SetConstructor(m_L, &ClassOf<T>(), &lua::Constructor<T, Args...>);
        return *this;
    }

private:
    LuaClass& Add(detail::Slot slot, const std::string& name, lua_CFunction f) {
        detail::AddFunction(m_L, &ClassOf<T>(), slot, m_name + "." + name, f);
        return *this;
    }

    lua_State* m_L;
    std::string m_name;
};

namespace detail {
// Stores the table on top of the stack (popping it) as the global `name`, or, for
// "Class.Name", as the member Name of the registered class table Class.
void SetEnumTable(lua_State* L, const std::string& name);
}  // namespace detail

// An enumeration as a table of name = value: a global, or with "Class.Name" a member of
// a class registered before.
template <typename E>
void RegisterEnum(lua_State* L, const std::string& name,
                  std::span<const std::pair<const char*, E>> values) {
    StackCheck check(L);
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (const auto& [key, value] : values) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        lua_setfield(L, -2, key);
    }
    detail::SetEnumTable(L, name);
}

template <typename E>
void RegisterEnum(lua_State* L, const std::string& name,
                  std::initializer_list<std::pair<const char*, E>> values) {
    RegisterEnum<E>(L, name,
                    std::span<const std::pair<const char*, E>>(values.begin(), values.size()));
}

// A free function as a global.
template <auto F>
void RegisterGlobalFunction(lua_State* L, const std::string& name) {
    StackCheck check(L);
    lua_pushstring(L, name.c_str());
    lua_pushcclosure(L, &Thunk<F>, 1);
    lua_setglobal(L, name.c_str());
}

}  // namespace lua

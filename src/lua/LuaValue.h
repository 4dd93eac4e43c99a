// LuaValue<T>: how a C++ type crosses into and out of Lua.
//
//   Push(L, v)   pushes v (exactly one value)
//   Get(L, i)    reads the value at i as T, or throws LuaArgError with a clear message
//   Is(L, i)     whether the value at i can be read as T (used to pick overloads)
//
// Numbers, booleans and texts map to their Lua types (texts are binary-safe; a
// std::vector<std::uint8_t> is a byte array and travels as a Lua string). Lists and maps
// become tables. Vectors and colours are tables with fields x/y/z/w and r/g/b/a.
// Objects of registered classes (pointers, references, shared_ptrs) are boxes; scene
// objects and components are kept alive by the box. std::optional<T> adds nil. Lua
// functions become engine::Delegate / std::function values that call back into Lua.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Delegate.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Rect.h"
#include "engine/core/Vector.h"
#include "lua/LuaAny.h"
#include "lua/LuaApi.h"
#include "lua/LuaFunction.h"
#include "lua/LuaStack.h"
#include "lua/LuaTypes.h"

namespace lua {

template <typename T, typename Enable = void>
struct LuaValue;

template <typename T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

[[noreturn]] inline void ThrowType(lua_State* L, int index, const char* expected) {
    throw LuaArgError(std::string(expected) + " expected, got " + DescribeValue(L, index),
                      index > 0 ? index : 0);
}

// ---------------------------------------------------------------------------------
// Scalars

template <>
struct LuaValue<bool> {
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
    static bool Is(lua_State* L, int i) { return lua_isboolean(L, i) || lua_isnoneornil(L, i); }
    static bool Get(lua_State* L, int i) {
        if (!Is(L, i)) {
            ThrowType(L, i, "boolean");
        }
        return lua_toboolean(L, i) != 0;
    }
};

template <typename T>
struct LuaValue<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) {
        lua_Number n = lua_tonumber(L, i);
        if (n == 0 && !lua_isnumber(L, i)) {
            ThrowType(L, i, "number");
        }
        double d = static_cast<double>(n);
        // Conversion truncates toward zero; the bounds admit every value that truncates
        // into range (and refuse NaN).
        if (!(d > static_cast<double>(std::numeric_limits<T>::lowest()) - 1.0 &&
              d < static_cast<double>(std::numeric_limits<T>::max()) + 1.0)) {
            throw LuaArgError(
                "number out of range for an integer of " + std::to_string(sizeof(T) * 8) + " bits",
                i > 0 ? i : 0);
        }
        return static_cast<T>(d);
    }
};

template <typename T>
struct LuaValue<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) {
        lua_Number n = lua_tonumber(L, i);
        if (n == 0 && !lua_isnumber(L, i)) {
            ThrowType(L, i, "number");
        }
        return static_cast<T>(n);
    }
};

template <typename T>
struct LuaValue<T, std::enable_if_t<std::is_enum_v<T>>> {
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) {
        using U = std::underlying_type_t<T>;
        return static_cast<T>(LuaValue<U>::Get(L, i));
    }
};

template <>
struct LuaValue<std::string> {
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::string Get(lua_State* L, int i) {
        std::size_t len = 0;
        const char* s = lua_isstring(L, i) ? lua_tolstring(L, i, &len) : nullptr;
        if (s == nullptr) {
            ThrowType(L, i, "string");
        }
        return std::string(s, len);
    }
};

// A view of a Lua string argument stays valid while the bound function runs (the string
// is on the Lua stack).
template <>
struct LuaValue<std::string_view> {
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::string_view Get(lua_State* L, int i) {
        std::size_t len = 0;
        const char* s = lua_isstring(L, i) ? lua_tolstring(L, i, &len) : nullptr;
        if (s == nullptr) {
            ThrowType(L, i, "string");
        }
        return std::string_view(s, len);
    }
};

template <>
struct LuaValue<const char*> {
    static void Push(lua_State* L, const char* v) {
        if (v) {
            lua_pushstring(L, v);
        } else {
            lua_pushnil(L);
        }
    }
};

// Byte arrays travel as Lua strings.
template <>
struct LuaValue<std::vector<std::uint8_t>> {
    static void Push(lua_State* L, const std::vector<std::uint8_t>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::vector<std::uint8_t> Get(lua_State* L, int i) {
        std::size_t len = 0;
        const char* s = lua_isstring(L, i) ? lua_tolstring(L, i, &len) : nullptr;
        if (s == nullptr) {
            ThrowType(L, i, "string (bytes)");
        }
        return std::vector<std::uint8_t>(s, s + len);
    }
};

template <>
struct LuaValue<Any> {
    static void Push(lua_State* L, const Any& v) { v.Push(L); }
    static bool Is(lua_State*, int) { return true; }
    static Any Get(lua_State* L, int i) { return Any::FromStack(L, i); }
};

template <>
struct LuaValue<std::shared_ptr<LuaFunction>> {
    static void Push(lua_State* L, const std::shared_ptr<LuaFunction>& f) { Any(f).Push(L); }
    static bool Is(lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnoneornil(L, i); }
    static std::shared_ptr<LuaFunction> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) {
            return nullptr;
        }
        if (!lua_isfunction(L, i)) {
            ThrowType(L, i, "function");
        }
        return std::make_shared<LuaFunction>(L, i);
    }
};

// ---------------------------------------------------------------------------------
// Optional, lists and maps

template <typename T>
struct LuaValue<std::optional<T>> {
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v) {
            LuaValue<T>::Push(L, *v);
        } else {
            lua_pushnil(L);
        }
    }
    static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || LuaValue<T>::Is(L, i); }
    static std::optional<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) {
            return std::nullopt;
        }
        return LuaValue<T>::Get(L, i);
    }
};

inline int AbsIndex(lua_State* L, int i) {
    return (i > 0 || i <= LUA_REGISTRYINDEX) ? i : lua_gettop(L) + i + 1;
}

template <typename T>
struct LuaValue<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
    static void Push(lua_State* L, const std::vector<T>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        int n = 1;
        for (const auto& e : v) {
            LuaValue<Plain<decltype(e)>>::Push(L, e);
            lua_rawseti(L, -2, n++);
        }
    }
    static bool Is(lua_State* L, int i) { return lua_istable(L, i) || lua_isnoneornil(L, i); }
    static std::vector<T> Get(lua_State* L, int i) {
        std::vector<T> out;
        if (lua_isnoneornil(L, i)) {
            return out;
        }
        if (!lua_istable(L, i)) {
            ThrowType(L, i, "table (list)");
        }
        i = AbsIndex(L, i);
        int n = static_cast<int>(lua_objlen(L, i));
        out.reserve(static_cast<std::size_t>(n));
        for (int k = 1; k <= n; ++k) {
            StackRestore restore(L);
            lua_rawgeti(L, i, k);
            out.push_back(LuaValue<T>::Get(L, -1));
        }
        return out;
    }
};

template <typename Map>
struct LuaMapValue {
    using K = typename Map::key_type;
    using V = typename Map::mapped_type;
    static void Push(lua_State* L, const Map& m) {
        lua_createtable(L, 0, static_cast<int>(m.size()));
        for (const auto& [k, v] : m) {
            LuaValue<K>::Push(L, k);
            LuaValue<V>::Push(L, v);
            lua_rawset(L, -3);
        }
    }
    static bool Is(lua_State* L, int i) { return lua_istable(L, i) || lua_isnoneornil(L, i); }
    static Map Get(lua_State* L, int i) {
        Map out;
        if (lua_isnoneornil(L, i)) {
            return out;
        }
        if (!lua_istable(L, i)) {
            ThrowType(L, i, "table (map)");
        }
        i = AbsIndex(L, i);
        StackRestore restore(L);  // lua_next's key, when a conversion throws
        lua_pushnil(L);
        while (lua_next(L, i) != 0) {
            // Copy the key before converting: lua_tolstring on a number key would change
            // it in place and confuse lua_next.
            lua_pushvalue(L, -2);
            K k = LuaValue<K>::Get(L, -1);
            lua_pop(L, 1);
            out.emplace(std::move(k), LuaValue<V>::Get(L, -1));
            lua_pop(L, 1);
        }
        return out;
    }
};

template <typename K, typename V>
struct LuaValue<std::map<K, V>> : LuaMapValue<std::map<K, V>> {};
template <typename K, typename V>
struct LuaValue<std::unordered_map<K, V>> : LuaMapValue<std::unordered_map<K, V>> {};

// ---------------------------------------------------------------------------------
// Vectors and colours

// Each of these types is a table of named float fields; a missing field reads as its
// default.
template <typename T>
struct FloatFields;

struct FloatField {
    const char* name;
    float defaultValue;
};

template <>
struct FloatFields<engine::Vector2> {
    static constexpr const char* EXPECTED = "Vector2 (table with x, y)";
    static constexpr FloatField FIELDS[] = {{"x", 0}, {"y", 0}};
    static float* At(engine::Vector2& v, int i) { return i == 0 ? &v.x : &v.y; }
};
template <>
struct FloatFields<engine::Vector3> {
    static constexpr const char* EXPECTED = "Vector3 (table with x, y, z)";
    static constexpr FloatField FIELDS[] = {{"x", 0}, {"y", 0}, {"z", 0}};
    static float* At(engine::Vector3& v, int i) { return &v[i]; }
};
template <>
struct FloatFields<engine::Vector4> {
    static constexpr const char* EXPECTED = "Vector4 (table with x, y, z, w)";
    static constexpr FloatField FIELDS[] = {{"x", 0}, {"y", 0}, {"z", 0}, {"w", 0}};
    static float* At(engine::Vector4& v, int i) {
        float* f[] = {&v.x, &v.y, &v.z, &v.w};
        return f[i];
    }
};
template <>
struct FloatFields<engine::Quaternion> {
    static constexpr const char* EXPECTED = "Quaternion (table with x, y, z, w)";
    static constexpr FloatField FIELDS[] = {{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}};
    static float* At(engine::Quaternion& q, int i) {
        float* f[] = {&q.x, &q.y, &q.z, &q.w};
        return f[i];
    }
};
template <>
struct FloatFields<engine::Color> {
    static constexpr const char* EXPECTED = "Color (table with r, g, b, a)";
    static constexpr FloatField FIELDS[] = {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 1}};
    static float* At(engine::Color& c, int i) {
        float* f[] = {&c.r, &c.g, &c.b, &c.a};
        return f[i];
    }
};

template <>
struct FloatFields<engine::Rect> {
    static constexpr const char* EXPECTED = "Rect (table with x, y, width, height)";
    static constexpr FloatField FIELDS[] = {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}};
    static float* At(engine::Rect& r, int i) {
        float* f[] = {&r.x, &r.y, &r.width, &r.height};
        return f[i];
    }
};

template <typename T>
struct FloatTableValue {
    using F = FloatFields<T>;
    static constexpr int COUNT = static_cast<int>(std::size(F::FIELDS));

    static void Push(lua_State* L, T v) {
        lua_createtable(L, 0, COUNT);
        for (int i = 0; i < COUNT; ++i) {
            lua_pushnumber(L, *F::At(v, i));
            lua_setfield(L, -2, F::FIELDS[i].name);
        }
    }
    static bool Is(lua_State* L, int i) { return lua_istable(L, i); }
    static T Get(lua_State* L, int i) {
        if (!lua_istable(L, i)) {
            ThrowType(L, i, F::EXPECTED);
        }
        i = AbsIndex(L, i);
        T v{};
        for (int k = 0; k < COUNT; ++k) {
            lua_getfield(L, i, F::FIELDS[k].name);
            *F::At(v, k) = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1))
                                               : F::FIELDS[k].defaultValue;
            lua_pop(L, 1);
        }
        return v;
    }
};

template <>
struct LuaValue<engine::Vector2> : FloatTableValue<engine::Vector2> {};
template <>
struct LuaValue<engine::Vector3> : FloatTableValue<engine::Vector3> {};
template <>
struct LuaValue<engine::Vector4> : FloatTableValue<engine::Vector4> {};
template <>
struct LuaValue<engine::Quaternion> : FloatTableValue<engine::Quaternion> {};
template <>
struct LuaValue<engine::Color> : FloatTableValue<engine::Color> {};
template <>
struct LuaValue<engine::Rect> : FloatTableValue<engine::Rect> {};

// ---------------------------------------------------------------------------------
// Objects of registered classes

// Types with a conversion of their own; every other class type is a bound object.
template <typename T>
struct IsValueFamily : std::false_type {};
template <typename... A>
struct IsValueFamily<std::vector<A...>> : std::true_type {};
template <typename... A>
struct IsValueFamily<std::map<A...>> : std::true_type {};
template <typename... A>
struct IsValueFamily<std::unordered_map<A...>> : std::true_type {};
template <typename A>
struct IsValueFamily<std::optional<A>> : std::true_type {};
template <typename A>
struct IsValueFamily<std::shared_ptr<A>> : std::true_type {};
template <typename A>
struct IsValueFamily<std::function<A>> : std::true_type {};
template <typename A>
struct IsValueFamily<engine::Delegate<A>> : std::true_type {};
template <typename... A>
struct IsValueFamily<std::tuple<A...>> : std::true_type {};
template <typename A, typename B>
struct IsValueFamily<std::pair<A, B>> : std::true_type {};
template <>
struct IsValueFamily<std::string> : std::true_type {};
template <>
struct IsValueFamily<std::string_view> : std::true_type {};
template <>
struct IsValueFamily<Any> : std::true_type {};
template <>
struct IsValueFamily<engine::Vector2> : std::true_type {};
template <>
struct IsValueFamily<engine::Vector3> : std::true_type {};
template <>
struct IsValueFamily<engine::Vector4> : std::true_type {};
template <>
struct IsValueFamily<engine::Quaternion> : std::true_type {};
template <>
struct IsValueFamily<engine::Color> : std::true_type {};
template <>
struct IsValueFamily<engine::Rect> : std::true_type {};

template <typename T>
inline constexpr bool IsObjectType = std::is_class_v<T> && !IsValueFamily<T>::value;

template <typename T>
struct LuaValue<T*, std::enable_if_t<IsObjectType<std::remove_cv_t<T>>>> {
    static void Push(lua_State* L, T* v) { PushObject(L, v, KeepFor(v)); }
    static bool Is(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) {
            return true;
        }
        Box* box = ToBox(L, i);
        return box != nullptr && box->cls->IsA(&ClassOf<std::remove_cv_t<T>>());
    }
    static T* Get(lua_State* L, int i) {
        return CheckObjectAs<std::remove_cv_t<T>>(L, i, /*allowNil=*/true);
    }
};

template <typename T>
struct LuaValue<std::shared_ptr<T>, std::enable_if_t<IsObjectType<std::remove_cv_t<T>>>> {
    static void Push(lua_State* L, const std::shared_ptr<T>& v) { PushObject(L, v.get(), v); }
    static bool Is(lua_State* L, int i) { return LuaValue<T*>::Is(L, i); }
    static std::shared_ptr<T> Get(lua_State* L, int i) {
        T* p = CheckObjectAs<std::remove_cv_t<T>>(L, i, /*allowNil=*/true);
        if (p == nullptr) {
            return nullptr;
        }
        return std::shared_ptr<T>(KeepOf(L, i), p);  // aliasing: shares the box's ownership
    }
};

// A class passed by reference or value. Get answers a reference to the boxed object.
// A reference result is pushed as that very object (not owned by Lua unless it is a
// scene object or component); a value result is moved into a box that Lua owns.
template <typename T>
struct LuaValue<T, std::enable_if_t<IsObjectType<T>>> {
    static bool Is(lua_State* L, int i) {
        Box* box = ToBox(L, i);
        return box != nullptr && box->cls->IsA(&ClassOf<T>());
    }
    static T& Get(lua_State* L, int i) { return *CheckObjectAs<T>(L, i, /*allowNil=*/false); }
    static void PushRef(lua_State* L, T& v) { PushObject(L, &v, KeepFor(&v)); }
    static void PushValue(lua_State* L, T&& v) {
        if constexpr (std::is_base_of_v<engine::Object, T>) {
            static_assert(!sizeof(T), "scene objects are pushed by pointer or reference");
        } else {
            auto owned = std::make_shared<T>(std::move(v));
            PushObject(L, owned.get(), owned);
        }
    }
    static void Push(lua_State* L, const T& v) {
        if constexpr (std::is_copy_constructible_v<T>) {
            PushValue(L, T(v));
        } else {
            PushRef(L, const_cast<T&>(v));
        }
    }
};

// A C++ object as an Any (its most derived registered class; engine objects shared).
template <typename T>
Any ObjectAny(T* object) {
    if (object == nullptr) {
        return Any();
    }
    using U = std::remove_cv_t<T>;
    U* p = const_cast<U*>(object);
    std::shared_ptr<void> keep = KeepFor(p);
    if constexpr (std::is_polymorphic_v<U>) {
        void* complete = dynamic_cast<void*>(p);
        const ClassInfo* dyn = FindRegisteredClass(std::type_index(typeid(*p)));
        if (dyn != nullptr && dyn != &ClassOf<U>()) {
            return Any(Any::Object{complete, dyn, complete, std::move(keep)});
        }
        return Any(Any::Object{static_cast<void*>(p), &ClassOf<U>(), complete, std::move(keep)});
    } else {
        return Any(Any::Object{static_cast<void*>(p), &ClassOf<U>(), p, std::move(keep)});
    }
}

// ---------------------------------------------------------------------------------
// Lua functions as C++ callables

template <typename R>
R ResultAs(lua_State* L, int index) {
    if constexpr (std::is_void_v<R>) {
        (void)L;
        (void)index;
    } else {
        return LuaValue<Plain<R>>::Get(L, index);
    }
}

template <typename R, typename... Args>
R CallLua(const LuaFunction& f, Args... args) {
    lua_State* L = f.State();
    if (L == nullptr) {
        if constexpr (std::is_void_v<R>) {
            return;
        } else {
            return R{};
        }
    }
    StackRestore restore(L);
    f.Push();
    (LuaValue<Plain<Args>>::Push(L, args), ...);
    ProtectedCall(L, static_cast<int>(sizeof...(Args)), std::is_void_v<R> ? 0 : 1);
    if constexpr (std::is_void_v<R>) {
        return;
    } else {
        return ResultAs<R>(L, -1);
    }
}

template <typename R, typename... Args>
struct LuaValue<engine::Delegate<R(Args...)>> {
    using D = engine::Delegate<R(Args...)>;
    static bool Is(lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnoneornil(L, i); }
    // Equal delegates for the same Lua function: identity = (state, function).
    static D Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) {
            return D();
        }
        if (!lua_isfunction(L, i)) {
            ThrowType(L, i, "function");
        }
        auto f = std::make_shared<LuaFunction>(L, i);
        const void* receiver = f->Token() ? static_cast<const void*>(f->Token().get()) : L;
        return D::Make(receiver, f->Identity(),
                       [f](Args... args) -> R { return CallLua<R, Args...>(*f, args...); });
    }
};

template <typename R, typename... Args>
struct LuaValue<std::function<R(Args...)>> {
    static bool Is(lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnoneornil(L, i); }
    static std::function<R(Args...)> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) {
            return nullptr;
        }
        if (!lua_isfunction(L, i)) {
            ThrowType(L, i, "function");
        }
        auto f = std::make_shared<LuaFunction>(L, i);
        return [f](Args... args) -> R { return CallLua<R, Args...>(*f, args...); };
    }
};

// Pushes a value of any supported type; answers the number of values pushed.
template <typename T>
int PushResult(lua_State* L, T&& v) {
    using P = Plain<T>;
    if constexpr (IsObjectType<P> && std::is_lvalue_reference_v<T>) {
        LuaValue<P>::PushRef(L, const_cast<P&>(v));
    } else if constexpr (IsObjectType<P>) {
        LuaValue<P>::PushValue(L, std::move(v));
    } else {
        LuaValue<P>::Push(L, v);
    }
    return 1;
}

template <typename... T>
int PushResult(lua_State* L, std::tuple<T...>&& values) {
    std::apply([L](auto&&... v) { (PushResult(L, std::forward<decltype(v)>(v)), ...); },
               std::move(values));
    return static_cast<int>(sizeof...(T));
}

template <typename A, typename B>
int PushResult(lua_State* L, std::pair<A, B>&& values) {
    PushResult(L, std::move(values.first));
    PushResult(L, std::move(values.second));
    return 2;
}

}  // namespace lua

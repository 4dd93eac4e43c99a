// The thunks that let Lua call C++: one lua_CFunction per bound function, generated
// from the function pointer given as a template argument.
//
// A bound member function checks its receiver (argument 1, the `self` of a `:` call)
// and converts the remaining arguments with LuaValue; a free or static function converts
// all of them. Extra arguments are ignored, as Lua does. Every thunk is registered as a
// C closure whose first upvalue is its qualified name ("Transform.Find"), which error
// messages start with. C++ exceptions never cross into Lua: they are caught at the thunk
// and raised as Lua errors with their message (a LuaError from a nested call keeps its
// message unchanged, so it is reported only once).
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lua/LuaError.h"
#include "lua/LuaValue.h"

namespace lua {

// ---------------------------------------------------------------------------------
// Function traits

template <typename F>
struct FnTraits;

template <typename R, typename... A>
struct FnTraits<R (*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
    using Class = void;
    static constexpr bool IS_MEMBER = false;
};
template <typename R, typename... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

template <typename R, typename C, typename... A>
struct FnTraits<R (C::*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
    using Class = C;
    static constexpr bool IS_MEMBER = true;
};
template <typename R, typename C, typename... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...)> {};

// One function of an overload set, picked by its signature, to bind it directly:
//
//     .Method<lua::Select<float(const std::string&) const>(&Store::GetFloat)>("GetFloat")
//     .StaticFunction<lua::Select<void(const std::string&)>(&Events::Invoke)>("Invoke")
//
// When the set also holds a member template, name the class too:
// lua::Select<R(A), C>(&C::F).
template <typename Sig, typename C>
constexpr Sig C::*Select(Sig C::*member) {
    return member;
}
template <typename Sig>
constexpr Sig* Select(Sig* function) {
    return function;
}

// The class a member is called on: `Self`, the class it was registered with (the
// member's own class or one derived from it), or, with no such class (void), the
// member's class.
template <typename Member, typename Self>
struct ReceiverOf {
    static_assert(std::is_base_of_v<Member, Self>,
                  "a member is registered with its own class or a class derived from it");
    using Type = Self;
};
template <typename Member>
struct ReceiverOf<Member, void> {
    using Type = Member;
};
template <typename Member, typename Self>
using Receiver = typename ReceiverOf<std::remove_cv_t<Member>, Self>::Type;

// ---------------------------------------------------------------------------------
// Errors at the boundary

// Pushes "<qualified name>: <message>" (the name is the thunk's first upvalue) for the
// caller to raise.
int RaiseCppError(lua_State* L, const char* message);

// Argument `index` is named as argument number index - `firstArgument` + 1.
void RaiseArgError(lua_State* L, const LuaArgError& error, int firstArgument);

template <int (*Impl)(lua_State*), int FIRST_ARGUMENT = 1>
int Guarded(lua_State* L) {
    try {
        return Impl(L);
    } catch (const LuaError& e) {
        lua_pushlstring(L, e.Message().data(), e.Message().size());
    } catch (const LuaArgError& e) {
        RaiseArgError(L, e, FIRST_ARGUMENT);
    } catch (const std::exception& e) {
        RaiseCppError(L, e.what());
    } catch (...) {
        RaiseCppError(L, "unknown C++ error");
    }
    return lua_error(L);
}

// ---------------------------------------------------------------------------------
// Argument conversion

template <typename A>
using ArgHolder = decltype(LuaValue<Plain<A>>::Get(std::declval<lua_State*>(), 0));

template <typename A>
constexpr bool IsOptionalArg() {
    using P = Plain<A>;
    return std::is_pointer_v<P> || std::is_same_v<P, bool> ||
           (IsValueFamily<P>::value && !std::is_same_v<P, std::string> &&
            !std::is_same_v<P, engine::Vector2> && !std::is_same_v<P, engine::Vector3> &&
            !std::is_same_v<P, engine::Vector4> && !std::is_same_v<P, engine::Color> &&
            !std::is_same_v<P, engine::Quaternion>);
}

template <typename Args, std::size_t... I>
bool MatchesArgs(lua_State* L, int first, std::index_sequence<I...>) {
    int given = lua_gettop(L) - first + 1;
    constexpr int COUNT = static_cast<int>(sizeof...(I));
    if (given > COUNT) {
        return false;
    }
    bool ok = true;
    ((ok = ok && (static_cast<int>(I) < given ? LuaValue<Plain<std::tuple_element_t<I, Args>>>::Is(
                                                    L, first + static_cast<int>(I))
                                              : IsOptionalArg<std::tuple_element_t<I, Args>>())),
     ...);
    return ok;
}

// Reads argument `index` for parameter type A (errors carry the index).
template <typename A>
inline ArgHolder<A> ReadArg(lua_State* L, int index, int /*position*/) {
    return LuaValue<Plain<A>>::Get(L, index);
}

template <auto F, typename Self, std::size_t... I>
int InvokeWith(lua_State* L, Self* self, int first, std::index_sequence<I...>) {
    using T = FnTraits<decltype(F)>;
    using Args = typename T::Args;
    std::tuple<ArgHolder<std::tuple_element_t<I, Args>>...> args{
        ReadArg<std::tuple_element_t<I, Args>>(L, first + static_cast<int>(I),
                                               static_cast<int>(I) + 1)...};
    if constexpr (std::is_void_v<typename T::Ret>) {
        if constexpr (T::IS_MEMBER) {
            (self->*F)(std::get<I>(args)...);
        } else {
            F(std::get<I>(args)...);
        }
        return 0;
    } else {
        if constexpr (T::IS_MEMBER) {
            return PushResult(L, (self->*F)(std::get<I>(args)...));
        } else {
            return PushResult(L, F(std::get<I>(args)...));
        }
    }
}

// CheckSelf when argument 1 is not a live box of exactly C: a box of a class derived from
// C, or an error. Kept out of line, so that the common case inlines into each thunk.
template <typename C>
[[gnu::noinline]] C* CheckSelfOtherwise(lua_State* L) {
    if (lua_isnoneornil(L, 1) || ToBox(L, 1) == nullptr) {
        throw LuaArgError(ClassOf<C>().DisplayName() + " expected as self, got " +
                          DescribeValue(L, 1) + " (call methods with ':')");
    }
    return static_cast<C*>(CheckObject(L, 1, &ClassOf<C>(), false, /*asSelf=*/true));
}

// The receiver of a member: argument 1, a live box of C or of a class derived from it.
template <typename C>
inline C* CheckSelf(lua_State* L) {
    if (Box* box = ToBox(L, 1); box != nullptr && box->cls == &ClassOf<C>() && box->Alive()) {
        return static_cast<C*>(box->ptr);
    }
    return CheckSelfOtherwise<C>(L);
}

// Calls F: a member function on the receiver `self` (checked as Receiver<its class,
// Self>), or a free or static function.
template <auto F, typename Self = void>
int CallBound(lua_State* L) {
    using T = FnTraits<decltype(F)>;
    constexpr std::size_t N = std::tuple_size_v<typename T::Args>;
    if constexpr (T::IS_MEMBER) {
        using C = typename T::Class;
        C* self = CheckSelf<Receiver<C, Self>>(L);
        return InvokeWith<F>(L, self, 2, std::make_index_sequence<N>{});
    } else {
        return InvokeWith<F, void>(L, nullptr, 1, std::make_index_sequence<N>{});
    }
}

// Extension methods: a free function whose first parameter is the object (C& or C*)
// is called like a member function, with that parameter taken from `self`.
template <auto F, typename Self, std::size_t... I>
int InvokeExtension(lua_State* L, std::index_sequence<I...>) {
    using T = FnTraits<decltype(F)>;
    using Args = typename T::Args;
    using SelfArg = Plain<std::tuple_element_t<0, Args>>;
    using C = std::remove_cv_t<std::remove_pointer_t<SelfArg>>;
    C* self = CheckSelf<Receiver<C, Self>>(L);
    std::tuple<ArgHolder<std::tuple_element_t<I + 1, Args>>...> args{
        ReadArg<std::tuple_element_t<I + 1, Args>>(L, 2 + static_cast<int>(I),
                                                   static_cast<int>(I) + 1)...};
    auto call = [&]() -> decltype(auto) {
        if constexpr (std::is_pointer_v<SelfArg>) {
            return F(self, std::get<I>(args)...);
        } else {
            return F(*self, std::get<I>(args)...);
        }
    };
    if constexpr (std::is_void_v<typename T::Ret>) {
        call();
        return 0;
    } else {
        return PushResult(L, call());
    }
}

template <auto F, typename Self = void>
int CallExtension(lua_State* L) {
    constexpr std::size_t N = std::tuple_size_v<typename FnTraits<decltype(F)>::Args>;
    static_assert(N >= 1, "an extension method takes the object first");
    return InvokeExtension<F, Self>(L, std::make_index_sequence<N - 1>{});
}

// The thunk of a member function or an extension method, called on objects of `Self`
// (see Receiver).
template <auto F, typename Self = void>
int MethodThunk(lua_State* L) {
    if constexpr (FnTraits<decltype(F)>::IS_MEMBER) {
        return Guarded<&CallBound<F, Self>, 2>(L);
    } else {
        return Guarded<&CallExtension<F, Self>, 2>(L);
    }
}

// The thunk of F.
template <auto F>
int Thunk(lua_State* L) {
    return Guarded < &CallBound<F>, FnTraits<decltype(F)>::IS_MEMBER ? 2 : 1 > (L);
}

template <auto F>
bool Matches(lua_State* L) {
    using T = FnTraits<decltype(F)>;
    constexpr std::size_t N = std::tuple_size_v<typename T::Args>;
    if constexpr (T::IS_MEMBER) {
        return MatchesArgs<typename T::Args>(L, 2, std::make_index_sequence<N>{});
    } else {
        return MatchesArgs<typename T::Args>(L, 1, std::make_index_sequence<N>{});
    }
}

// Several functions under one name: the first whose parameters fit the arguments (by
// count and by type) is called.
[[noreturn]] void ThrowNoOverload(lua_State* L, bool member);

template <typename Self, auto... Fs>
int CallOverloaded(lua_State* L) {
    int result = -1;
    constexpr bool member = (FnTraits<decltype(Fs)>::IS_MEMBER || ...);
    auto attempt = [&](auto call, bool matches) {
        if (result < 0 && matches) {
            result = call(L);
        }
    };
    (attempt(&CallBound<Fs, Self>, result < 0 && Matches<Fs>(L)), ...);
    if (result < 0) {
        ThrowNoOverload(L, member);
    }
    return result;
}

// The thunk of several member functions (called on objects of `Self`) or several
// free or static functions (Self void) under one name.
template <typename Self, auto... Fs>
int OverloadThunk(lua_State* L) {
    constexpr bool MEMBER = (FnTraits<decltype(Fs)>::IS_MEMBER || ...);
    return Guarded < &CallOverloaded<Self, Fs...>, MEMBER ? 2 : 1 > (L);
}

// ---------------------------------------------------------------------------------
// Data members and static variables

template <typename M>
struct MemberTraits;
template <typename T, typename C>
struct MemberTraits<T C::*> {
    using Type = T;
    using Class = C;
};

template <auto M, typename Self>
int GetFieldImpl(lua_State* L) {
    using MT = MemberTraits<decltype(M)>;
    typename MT::Class* self = CheckSelf<Receiver<typename MT::Class, Self>>(L);
    return PushResult(L, self->*M);
}

template <auto M, typename Self>
int SetFieldImpl(lua_State* L) {
    using MT = MemberTraits<decltype(M)>;
    typename MT::Class* self = CheckSelf<Receiver<typename MT::Class, Self>>(L);
    self->*M = ReadArg<typename MT::Type>(L, 2, 1);
    return 0;
}

// The thunks that read and write the data member M of objects of `Self`.
template <auto M, typename Self = void>
int FieldGetter(lua_State* L) {
    return Guarded<&GetFieldImpl<M, Self>>(L);
}
template <auto M, typename Self = void>
int FieldSetter(lua_State* L) {
    return Guarded<&SetFieldImpl<M, Self>, 2>(L);
}

template <auto* V>
int GetStaticImpl(lua_State* L) {
    return PushResult(L, *V);
}
template <auto* V>
int SetStaticImpl(lua_State* L) {
    using T = std::remove_reference_t<decltype(*V)>;
    *V = ReadArg<T>(L, 1, 1);
    return 0;
}
template <auto* V>
int StaticGetter(lua_State* L) {
    return Guarded<&GetStaticImpl<V>>(L);
}
template <auto* V>
int StaticSetter(lua_State* L) {
    return Guarded<&SetStaticImpl<V>>(L);
}

// Constructors: T(Args...) boxed and owned by Lua.
template <typename T, typename... Args>
T* MakeNew(Args... args) {
    return new T(std::forward<Args>(args)...);
}

template <typename T, typename... Args, std::size_t... I>
int ConstructWith(lua_State* L, int first, std::index_sequence<I...>) {
    using Tuple = std::tuple<Args...>;
    std::tuple<ArgHolder<std::tuple_element_t<I, Tuple>>...> args{
        ReadArg<std::tuple_element_t<I, Tuple>>(L, first + static_cast<int>(I),
                                                static_cast<int>(I) + 1)...};
    auto owned = std::make_shared<T>(std::get<I>(args)...);
    PushObject(L, owned.get(), owned);
    return 1;
}

template <typename T, typename... Args>
int ConstructImpl(lua_State* L) {
    return ConstructWith<T, Args...>(L, 1, std::index_sequence_for<Args...>{});
}

template <typename T, typename... Args>
int Constructor(lua_State* L) {
    return Guarded<&ConstructImpl<T, Args...>>(L);
}

}  // namespace lua

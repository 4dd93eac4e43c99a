// The binding's object model: how C++ objects appear in Lua.
//
// Every registered C++ class has one process-wide ClassInfo (its Lua name, its
// registered bases and how to cast to them). A C++ object reaches Lua as one full
// userdata, a Box: the object's address, its ClassInfo and, when Lua shares ownership,
// a shared_ptr that keeps it alive. The same object always gives the same Lua value
// (a weak-valued cache keyed by the object's address), so `==` and table keys work.
//
// Scene objects and components (engine::Object) are always held by shared_ptr, so a
// box never points at freed memory; once the object is destroyed the box reads as
// absent: `IsNull(x)` answers true, `tostring(x)` says "destroyed Transform", and any
// member access raises a Lua error naming the type and the member.
//
// Everything here runs on the thread that owns the Lua state (the frame thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/core/Object.h"
#include "lua/LuaApi.h"

namespace lua {

struct ClassInfo;

// How a value of one class is seen as a value of one of its bases.
using UpcastFn = void* (*)(void*);

struct ClassInfo {
    std::string name;  // empty until registered
    std::type_index type;
    bool isEngineObject = false;
    engine::Object* (*asEngineObject)(void*) = nullptr;
    std::vector<std::pair<const ClassInfo*, UpcastFn>> bases;

    explicit ClassInfo(std::type_index t) : type(t) {}

    // `p` (an object of this class) as an object of `target`, or null when `target` is
    // not this class or one of its bases.
    void* CastTo(void* p, const ClassInfo* target) const;
    bool IsA(const ClassInfo* target) const;
    const std::string& DisplayName() const;
};

// The ClassInfo of T (created on first use, registered or not).
template <typename T>
ClassInfo& ClassOf() {
    using U = std::remove_cv_t<T>;
    static ClassInfo* info = [] {
        auto* ci = new ClassInfo(std::type_index(typeid(U)));
        if constexpr (std::is_base_of_v<engine::Object, U>) {
            ci->isEngineObject = true;
            ci->asEngineObject = [](void* p) -> engine::Object* { return static_cast<U*>(p); };
        }
        return ci;
    }();
    return *info;
}

// Registered classes by C++ type, to find the most derived registered class of a
// polymorphic object.
void RegisterClassType(ClassInfo* info);
const ClassInfo* FindRegisteredClass(std::type_index type);
// The registered class with this Lua name, or null.
const ClassInfo* FindClassByName(const std::string& name);

// The userdata of a C++ object. Its metatable is one the binding registered (a class's
// instance metatable, or the plain one of unregistered classes); that, not anything in
// the box's memory, is what tells a box from a foreign userdata (an lpeg pattern, a
// socket, a `newproxy`).
struct Box {
    void* ptr = nullptr;
    const ClassInfo* cls = nullptr;
    const engine::Object* object = nullptr;  // set for scene objects and components
    const void* cacheKey = nullptr;          // address of the complete object
    std::shared_ptr<void> keep;              // empty for objects Lua does not own

    bool Alive() const { return object == nullptr || object->IsAlive(); }
};

// Pushes a box for `ptr` (of class `cls`, at the address that class expects); reuses the
// cached userdata for the same object. `cacheKey` is the address of the complete object.
void PushBox(lua_State* L, void* ptr, const ClassInfo* cls, const void* cacheKey,
             std::shared_ptr<void> keep);

namespace detail {

// Addresses of boxes this thread has made or already recognised by their metatable, so
// that the common case (a method's receiver, an object argument) costs no push and
// comparison of the metatable. An entry leaves when its box is finalized (CollectBox),
// and the VM frees a box's memory only after that, so an address found here is the
// memory of a live box (a light userdata holding that address names the same box). This
// holds as long as class metatables keep their __gc and a state stays on the thread that
// made it, as the binding's states do.
struct KnownBoxes {
    static constexpr std::size_t SIZE = 64;  // direct-mapped by address
    const void* slots[SIZE];                 // zero-initialised: thread storage

    static std::size_t SlotOf(const void* p) {
        auto a = reinterpret_cast<std::uintptr_t>(p);
        return static_cast<std::size_t>((a >> 4) ^ (a >> 10)) % SIZE;
    }
    bool Contains(const void* p) const { return slots[SlotOf(p)] == p; }
    void Add(const void* p) { slots[SlotOf(p)] = p; }
    void Remove(const void* p) {
        if (Contains(p)) {
            slots[SlotOf(p)] = nullptr;
        }
    }
};

inline thread_local KnownBoxes t_knownBoxes;

// ToBox for an address not (or no longer) in t_knownBoxes: looks at the metatable.
Box* RecogniseBox(lua_State* L, int index, void* payload);

}  // namespace detail

// The box at `index`, or null when the value there is not one of ours. A box is a full
// userdata whose metatable is one of the binding's metatables of this state (the class
// metatables and the plain one, kept in the registry where scripts cannot add to them).
// Nothing in a foreign userdata's memory is read.
inline Box* ToBox(lua_State* L, int index) {
    void* p = lua_touserdata(L, index);
    if (p == nullptr) {
        return nullptr;
    }
    if (detail::t_knownBoxes.Contains(p)) {
        return static_cast<Box*>(p);
    }
    return detail::RecogniseBox(L, index, p);
}

// Whether the value is nil, or a box of a destroyed engine object.
bool IsNullValue(lua_State* L, int index);

// Pushes a C++ object as its most derived registered class.
template <typename T>
void PushObject(lua_State* L, T* object, std::shared_ptr<void> keep) {
    if (object == nullptr) {
        lua_pushnil(L);
        return;
    }
    using U = std::remove_cv_t<T>;
    U* p = const_cast<U*>(object);
    if constexpr (std::is_polymorphic_v<U>) {
        void* complete = dynamic_cast<void*>(p);
        const ClassInfo* dyn = FindRegisteredClass(std::type_index(typeid(*p)));
        if (dyn != nullptr && dyn != &ClassOf<U>()) {
            PushBox(L, complete, dyn, complete, std::move(keep));
            return;
        }
        PushBox(L, static_cast<void*>(p), &ClassOf<U>(), complete, std::move(keep));
    } else {
        PushBox(L, static_cast<void*>(p), &ClassOf<U>(), p, std::move(keep));
    }
}

// Engine objects: Lua always shares ownership, whatever pointer the caller has.
template <typename T>
std::shared_ptr<void> KeepFor(T* object) {
    if constexpr (std::is_base_of_v<engine::Object, std::remove_cv_t<T>>) {
        if (object != nullptr) {
            return const_cast<std::remove_cv_t<T>*>(object)->shared_from_this();
        }
    }
    return nullptr;
}

// Raised by argument checks; turned into a Lua error at the binding boundary. `index`
// is the stack index of the offending argument (0 when not known), from which the
// boundary names its position.
class LuaArgError : public std::exception {
public:
    explicit LuaArgError(std::string message, int index = 0)
        : m_message(std::move(message)), m_index(index) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    int Index() const { return m_index; }

private:
    std::string m_message;
    int m_index;
};

// A readable name of the Lua value at `index` ("nil", "number", "Transform", ...).
std::string DescribeValue(lua_State* L, int index);

// The object of class T at `index`, checked: a box of T or of a class derived from it,
// alive if it is an engine object. `allowNil` lets nil through as null. Errors name the
// argument by its stack index, or, with `asSelf`, as the receiver of a method ("self").
void* CheckObject(lua_State* L, int index, const ClassInfo* target, bool allowNil,
                  bool asSelf = false);

template <typename T>
T* CheckObjectAs(lua_State* L, int index, bool allowNil) {
    const ClassInfo* target = &ClassOf<T>();
    if (Box* box = ToBox(L, index); box != nullptr && box->cls == target && box->Alive()) {
        return static_cast<T*>(box->ptr);  // the common case: exact class, alive
    }
    return static_cast<T*>(CheckObject(L, index, target, allowNil));
}

// The shared ownership of the object at `index` (for callers that keep it).
std::shared_ptr<void> KeepOf(lua_State* L, int index);

}  // namespace lua

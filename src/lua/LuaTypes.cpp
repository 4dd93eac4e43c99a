#include "lua/LuaTypes.h"

#include "engine/core/Mutex.h"

#include <cxxabi.h>

#include <cstdlib>
#include <new>

#include "lua/LuaRegistry.h"

namespace lua {

namespace {

std::string Demangle(const char* mangled) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
    std::free(demangled);
    return name;
}

struct TypeTable {
    engine::Mutex mutex;
    std::unordered_map<std::type_index, ClassInfo*> byType GUARDED_BY(mutex);
    std::unordered_map<std::string, ClassInfo*> byName GUARDED_BY(mutex);
};

TypeTable& Types() {
    static TypeTable* table = new TypeTable();
    return *table;
}

}  // namespace

void* ClassInfo::CastTo(void* p, const ClassInfo* target) const {
    if (target == this) {
        return p;
    }
    for (const auto& [base, up] : bases) {
        if (void* q = base->CastTo(up(p), target)) {
            return q;
        }
    }
    return nullptr;
}

bool ClassInfo::IsA(const ClassInfo* target) const {
    if (target == this) {
        return true;
    }
    for (const auto& base : bases) {
        if (base.first->IsA(target)) {
            return true;
        }
    }
    return false;
}

const std::string& ClassInfo::DisplayName() const {
    if (name.empty()) {
        static thread_local std::string fallback;
        fallback = Demangle(type.name());
        return fallback;
    }
    return name;
}

void RegisterClassType(ClassInfo* info) {
    TypeTable& t = Types();
    engine::MutexLock lock(t.mutex);
    t.byType[info->type] = info;
    if (!info->name.empty()) {
        t.byName[info->name] = info;
    }
}

const ClassInfo* FindClassByName(const std::string& name) {
    TypeTable& t = Types();
    engine::MutexLock lock(t.mutex);
    auto it = t.byName.find(name);
    return it == t.byName.end() ? nullptr : it->second;
}

const ClassInfo* FindRegisteredClass(std::type_index type) {
    TypeTable& t = Types();
    engine::MutexLock lock(t.mutex);
    auto it = t.byType.find(type);
    return it == t.byType.end() || it->second->name.empty() ? nullptr : it->second;
}

namespace detail {

Box* RecogniseBox(lua_State* L, int index, void* payload) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_getmetatable(L, index) == 0) {
        return nullptr;
    }
    PushRegistryTable(L, RegistryTable::BoxMetatables);
    lua_insert(L, -2);
    lua_rawget(L, -2);
    bool ours = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    if (!ours) {
        return nullptr;
    }
    t_knownBoxes.Add(payload);
    return static_cast<Box*>(payload);
}

}  // namespace detail

void PushBox(lua_State* L, void* ptr, const ClassInfo* cls, const void* cacheKey,
             std::shared_ptr<void> keep) {
    PushRegistryTable(L, RegistryTable::ObjectCache);
    lua_pushlightuserdata(L, const_cast<void*>(cacheKey));
    lua_rawget(L, -2);
    // The cache holds nothing but boxes. A box being finalized is never found: the
    // collector drops finalized userdata from weak values before their __gc runs.
    if (auto* cached = static_cast<Box*>(lua_touserdata(L, -1));
        cached != nullptr && cached->cls == cls) {
        if (!cached->keep && keep) {
            // The object was first seen as a reference; now Lua is given a share of it.
            cached->keep = std::move(keep);
        }
        lua_remove(L, -2);  // the cache table
        return;
    }
    lua_pop(L, 1);
    void* memory = lua_newuserdata(L, sizeof(Box));
    auto* box = new (memory) Box();
    box->ptr = ptr;
    box->cls = cls;
    box->object = cls->isEngineObject ? cls->asEngineObject(ptr) : nullptr;
    box->keep = std::move(keep);
    box->cacheKey = cacheKey;
    if (!PushClassMetatable(L, cls)) {
        // Unregistered class: a plain box, usable as a handle only.
        PushRegistryTable(L, RegistryTable::PlainMetatable);
    }
    lua_setmetatable(L, -2);
    detail::t_knownBoxes.Add(box);
    lua_pushlightuserdata(L, const_cast<void*>(cacheKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);  // cache[key] = userdata
    lua_remove(L, -2);  // the cache table
}

bool IsNullValue(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) {
        return true;
    }
    Box* box = ToBox(L, index);
    return box != nullptr && !box->Alive();
}

std::string DescribeValue(lua_State* L, int index) {
    if (Box* box = ToBox(L, index)) {
        std::string name = box->cls->DisplayName();
        return box->Alive() ? name : "destroyed " + name;
    }
    return lua_typename(L, lua_type(L, index));
}

void* CheckObject(lua_State* L, int index, const ClassInfo* target, bool allowNil, bool asSelf) {
    auto fail = [&](const std::string& message) {
        if (asSelf) {
            throw LuaArgError("self: " + message);
        }
        throw LuaArgError(message, index > 0 ? index : 0);
    };
    if (lua_isnoneornil(L, index)) {
        if (allowNil) {
            return nullptr;
        }
        fail(target->DisplayName() + " expected, got " +
             (lua_isnone(L, index) ? "no value" : "nil"));
    }
    Box* box = ToBox(L, index);
    if (box == nullptr) {
        fail(target->DisplayName() + " expected, got " + DescribeValue(L, index));
    }
    if (!box->Alive()) {
        fail("the " + box->cls->DisplayName() + " has been destroyed");
    }
    void* p = box->cls->CastTo(box->ptr, target);
    if (p == nullptr) {
        fail(target->DisplayName() + " expected, got " + box->cls->DisplayName());
    }
    return p;
}

std::shared_ptr<void> KeepOf(lua_State* L, int index) {
    Box* box = ToBox(L, index);
    return box ? box->keep : nullptr;
}

}  // namespace lua

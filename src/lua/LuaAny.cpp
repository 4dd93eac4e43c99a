#include "lua/LuaAny.h"

#include <cmath>

#include "engine/core/Errors.h"
#include "lua/LuaFunction.h"
#include "lua/LuaStack.h"
#include "lua/LuaTypes.h"

namespace lua {

const std::string& Any::AsString() const {
    static const std::string empty;
    return IsString() ? std::get<std::string>(m_value) : empty;
}

const Any::Table& Any::AsTable() const {
    static const Table empty;
    return IsTable() ? *std::get<std::shared_ptr<Table>>(m_value) : empty;
}

const Any::Function& Any::AsFunction() const {
    static const Function none;
    return IsFunction() ? std::get<Function>(m_value) : none;
}

const Any::Object& Any::AsObject() const {
    static const Object none;
    return IsObject() ? std::get<Object>(m_value) : none;
}

Any Any::Get(const Any& key) const {
    for (const auto& [k, v] : AsTable()) {
        if (k == key) {
            return v;
        }
    }
    return Any();
}

bool operator==(const Any& a, const Any& b) {
    if (a.m_value.index() != b.m_value.index()) {
        return false;
    }
    if (a.IsTable()) {
        return std::get<std::shared_ptr<Any::Table>>(a.m_value) ==
               std::get<std::shared_ptr<Any::Table>>(b.m_value);
    }
    if (a.IsFunction()) {
        const auto& fa = a.AsFunction();
        const auto& fb = b.AsFunction();
        return fa == fb || (fa && fb && fa->Identity() == fb->Identity());
    }
    return a.m_value == b.m_value;
}

void Any::Push(lua_State* L) const {
    StackCheck check(L, 1);
    struct Visitor {
        lua_State* L;
        void operator()(const Nil&) const { lua_pushnil(L); }
        void operator()(bool b) const { lua_pushboolean(L, b ? 1 : 0); }
        void operator()(double d) const { lua_pushnumber(L, d); }
        void operator()(const std::string& s) const { lua_pushlstring(L, s.data(), s.size()); }
        void operator()(const std::shared_ptr<Table>& t) const {
            lua_createtable(L, 0, static_cast<int>(t->size()));
            for (const auto& [k, v] : *t) {
                if (k.IsNil()) {
                    continue;
                }
                k.Push(L);
                v.Push(L);
                lua_rawset(L, -3);
            }
        }
        void operator()(const Function& f) const {
            if (!f || !f->Push()) {
                lua_pushnil(L);
            } else if (f->State() != L) {
                lua_xmove(f->State(), L, 1);
            }
        }
        void operator()(const Object& o) const {
            if (o.ptr == nullptr) {
                lua_pushnil(L);
            } else {
                PushBox(L, o.ptr, o.cls, o.cacheKey, o.keep);
            }
        }
    };
    std::visit(Visitor{L}, m_value);
}

Any Any::FromStack(lua_State* L, int index, int depth) {
    StackCheck check(L);
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    switch (lua_type(L, index)) {
        case LUA_TNIL:
        case LUA_TNONE:
            return Any();
        case LUA_TBOOLEAN:
            return Any(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER:
            return Any(static_cast<double>(lua_tonumber(L, index)));
        case LUA_TSTRING: {
            std::size_t len = 0;
            const char* s = lua_tolstring(L, index, &len);
            return Any(std::string(s, len));
        }
        case LUA_TTABLE: {
            if (depth <= 0) {
                throw engine::ArgumentError("table nested too deeply to convert");
            }
            Table t;
            int n = static_cast<int>(lua_objlen(L, index));
            for (int i = 1; i <= n; ++i) {
                lua_rawgeti(L, index, i);
                t.emplace_back(Any(i), FromStack(L, -1, depth - 1));
                lua_pop(L, 1);
            }
            lua_pushnil(L);
            while (lua_next(L, index) != 0) {
                bool inArray = false;
                if (lua_type(L, -2) == LUA_TNUMBER) {
                    double k = lua_tonumber(L, -2);
                    inArray = k >= 1 && k <= n && std::floor(k) == k;
                }
                if (!inArray) {
                    t.emplace_back(FromStack(L, -2, depth - 1), FromStack(L, -1, depth - 1));
                }
                lua_pop(L, 1);
            }
            return Any(std::move(t));
        }
        case LUA_TFUNCTION:
            return Any(std::make_shared<LuaFunction>(L, index));
        case LUA_TUSERDATA:
            if (Box* box = ToBox(L, index)) {
                return Any(Object{box->ptr, box->cls, box->cacheKey, box->keep});
            }
            return Any();
        default:
            return Any();
    }
}

}  // namespace lua

// Any: a Lua value held in C++ (nil, boolean, number, text, table, function or object).
//
// Used where values cross the boundary without a fixed C++ type: the argument and
// result arrays of CallFunction and Util.CallMethod. Tables are copied into an ordered
// list of key/value pairs (array part first); functions are kept as LuaFunction
// references; objects keep their shared ownership.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lua/LuaApi.h"

namespace lua {

class LuaFunction;
struct ClassInfo;

class Any {
public:
    struct Nil {
        bool operator==(const Nil&) const { return true; }
    };
    struct Object {
        void* ptr = nullptr;
        const ClassInfo* cls = nullptr;
        const void* cacheKey = nullptr;
        std::shared_ptr<void> keep;
        bool operator==(const Object& o) const { return ptr == o.ptr && cls == o.cls; }
    };
    using Table = std::vector<std::pair<Any, Any>>;
    using Function = std::shared_ptr<LuaFunction>;

    Any() = default;
    Any(std::nullptr_t) {}                                            // NOLINT: nil
    Any(bool b) : m_value(b) {}                                       // NOLINT
    Any(int i) : m_value(static_cast<double>(i)) {}                   // NOLINT
    Any(std::int64_t i) : m_value(static_cast<double>(i)) {}          // NOLINT
    Any(double d) : m_value(d) {}                                     // NOLINT
    Any(const char* s) : m_value(std::string(s)) {}                   // NOLINT
    Any(std::string s) : m_value(std::move(s)) {}                     // NOLINT
    Any(Table t) : m_value(std::make_shared<Table>(std::move(t))) {}  // NOLINT
    Any(Function f) : m_value(std::move(f)) {}                        // NOLINT
    Any(Object o) : m_value(std::move(o)) {}                          // NOLINT

    bool IsNil() const { return std::holds_alternative<Nil>(m_value); }
    bool IsBool() const { return std::holds_alternative<bool>(m_value); }
    bool IsNumber() const { return std::holds_alternative<double>(m_value); }
    bool IsString() const { return std::holds_alternative<std::string>(m_value); }
    bool IsTable() const { return std::holds_alternative<std::shared_ptr<Table>>(m_value); }
    bool IsFunction() const { return std::holds_alternative<Function>(m_value); }
    bool IsObject() const { return std::holds_alternative<Object>(m_value); }

    bool AsBool() const { return IsBool() ? std::get<bool>(m_value) : !IsNil(); }
    double AsNumber() const { return IsNumber() ? std::get<double>(m_value) : 0.0; }
    const std::string& AsString() const;
    const Table& AsTable() const;
    const Function& AsFunction() const;
    const Object& AsObject() const;

    // Table lookups by key (number keys compare numerically); nil when absent.
    Any Get(const Any& key) const;
    Any operator[](int index) const { return Get(Any(index)); }
    Any operator[](const char* key) const { return Get(Any(key)); }

    // Pushes the value; tables are rebuilt as new Lua tables.
    void Push(lua_State* L) const;
    // Reads the value at `index`; tables are copied (nested tables too, to `depth`).
    static Any FromStack(lua_State* L, int index, int depth = 16);

    friend bool operator==(const Any& a, const Any& b);

private:
    std::variant<Nil, bool, double, std::string, std::shared_ptr<Table>, Function, Object> m_value;
};

}  // namespace lua

// ScriptValue: a value that a script hands a component to keep and give back unchanged
// (the argument of an animation-event registration, the value of a broadcast), held
// opaquely with the hash code that identifies it. The Lua binding makes them from Lua
// values and turns them back into those very values; C++ callers make their own.
#pragma once

#include <cstdint>
#include <memory>

class ScriptValue {
public:
    virtual ~ScriptValue() = default;
    virtual std::int32_t GetHashCode() const = 0;

protected:
    ScriptValue() = default;
    ScriptValue(const ScriptValue&) = default;
    ScriptValue& operator=(const ScriptValue&) = default;
};

using ScriptValuePtr = std::shared_ptr<const ScriptValue>;

// FieldValue: one value of a component field, as an object template (or another caller
// of the component field table, such as the Lua binding) gives it, with the typed
// conversions that field setters use.
//
// A value is JSON. `Get<T>()` converts it to the setter's type and raises FormatError
// with the reason when it does not fit:
//   bool                  true / false
//   integers, enums       a number without fraction, in the type's range
//   float, double         a number
//   std::string           a string
//   Vector2 / Vector3     [x, y] / [x, y] or [x, y, z]
//   Quaternion            [x, y, z, w]
//   Color                 [r, g, b] or [r, g, b, a] (0..1), or "#RRGGBB" / "#RRGGBBAA"
//   std::vector<T>        an array of values of T
//   GameObject*, shared_ptr<GameObject>, Transform*, a component type (pointer or
//   shared_ptr)           {"$ref": "path/of/a/child"} relative to the template root ("" is
//                         the root), or null; a component is the first of that type on
//                         the object found
//   shared_ptr<an asset>  a path of the asset ("UI/bar" for a sprite), or null; a missing
//                         asset is null, with a warning
// Object references need an object resolver and assets an asset loader; a FieldValue
// made without them raises FormatError for such values.
//
// Frame thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/core/Color.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector.h"

namespace engine {

class FieldValue {
public:
    // The object at a "/"-separated path below the template root ("" for the root), or
    // null when there is none.
    using ObjectResolver = std::function<GameObject*(std::string_view path)>;

    explicit FieldValue(const nlohmann::json& json, const ObjectResolver* objects = nullptr,
                        const AssetLoader* assets = nullptr)
        : m_json(json), m_objects(objects), m_assets(assets) {}

    const nlohmann::json& Json() const { return m_json; }
    bool IsNull() const { return m_json.is_null(); }

    template <typename T>
    T Get() const;

private:
    template <typename T>
    struct IsVector : std::false_type {};
    template <typename U, typename A>
    struct IsVector<std::vector<U, A>> : std::true_type {};
    template <typename T>
    struct IsSharedPtr : std::false_type {};
    template <typename U>
    struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {
        using Element = U;
    };

    [[noreturn]] static void Fail(const std::string& reason) { throw FormatError(reason); }
    double Number() const;
    // A number in float's range.
    float Float() const;
    std::int64_t Integer(std::int64_t lo, std::uint64_t hi) const;
    std::vector<float> Floats(std::size_t minCount, std::size_t maxCount) const;
    Color ColorValue() const;
    // Null for a JSON null; raises FormatError for anything else that does not name an
    // object.
    GameObject* ReferencedObject() const;
    std::shared_ptr<Object> LoadAsset(AssetKind kind) const;

    template <typename C>
    std::shared_ptr<C> ComponentOf() const {
        GameObject* go = ReferencedObject();
        if (go == nullptr) {
            return nullptr;
        }
        auto component = go->GetComponent<C>();
        if (!component) {
            Fail("object '" + go->Name() + "' has no component of the referenced type");
        }
        return component;
    }

    const nlohmann::json& m_json;
    const ObjectResolver* m_objects;
    const AssetLoader* m_assets;
};

template <typename T>
T FieldValue::Get() const {
    using V = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<V, bool>) {
        if (!m_json.is_boolean()) {
            Fail("expected true or false");
        }
        return m_json.get<bool>();
    } else if constexpr (std::is_enum_v<V>) {
        using U = std::underlying_type_t<V>;
        return static_cast<V>(Get<U>());
    } else if constexpr (std::is_integral_v<V>) {
        const auto lo = static_cast<std::int64_t>(std::numeric_limits<V>::min());
        const auto hi = static_cast<std::uint64_t>(std::numeric_limits<V>::max());
        return static_cast<V>(Integer(lo, hi));
    } else if constexpr (std::is_same_v<V, float>) {
        return Float();
    } else if constexpr (std::is_floating_point_v<V>) {
        return static_cast<V>(Number());
    } else if constexpr (std::is_same_v<V, std::string>) {
        if (!m_json.is_string()) {
            Fail("expected a string");
        }
        return m_json.get<std::string>();
    } else if constexpr (std::is_same_v<V, Vector2>) {
        auto f = Floats(2, 2);
        return Vector2{f[0], f[1]};
    } else if constexpr (std::is_same_v<V, Vector3>) {
        auto f = Floats(2, 3);
        return Vector3{f[0], f[1], f.size() > 2 ? f[2] : 0.0f};
    } else if constexpr (std::is_same_v<V, Quaternion>) {
        auto f = Floats(4, 4);
        return Quaternion{f[0], f[1], f[2], f[3]};
    } else if constexpr (std::is_same_v<V, Color>) {
        return ColorValue();
    } else if constexpr (IsVector<V>::value) {
        if (!m_json.is_array()) {
            Fail("expected an array");
        }
        V out;
        out.reserve(m_json.size());
        for (const auto& item : m_json) {
            out.push_back(FieldValue(item, m_objects, m_assets).Get<typename V::value_type>());
        }
        return out;
    } else if constexpr (std::is_same_v<V, GameObject*>) {
        return ReferencedObject();
    } else if constexpr (std::is_same_v<V, std::shared_ptr<GameObject>>) {
        GameObject* go = ReferencedObject();
        return go ? std::static_pointer_cast<GameObject>(go->shared_from_this()) : nullptr;
    } else if constexpr (std::is_pointer_v<V> &&
                         std::is_base_of_v<Component, std::remove_pointer_t<V>>) {
        using C = std::remove_cv_t<std::remove_pointer_t<V>>;
        if constexpr (std::is_same_v<C, Transform>) {
            GameObject* go = ReferencedObject();
            return go ? go->GetTransform() : nullptr;
        } else {
            return ComponentOf<C>().get();
        }
    } else if constexpr (IsSharedPtr<V>::value) {
        using E = typename IsSharedPtr<V>::Element;
        if constexpr (std::is_base_of_v<Component, E>) {
            if constexpr (std::is_same_v<E, Transform>) {
                GameObject* go = ReferencedObject();
                return go ? go->GetTransformPtr() : nullptr;
            } else {
                return ComponentOf<E>();
            }
        } else if constexpr (std::is_base_of_v<Asset, E>) {
            return std::dynamic_pointer_cast<E>(LoadAsset(E::KIND));
        } else {
            static_assert(std::is_base_of_v<Component, E>, "unsupported field type");
        }
    } else {
        static_assert(std::is_same_v<V, bool>, "unsupported field type");
    }
}

}  // namespace engine

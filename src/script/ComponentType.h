// ComponentType: the value that names a record type for UG_ComponentPool.
//
// A descriptor is a small copyable value (one pointer) usable as a map key. It knows the
// type's full name, whether the type is a concrete class, whether it implements
// UG_IComponent, and how to make an instance with the parameterless constructor.
// ComponentType::Of<T>() builds the descriptor of T once and returns the cached one
// afterwards; OfRecord(record) gives the descriptor of a record's run-time type. The
// default-constructed value is the absent type. Two descriptors are equal exactly when
// they name the same C++ type.
//
// Any thread may call every member; descriptors never change after they are made and
// live until the process ends.
#pragma once

#include "script/UG_IComponent.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

namespace script {

class ComponentType {
public:
    // The absent type.
    ComponentType() = default;

    template <typename T>
    static ComponentType Of();

    // The descriptor of the record's run-time type. A type that Of<T>() has described
    // already gives that descriptor; otherwise a descriptor without construction is
    // made from the run-time type information (it can name and key the type, but
    // CreateInstance() gives none until Of<T>() describes the type).
    static ComponentType OfRecord(const UG_IComponent& record);

    // False for the absent type.
    bool IsValid() const { return m_descriptor != nullptr; }
    explicit operator bool() const { return IsValid(); }

    // The type's full (namespace-qualified) name; empty for the absent type.
    const std::string& Name() const;
    // A class type that is not abstract.
    bool IsConcreteClass() const {
        return m_descriptor != nullptr && m_descriptor->isConcreteClass;
    }
    // A class type derived from UG_IComponent.
    bool IsComponent() const { return m_descriptor != nullptr && m_descriptor->isComponent; }
    // Whether CreateInstance() can make a record of this type.
    bool CanCreate() const;

    // A new record made with the type's parameterless constructor, owned by the caller;
    // none when the type is absent, abstract, not a record or has no such constructor.
    std::shared_ptr<UG_IComponent> CreateInstance() const;

    // The C++ type named; typeid(void) for the absent type.
    std::type_index Index() const {
        return m_descriptor != nullptr ? m_descriptor->index : std::type_index(typeid(void));
    }
    std::size_t Hash() const {
        return m_descriptor != nullptr ? m_descriptor->index.hash_code() : 0;
    }

    friend bool operator==(const ComponentType& a, const ComponentType& b) {
        if (a.m_descriptor == b.m_descriptor) {
            return true;
        }
        if (a.m_descriptor == nullptr || b.m_descriptor == nullptr) {
            return false;
        }
        return a.m_descriptor->index == b.m_descriptor->index;
    }

private:
    using Factory = std::shared_ptr<UG_IComponent> (*)();

    struct Descriptor {
        std::type_index index;
        std::string name;
        bool isConcreteClass;
        bool isComponent;
        Factory create;  // null when the type cannot be constructed as a record
    };

    explicit ComponentType(const Descriptor* descriptor) : m_descriptor(descriptor) {}

    struct Registry;
    static Registry& GetRegistry();

    // Stores the descriptor of a statically known type and returns the one that answers
    // for the type from now on: the earlier one, unless only the new one can construct.
    static const Descriptor* Register(Descriptor descriptor);
    // The descriptor that answers for the type, or null.
    static const Descriptor* Find(std::type_index index);
    static std::string Demangle(const char* mangled);

    template <typename T>
    static std::shared_ptr<UG_IComponent> CreateAs() {
        return std::make_shared<T>();
    }

    const Descriptor* m_descriptor = nullptr;
};

template <typename T>
ComponentType ComponentType::Of() {
    static const Descriptor* const descriptor = [] {
        constexpr bool isClass = std::is_class_v<T>;
        constexpr bool isConcrete = isClass && !std::is_abstract_v<T>;
        constexpr bool isComponent = isClass && std::is_base_of_v<UG_IComponent, T>;
        Factory create = nullptr;
        if constexpr (UG_PooledRecord<T>) {
            create = &CreateAs<T>;
        }
        return Register(Descriptor{std::type_index(typeid(T)), Demangle(typeid(T).name()),
                                   isConcrete, isComponent, create});
    }();
    return ComponentType(descriptor);
}

}  // namespace script

template <>
struct std::hash<script::ComponentType> {
    std::size_t operator()(const script::ComponentType& type) const noexcept { return type.Hash(); }
};

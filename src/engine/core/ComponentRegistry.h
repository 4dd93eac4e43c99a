// ComponentRegistry: the component types that object templates (and other data-driven
// callers, such as the Lua binding) may create by name, each with the table of fields
// that such callers may set.
//
// A library registers its components once at start-up, before templates are
// instantiated:
//
//     engine::ComponentRegistry::Register<AudioSource>("AudioSource")
//         .Field("loop", &AudioSource::SetLoop)        // value type from the setter
//         .Field("volume", &AudioSource::SetVolume)
//         .Field("clip", [](AudioSource& s, const engine::FieldValue& v) {
//             s.SetClip(v.Get<std::shared_ptr<engine::AudioClip>>());
//         });
//
// A setter taking one argument converts the value with `FieldValue::Get` of that
// argument's type (see FieldValue.h); a callable gets the value itself. Registering a
// name again replaces the earlier entry (and invalidates pointers to it). The engine
// itself registers nothing: the transform is part of every scene object, and each
// library registers its own components.
//
// Frame thread only; register before the first frame.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/FieldValue.h"
#include "engine/core/GameObject.h"

namespace engine {

class ComponentRegistry {
public:
    using Factory = std::function<std::shared_ptr<Component>(GameObject& owner)>;
    // Sets one field of `component`; raises FormatError (bad value), TypeMismatchError
    // (a component of another type) or the setter's own errors.
    using Setter = std::function<void(Component& component, const FieldValue& value)>;

    // One registered type: its factory and its field table.
    class Entry {
    public:
        Entry(std::string name, Factory factory)
            : m_name(std::move(name)), m_factory(std::move(factory)) {}
        const std::string& Name() const { return m_name; }
        // Adds a new component of this type to `owner` (running its Awake and OnEnable
        // when `owner` is active, as AddComponent does).
        std::shared_ptr<Component> Create(GameObject& owner) const { return m_factory(owner); }
        // The setter of a field, or null.
        const Setter* FindField(std::string_view field) const;
        std::vector<std::string> FieldNames() const;
        void AddField(std::string field, Setter setter);

    private:
        std::string m_name;
        Factory m_factory;
        std::map<std::string, Setter, std::less<>> m_fields;
    };

    // Adds fields to the entry of component type T.
    template <typename T>
    class Builder {
    public:
        explicit Builder(Entry& entry) : m_entry(entry) {}

        // A setter member of T (or of a base of T) taking one value.
        template <typename B, typename Arg>
        Builder& Field(std::string field, void (B::*setter)(Arg)) {
            static_assert(std::is_base_of_v<B, T>, "the setter must belong to the component type");
            using Value = std::remove_cvref_t<Arg>;
            m_entry.AddField(std::move(field), [setter](Component& c, const FieldValue& v) {
                (Cast(c).*setter)(v.Get<Value>());
            });
            return *this;
        }
        // A callable(T&, const FieldValue&).
        template <typename F,
                  typename = std::enable_if_t<std::is_invocable_v<F&, T&, const FieldValue&>>>
        Builder& Field(std::string field, F fn) {
            m_entry.AddField(std::move(field),
                             [fn = std::move(fn)](Component& c, const FieldValue& v) mutable {
                                 fn(Cast(c), v);
                             });
            return *this;
        }
        Entry& GetEntry() { return m_entry; }

    private:
        static T& Cast(Component& c) {
            auto* t = dynamic_cast<T*>(&c);
            if (t == nullptr) {
                throw TypeMismatchError("the field belongs to another component type than " +
                                        c.TypeName());
            }
            return *t;
        }
        Entry& m_entry;
    };

    // Registers component type T (default-constructible) under `name`.
    template <typename T>
    static Builder<T> Register(std::string name) {
        static_assert(std::is_base_of_v<Component, T>, "T must be a component");
        Entry& entry =
            Add(std::make_unique<Entry>(name, [](GameObject& owner) -> std::shared_ptr<Component> {
                return owner.AddComponent<T>();
            }));
        return Builder<T>(entry);
    }
    // Registers a type with its own factory.
    static Entry& Register(std::string name, Factory factory);

    // The entry registered under `name`, or null.
    static const Entry* Find(std::string_view name);
    // Every registered name, sorted.
    static std::vector<std::string> Names();
    // Answers whether `name` was registered.
    static bool Unregister(std::string_view name);

private:
    static Entry& Add(std::unique_ptr<Entry> entry);
};

}  // namespace engine

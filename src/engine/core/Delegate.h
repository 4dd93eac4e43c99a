// Delegate: a callable bound to a receiver and a handler, compared by both.
//
// Listener lists, notification callbacks and messenger handlers store delegates. Two
// delegates are equal when they name the same receiver and the same handler, so a
// freshly built delegate for (object, &Class::Method) removes an earlier one. Copies of
// a delegate share one identity (`SameObject`), the way two references to one listener
// object do; a new delegate built from the same parts has a new identity.
//
// Handlers other than member functions (lambdas, Lua functions) give their identity
// explicitly: a receiver key and a handler key, both opaque pointers.
#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

namespace engine {

template <typename Signature>
class Delegate;

template <typename R, typename... Args>
class Delegate<R(Args...)> {
public:
    Delegate() = default;

    // Binds a member function to its receiver. The receiver must outlive every call.
    template <typename Receiver, typename C>
    static Delegate Bind(Receiver* object, R (C::*method)(Args...)) {
        C* receiver = object;
        return BindMember<C, R (C::*)(Args...)>(receiver, method);
    }

    template <typename Receiver, typename C>
    static Delegate Bind(const Receiver* object, R (C::*method)(Args...) const) {
        const C* receiver = object;
        return BindMember<const C, R (C::*)(Args...) const>(receiver, method);
    }

    // A callable whose identity is (receiverKey, handlerKey).
    template <typename F>
    static Delegate Make(const void* receiverKey, const void* handlerKey, F&& function) {
        Delegate d;
        auto impl = std::make_shared<Impl>();
        impl->receiver = receiverKey;
        impl->handlerType = nullptr;
        std::memcpy(impl->handler.data(), &handlerKey, sizeof(handlerKey));
        impl->function = std::forward<F>(function);
        impl->invoke = &CallFunction;
        d.m_impl = std::move(impl);
        return d;
    }

    // A free function; its address is its identity.
    static Delegate FromFunction(R (*function)(Args...)) {
        return Make(nullptr, reinterpret_cast<const void*>(function), function);
    }

    explicit operator bool() const { return m_impl && m_impl->invoke; }

    R operator()(Args... args) const {
        return m_impl->invoke(*m_impl, std::forward<Args>(args)...);
    }

    // Same receiver and same handler.
    friend bool operator==(const Delegate& a, const Delegate& b) {
        if (a.m_impl == b.m_impl) {
            return true;
        }
        if (!a.m_impl || !b.m_impl) {
            return false;
        }
        return a.m_impl->receiver == b.m_impl->receiver &&
               a.m_impl->handlerType == b.m_impl->handlerType &&
               a.m_impl->handler == b.m_impl->handler;
    }

    // The very same delegate object (a copy of this one), not merely an equal one.
    bool SameObject(const Delegate& other) const { return m_impl && m_impl == other.m_impl; }

    const void* Receiver() const { return m_impl ? m_impl->receiver : nullptr; }

private:
    struct Impl {
        R (*invoke)(const Impl&, Args...) = nullptr;
        const void* receiver = nullptr;
        const std::type_info* handlerType = nullptr;
        std::array<unsigned char, 2 * sizeof(void*)> handler{};
        std::function<R(Args...)> function;  // for Make; member bindings call directly
    };

    // Member bindings keep the receiver and the member pointer's bytes and call through
    // one plain function pointer, with no std::function in between.
    template <typename C, typename Method>
    static Delegate BindMember(C* receiver, Method method) {
        static_assert(sizeof(Method) <= sizeof(Impl::handler), "member pointer too large");
        Delegate d;
        auto impl = std::make_shared<Impl>();
        impl->receiver = receiver;
        impl->handlerType = &typeid(Method);
        std::memcpy(impl->handler.data(), &method, sizeof(method));
        impl->invoke = &CallMember<C, Method>;
        d.m_impl = std::move(impl);
        return d;
    }

    template <typename C, typename Method>
    static R CallMember(const Impl& impl, Args... args) {
        Method method;
        std::memcpy(&method, impl.handler.data(), sizeof(method));
        C* receiver = static_cast<C*>(const_cast<void*>(impl.receiver));
        return (receiver->*method)(std::forward<Args>(args)...);
    }

    static R CallFunction(const Impl& impl, Args... args) {
        return impl.function(std::forward<Args>(args)...);
    }

    std::shared_ptr<const Impl> m_impl;
};

}  // namespace engine

// Object: the root of everything that lives in a scene (scene objects and components).
//
// Every object has an instance id, unique for the run, and a life: it is alive from its
// creation until `Destroy` takes effect (at the end of the frame in which it was asked
// for, or after the given delay) or `DestroyImmediate` runs. After that it reads as
// absent everywhere: lookups skip it, `IsValid` answers false, `ToString` says
// "null", and the Lua binding refuses to use it. The memory stays valid as long as some
// `std::shared_ptr` refers to it, so holding a destroyed object never crashes.
//
// Frame thread only.
#pragma once

#include <memory>
#include <string>

namespace engine {

class GameObject;

class Object : public std::enable_shared_from_this<Object> {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    int GetInstanceID() const { return m_instanceId; }

    // The object's name; a component answers the name of its scene object.
    virtual const std::string& Name() const = 0;
    virtual void SetName(std::string name) = 0;

    // False once a destruction has taken effect.
    bool IsAlive() const { return !m_destroyed; }
    // True between `Destroy` and the moment it takes effect.
    bool IsDestroyPending() const { return m_destroyPending && !m_destroyed; }

    // "Name (Type)" while alive, "null" afterwards.
    std::string ToString() const;
    // The unqualified C++ class name, for messages.
    std::string TypeName() const;

    // Null, or destroyed, answers false.
    static bool IsValid(const Object* object) { return object != nullptr && object->IsAlive(); }
    template <typename T>
    static bool IsValid(const std::shared_ptr<T>& object) {
        return IsValid(static_cast<const Object*>(object.get()));
    }

    // Destroys the object at the end of the current frame (or once `delaySeconds` of
    // scaled time have passed). Destroying a scene object destroys its components and
    // its children. A transform cannot be destroyed on its own (logged and ignored).
    static void Destroy(Object* object, float delaySeconds = 0.0f);
    template <typename T>
    static void Destroy(const std::shared_ptr<T>& object, float delaySeconds = 0.0f) {
        Destroy(static_cast<Object*>(object.get()), delaySeconds);
    }
    // Destroys at once, running the disable and destroy callbacks now. Called for an
    // object whose destruction is already running (from its own callbacks), it does
    // nothing.
    static void DestroyImmediate(Object* object);

    // Keeps a root scene object (or the scene object of a component) alive across scene
    // loads. A child is moved to the root first.
    static void DontDestroyOnLoad(Object* object);

    // The alive object with this id, or null.
    static std::shared_ptr<Object> FindByInstanceId(int id);

protected:
    Object();
    // For objects that are neither scene objects nor components (assets): their own
    // end of life, after which they read as absent like destroyed objects.
    void MarkDestroyed() { m_destroyed = true; }

private:
    friend class World;
    int m_instanceId;
    bool m_destroyPending = false;
    bool m_destroyed = false;
};

}  // namespace engine

#include "engine/core/Object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "engine/core/World.h"

namespace engine {

Object::Object() : m_instanceId(World::Get().NextInstanceId()) {}

Object::~Object() = default;

std::string Object::TypeName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
    std::free(demangled);
    auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string Object::ToString() const {
    if (!IsAlive()) {
        return "null";
    }
    return Name() + " (" + TypeName() + ")";
}

void Object::Destroy(Object* object, float delaySeconds) {
    World::Get().Destroy(object, delaySeconds);
}

void Object::DestroyImmediate(Object* object) {
    World::Get().DestroyImmediate(object);
}

void Object::DontDestroyOnLoad(Object* object) {
    World::Get().DontDestroyOnLoad(object);
}

std::shared_ptr<Object> Object::FindByInstanceId(int id) {
    return World::Get().FindById(id);
}

}  // namespace engine

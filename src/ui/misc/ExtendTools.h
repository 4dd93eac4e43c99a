// ExtendTools: short cuts for scripts to scene objects, the Lua search path, particle
// sorting, buttons, the clipboard, pointer picking and quitting. Class-wide operations
// without state; frame thread only.
//
// Operations taking a `target` exist for a component and for a scene object; both act on
// the scene object the argument designates (and its transform). A null target raises
// ArgumentNullError.
//
//   InstantiateGameObject(template, parent)   a copy of the object template under parent's
//                                             transform (at the root without parent); null
//                                             when `obj` is not an object template
//   SetPosition / SetLocalPosition(target, v) the world / local position; with x, y, z each
//                                             NaN keeps that coordinate
//   SetForward(target, dir)                   turns the +z axis along dir (a zero or
//                                             non-finite direction keeps the rotation); with
//                                             x, y, z each NaN is taken from the current
//                                             forward axis
//   AddSearchPath(fullPath, front)            adds dir/?.lua to the Lua search path ("\"
//   RemoveSeachPath(fullPath)                 becomes "/"); a path that is not absolute
//                                             ("/..." or a drive form "C:\...", "C:/...")
//                                             raises ArgumentError "<path> is not a full
//                                             path" and changes nothing
//   GetBitValue(value, index)                 bit (index mod 32) of the 32-bit value
//   GetMouseRaycast(camera)                   the transform of the 2D collider under the
//                                             pointer, seen through `camera` (see there)
//   Quit()                                    outside the editor: a forced collection, the
//                                             engine asked to quit, then the activity's
//                                             "exitGame"
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Delegate.h"
#include "engine/core/GameObject.h"
#include "engine/core/Vector.h"
#include "lua/LuaAny.h"

namespace engine {
class Button;
class Camera;
class Canvas;
}  // namespace engine
class ColliderEx;

class ExtendTools {
public:
    ExtendTools() = delete;

    using ClickAction = engine::Delegate<void(engine::GameObject*)>;

    static std::shared_ptr<engine::GameObject> InstantiateGameObject(
        const std::shared_ptr<engine::Object>& obj, engine::GameObject* parent);
    static engine::Vector3 GetVector3(float x, float y, float z) { return {x, y, z}; }

    static ColliderEx* GetColliderEx(engine::Component* com);
    static ColliderEx* GetColliderEx(engine::GameObject* go);

    static void SetPosition(engine::Component* target, engine::Vector3 pos);
    static void SetPosition(engine::GameObject* target, engine::Vector3 pos);
    static void SetPosition(engine::Component* target, float x, float y, float z);
    static void SetPosition(engine::GameObject* target, float x, float y, float z);
    static void SetLocalPosition(engine::Component* target, engine::Vector3 pos);
    static void SetLocalPosition(engine::GameObject* target, engine::Vector3 pos);
    static void SetLocalPosition(engine::Component* target, float x, float y, float z);
    static void SetLocalPosition(engine::GameObject* target, float x, float y, float z);
    static void SetForward(engine::Component* target, engine::Vector3 dir);
    static void SetForward(engine::GameObject* target, engine::Vector3 dir);
    static void SetForward(engine::Component* target, float x, float y, float z);
    static void SetForward(engine::GameObject* target, float x, float y, float z);
    static void SetEulerAngles(engine::Transform* tran, float x, float y, float z);

    static void AddSearchPath(const std::string& fullPath, bool front);
    static void RemoveSeachPath(const std::string& fullPath);
    // The search pattern made of a directory ("\" to "/", a "/" unless it ends in one,
    // then "?.lua"); ArgumentError when `fullPath` is not absolute.
    static std::string SearchPattern(const std::string& fullPath);

    static bool GetBitValue(std::int32_t value, std::int32_t index);

    // A new, empty map of request headers.
    static std::map<std::string, std::string> GetWWWHeaders() { return {}; }
    // A new, empty list of multipart form sections (scripts fill it for a web post).
    static std::vector<lua::Any> GetIMultipartFormSectionList() { return {}; }

    static bool SetParticleSystemRendererSorting(engine::Component* target, int value);
    static bool SetParticleSystemRendererSorting(engine::GameObject* target, int value);
    static int GetParticleSystemRendererSorting(engine::Component* target);
    static int GetParticleSystemRendererSorting(engine::GameObject* target);
    static bool HasParticleSystemRenderer(engine::Component* target);
    static bool HasParticleSystemRenderer(engine::GameObject* target);

    static void SetAdditionalShaderChannels(engine::Canvas* cc, int value);

    // Removes every click listener added to the button.
    static void ClearAll(engine::Button* btn);
    // Adds a click listener that calls `cb` with the button's scene object.
    static void AddClick(engine::Button* btn, const ClickAction& cb);
    static void CopyContent(const std::string& content);

    // The pointer's screen position turned into a world point by `camera` at its near
    // plane, then the 2D collider met there along the camera's ray through the pointer
    // (for an orthographic camera: the collider at that point); its transform, or null
    // (also without a pointer position).
    static engine::Transform* GetMouseRaycast(engine::Camera* camera);

    static void Quit();
};

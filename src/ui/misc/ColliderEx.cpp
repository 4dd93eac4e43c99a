#include "ui/misc/ColliderEx.h"

#include "script/LuaManager.h"

namespace {

// Calls the callback when there is one and the Lua host is up.
template <typename D, typename... Args>
void CallIfHostAlive(const D& callback, Args&&... args) {
    if (callback && LuaManager::HostAlive()) {
        callback(std::forward<Args>(args)...);
    }
}

}  // namespace

void ColliderEx::ClearActions() {
    m_colEnter = {};
    m_colExit = {};
    m_col2dEnter = {};
    m_col2dExit = {};
    m_triEnter = {};
    m_triExit = {};
    m_tri2dEnter = {};
    m_tri2dExit = {};
    m_mouEnter = {};
    m_mouExit = {};
    m_visible = {};
    m_invisible = {};
}

void ColliderEx::OnCollisionEnter(const engine::Collision& collision) {
    CallIfHostAlive(m_colEnter, collision);
}
void ColliderEx::OnCollisionExit(const engine::Collision& collision) {
    CallIfHostAlive(m_colExit, collision);
}
void ColliderEx::OnCollisionEnter2D(const engine::Collision2D& collision) {
    CallIfHostAlive(m_col2dEnter, collision);
}
void ColliderEx::OnCollisionExit2D(const engine::Collision2D& collision) {
    CallIfHostAlive(m_col2dExit, collision);
}
void ColliderEx::OnTriggerEnter(engine::Collider* other) {
    CallIfHostAlive(m_triEnter, other);
}
void ColliderEx::OnTriggerExit(engine::Collider* other) {
    CallIfHostAlive(m_triExit, other);
}
void ColliderEx::OnTriggerEnter2D(engine::Collider2D* other) {
    CallIfHostAlive(m_tri2dEnter, other);
}
void ColliderEx::OnTriggerExit2D(engine::Collider2D* other) {
    CallIfHostAlive(m_tri2dExit, other);
}
void ColliderEx::OnMouseEnter() {
    CallIfHostAlive(m_mouEnter);
}
void ColliderEx::OnMouseExit() {
    CallIfHostAlive(m_mouExit);
}
void ColliderEx::OnBecameVisible() {
    CallIfHostAlive(m_visible);
}
void ColliderEx::OnBecameInvisible() {
    CallIfHostAlive(m_invisible);
}

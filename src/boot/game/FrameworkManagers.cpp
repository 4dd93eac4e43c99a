#include "boot/game/FrameworkManagers.h"

#include <algorithm>

#include "boot/framework/AppConst.h"
#include "boot/framework/AppFacade.h"
#include "boot/framework/ManagerName.h"
#include "boot/game/StartUpCommand.h"
#include "engine/core/Errors.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

// --- PanelManager ---

engine::Transform* PanelManager::Parent() {
    if (auto canvas = engine::GameObject::Find("Canvas")) {
        return canvas->GetTransform();
    }
    auto canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::RectTransform>();
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::CanvasScaler>();
    return canvas->GetTransform();
}

void PanelManager::CreatePanel(const std::string& name, const PanelCallback& func) {
    const std::string panelName = name + "Panel";
    engine::Transform* parent = Parent();
    std::shared_ptr<engine::GameObject> panel;
    if (engine::Transform* open = parent->Find(panelName)) {
        panel =
            std::static_pointer_cast<engine::GameObject>(open->GetGameObject()->shared_from_this());
    } else if (auto prefab = engine::Resources::Load<engine::GameObjectTemplate>(panelName)) {
        panel = engine::Instantiate(prefab, parent);
        panel->SetName(panelName);
    } else {
        engine::Log::Error("PanelManager.CreatePanel: no template '" + panelName + "'");
    }
    if (func) {
        func(panel);
    }
}

void PanelManager::ClosePanel(const std::string& name) {
    if (auto canvas = engine::GameObject::Find("Canvas")) {
        if (engine::Transform* open = canvas->GetTransform()->Find(name + "Panel")) {
            engine::Object::Destroy(open->GetGameObject());
        }
    }
}

// --- TimerManager ---

void TimerManager::Awake() {
    StartTimer(static_cast<float>(AppConst::TimerInterval));
}

void TimerManager::StartTimer(float seconds) {
    SetInterval(seconds);
    m_running = true;
    m_elapsed = 0.0;
}

void TimerManager::AddTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (!info) {
        throw engine::ArgumentNullError("info");
    }
    if (std::find(m_timers.begin(), m_timers.end(), info) == m_timers.end()) {
        m_timers.push_back(info);
    }
}

void TimerManager::RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (info) {
        info->delete_ = true;
    }
}

void TimerManager::StopTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (info) {
        info->stop = true;
    }
}

void TimerManager::ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (info) {
        info->delete_ = false;
        info->stop = false;
    }
}

void TimerManager::Update() {
    if (!m_running) {
        return;
    }
    m_elapsed += engine::Time::DeltaTime();
    // One pass per elapsed interval, at most a few per frame after a long frame.
    for (int passes = 0; m_elapsed >= m_interval && passes < 4; ++passes) {
        m_elapsed -= m_interval;
        Run();
    }
    if (m_elapsed >= m_interval) {
        m_elapsed = 0.0;
    }
}

void TimerManager::Run() {
    m_timers.erase(
        std::remove_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return t->delete_; }),
        m_timers.end());
    const std::vector<std::shared_ptr<TimerInfo>> timers = m_timers;  // targets may add timers
    for (const auto& timer : timers) {
        if (timer->stop || timer->delete_) {
            continue;
        }
        ++timer->tick;
        if (auto* target = dynamic_cast<ITimerBehaviour*>(timer->target.get());
            target != nullptr && timer->target->IsAlive()) {
            target->TimerUpdate();
        }
    }
}

// --- NetworkManager ---

void NetworkManager::AddEvent(int code, std::vector<std::uint8_t> bytes) {
    m_events.emplace_back(code, std::move(bytes));
}

void NetworkManager::Unload() {
    m_events.clear();
}

void NetworkManager::Update() {
    while (!m_events.empty()) {
        auto event = std::move(m_events.front());
        m_events.pop_front();
        AppFacade::Instance().SendMessageCommand(
            NotiConst::DISPATCH_MESSAGE,
            SocketCommand::Body{std::to_string(event.first), std::move(event.second)});
    }
}

// --- ObjectPoolManager ---

std::shared_ptr<engine::GameObject> ObjectPoolManager::Make(const Pool& pool) {
    auto copy = engine::Instantiate(pool.info.prefab, GetTransform());
    copy->SetActive(false);
    return copy;
}

void ObjectPoolManager::CreatePool(const std::string& poolName, int size,
                                   const std::shared_ptr<engine::GameObjectTemplate>& prefab) {
    if (poolName.empty()) {
        throw engine::ArgumentError("CreatePool: the pool needs a name");
    }
    if (!prefab) {
        throw engine::ArgumentNullError("prefab");
    }
    if (m_pools.count(poolName) != 0) {
        throw engine::ArgumentError("CreatePool: a pool named '" + poolName + "' exists already");
    }
    Pool pool;
    pool.info.poolName = poolName;
    pool.info.prefab = prefab;
    pool.info.poolSize = std::max(size, 0);
    pool.info.fixedSize = false;
    pool.pool = std::make_unique<Brannic::ObjectPool<std::shared_ptr<engine::GameObject>>>(
        [](const std::shared_ptr<engine::GameObject>& go) { go->SetActive(true); },
        [](const std::shared_ptr<engine::GameObject>& go) { go->SetActive(false); });
    Pool& stored = m_pools.emplace(poolName, std::move(pool)).first->second;
    for (int i = 0; i < stored.info.poolSize; ++i) {
        stored.pool->Release(Make(stored));
    }
}

std::shared_ptr<engine::GameObject> ObjectPoolManager::Get(const std::string& poolName) {
    auto it = m_pools.find(poolName);
    if (it == m_pools.end()) {
        return nullptr;
    }
    Pool& pool = it->second;
    while (pool.pool->countInactive() > 0) {
        auto go = pool.pool->Get();
        if (engine::Object::IsValid(go)) {
            return go;  // a copy destroyed while idle is dropped
        }
    }
    if (pool.info.fixedSize) {
        return nullptr;
    }
    auto go = Make(pool);
    go->SetActive(true);
    return go;
}

void ObjectPoolManager::Release(const std::string& poolName,
                                const std::shared_ptr<engine::GameObject>& obj) {
    auto it = m_pools.find(poolName);
    if (it == m_pools.end() || !engine::Object::IsValid(obj)) {
        return;
    }
    obj->GetTransform()->SetParent(GetTransform(), false);
    it->second.pool->Release(obj);
}

const PoolInfo* ObjectPoolManager::Info(const std::string& poolName) const {
    auto it = m_pools.find(poolName);
    return it == m_pools.end() ? nullptr : &it->second.info;
}

int ObjectPoolManager::Idle(const std::string& poolName) const {
    auto it = m_pools.find(poolName);
    return it == m_pools.end() ? 0 : it->second.pool->countInactive();
}

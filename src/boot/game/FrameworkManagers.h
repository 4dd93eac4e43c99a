// The framework's own managers, which the start-up command creates besides the shell's:
//
// PanelManager ("PanelManager") makes a screen from the object template "<name>Panel" of
// the built-in resources, places it under the scene object "Canvas" (made, with a canvas,
// when missing) and hands the new object to the caller's callback. ClosePanel destroys it.
//
// TimerManager ("TimeManager") ticks TimerInfo entries once per interval (AppConst's
// TimerInterval seconds by default): each entry that is not stopped counts a tick and its
// target, when it implements ITimerBehaviour, gets TimerUpdate. Entries marked for deletion
// are dropped before the next pass.
//
// NetworkManager ("NetworkManager") is the framework's socket client seat: events queued
// with AddEvent (a Protocal code and the bytes) are handed to the scripts on the next
// frame through the facade's "DispatchMessage" command; Unload drops what is queued.
//
// ObjectPoolManager ("ObjectPoolManager") keeps named pools of template copies:
// CreatePool makes the copies (inactive, under the manager's object), Get activates one,
// Release deactivates it and puts it back.
//
// All live on the facade's manager object; frame thread only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boot/framework/Manager.h"
#include "boot/framework/ObjectPool.h"
#include "engine/core/GameObject.h"
#include "engine/core/GameObjectTemplate.h"
#include "script/PoolInfo.h"
#include "script/TimerInfo.h"

// What the timer manager calls on a target once per tick.
class ITimerBehaviour {
public:
    virtual ~ITimerBehaviour() = default;
    virtual void TimerUpdate() = 0;
};

class PanelManager : public Manager {
public:
    using PanelCallback = std::function<void(std::shared_ptr<engine::GameObject>)>;
    // Makes the panel "<name>Panel" (see the file comment) and calls `func` with it, or
    // with nothing when the template does not exist (logged as an error). A panel of that
    // name already open is handed over again instead of made twice.
    void CreatePanel(const std::string& name, const PanelCallback& func);
    void ClosePanel(const std::string& name);

private:
    engine::Transform* Parent();
};

class TimerManager : public Manager {
public:
    float Interval() const { return m_interval; }
    void SetInterval(float seconds) { m_interval = seconds > 0.0f ? seconds : m_interval; }
    // Starts (again) the ticking every `seconds`; StopTimer pauses it.
    void StartTimer(float seconds);
    void StopTimer() { m_running = false; }
    void AddTimerEvent(const std::shared_ptr<TimerInfo>& info);
    // Marks the entry for deletion.
    void RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info);
    void StopTimerEvent(const std::shared_ptr<TimerInfo>& info);
    void ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info);
    int Count() const { return static_cast<int>(m_timers.size()); }

protected:
    void Awake() override;
    void Update() override;

private:
    void Run();

    float m_interval = 1.0f;
    bool m_running = false;
    double m_elapsed = 0.0;
    std::vector<std::shared_ptr<TimerInfo>> m_timers;
};

class NetworkManager : public Manager {
public:
    // Queues an event (a Protocal code and its bytes) for the scripts.
    void AddEvent(int code, std::vector<std::uint8_t> bytes);
    // Drops the queued events.
    void Unload();
    int Pending() const { return static_cast<int>(m_events.size()); }

protected:
    void Update() override;
    void OnDestroy() override { Unload(); }

private:
    std::deque<std::pair<int, std::vector<std::uint8_t>>> m_events;
};

class ObjectPoolManager : public Manager {
public:
    // Makes `size` inactive copies of `prefab` for the pool `poolName` (ArgumentError for
    // an empty name or a name in use, ArgumentNullError without a template).
    void CreatePool(const std::string& poolName, int size,
                    const std::shared_ptr<engine::GameObjectTemplate>& prefab);
    // Takes an object out of the pool (making one more from the template when the pool is
    // empty and not of fixed size); null for an unknown pool or an empty fixed one.
    std::shared_ptr<engine::GameObject> Get(const std::string& poolName);
    void Release(const std::string& poolName, const std::shared_ptr<engine::GameObject>& obj);
    const PoolInfo* Info(const std::string& poolName) const;
    int Idle(const std::string& poolName) const;

private:
    struct Pool {
        PoolInfo info;
        std::unique_ptr<Brannic::ObjectPool<std::shared_ptr<engine::GameObject>>> pool;
    };
    std::shared_ptr<engine::GameObject> Make(const Pool& pool);
    std::map<std::string, Pool> m_pools;
};

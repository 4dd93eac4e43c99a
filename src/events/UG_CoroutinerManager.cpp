#include "events/UG_CoroutinerManager.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/core/Errors.h"
#include "engine/core/Time.h"

std::int32_t UG_CoroutinerManager::GenerateCoroutinerID() {
    if (m_CorID == std::numeric_limits<std::int32_t>::max()) {
        m_CorID = 1;
    }
    return ++m_CorID;
}

std::int32_t UG_CoroutinerManager::StartCoroutine(std::unique_ptr<engine::Routine> routine,
                                                  CompletionAction cb) {
    if (routine == nullptr) {
        throw engine::ArgumentNullError("routine");
    }
    const std::int32_t id = GenerateCoroutinerID();
    m_IEnumeratorDic[id] = Entry{std::move(routine), std::move(cb)};
    m_RoutineList.push_back(id);
    return id;
}

bool UG_CoroutinerManager::IsFinished(engine::Routine& routine) {
    engine::YieldInstruction* current = routine.Current();
    if (current != nullptr) {
        if (const auto* operation = dynamic_cast<const engine::AsyncOperation*>(current)) {
            if (!operation->IsDone()) {
                return false;
            }
        } else if (auto* wait = dynamic_cast<WaitForSeconds*>(current)) {
            wait->SetSeconds(wait->Seconds() - engine::Time::DeltaTime());
            if (wait->Seconds() > 0.0f) {
                return false;
            }
        }
    }
    return !routine.Step();
}

void UG_CoroutinerManager::Update() {
    struct DepthGuard {
        UG_CoroutinerManager& self;
        explicit DepthGuard(UG_CoroutinerManager& s) : self(s) { ++self.m_updateDepth; }
        ~DepthGuard() {
            if (--self.m_updateDepth == 0) {
                self.m_retired.clear();
            }
        }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
    } guard(*this);

    // Steps and completion actions may start, delete or finish routines: after each
    // call the id is looked up again instead of trusting iterators or positions.
    std::size_t i = 0;
    while (i < m_RoutineList.size()) {
        const std::int32_t id = m_RoutineList[i];
        auto it = m_IEnumeratorDic.find(id);
        if (it == m_IEnumeratorDic.end()) {
            m_RoutineList.erase(m_RoutineList.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const bool finished = IsFinished(*it->second.routine);
        it = m_IEnumeratorDic.find(id);
        if (it == m_IEnumeratorDic.end()) {
            continue;  // deleted itself while stepping; i is now its successor
        }
        if (!finished) {
            i = PositionOf(id, i) + 1;
            continue;
        }
        const CompletionAction cb = it->second.cb;
        if (cb) {
            cb();
        }
        it = m_IEnumeratorDic.find(id);
        if (it != m_IEnumeratorDic.end()) {
            m_retired.push_back(std::move(it->second.routine));
            m_IEnumeratorDic.erase(it);
        }
        const std::size_t position = PositionOf(id, i);
        if (position < m_RoutineList.size()) {
            m_RoutineList.erase(m_RoutineList.begin() + static_cast<std::ptrdiff_t>(position));
            i = position;
        }
    }
}

std::size_t UG_CoroutinerManager::PositionOf(std::int32_t id, std::size_t hint) const {
    if (hint < m_RoutineList.size() && m_RoutineList[hint] == id) {
        return hint;
    }
    auto it = std::find(m_RoutineList.begin(), m_RoutineList.end(), id);
    return static_cast<std::size_t>(it - m_RoutineList.begin());
}

void UG_CoroutinerManager::Unlist(std::int32_t id) {
    auto it = std::find(m_RoutineList.begin(), m_RoutineList.end(), id);
    if (it != m_RoutineList.end()) {
        m_RoutineList.erase(it);
    }
}

bool UG_CoroutinerManager::DeleteCoroutine(std::int32_t id) {
    auto it = m_IEnumeratorDic.find(id);
    if (it == m_IEnumeratorDic.end()) {
        return false;
    }
    Unlist(id);
    std::unique_ptr<engine::Routine> routine = std::move(it->second.routine);
    m_IEnumeratorDic.erase(it);
    if (m_updateDepth > 0) {
        m_retired.push_back(std::move(routine));
    }
    return true;
}

bool UG_CoroutinerManager::HasCoroutine(std::int32_t id) const {
    return m_IEnumeratorDic.count(id) != 0;
}

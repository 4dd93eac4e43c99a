// UG_CoroutinerManager: the shell's frame task scheduler.
//
// The extraction pipeline registers a routine (an engine::Routine, usually an
// engine::Generator) with a completion action; the boot controller calls `Update()`
// twice per frame, and every call steps each registered routine whose wait is over, in
// registration order. When a routine has nothing more to do, its completion action runs
// and the routine is dropped. A routine may wait on:
//   - nothing (null): it is stepped at the next Update;
//   - an engine::AsyncOperation: stepped once IsDone() answers true (a web download is
//     waited on the same way, being such an operation);
//   - a UG_CoroutinerManager::WaitForSeconds: every Update takes the frame time
//     (engine::Time::DeltaTime()) off its Seconds, and the routine is stepped once
//     Seconds is no longer above 0; two Updates per frame thus wait half as many frames;
//   - anything else (engine::WaitForSeconds included): stepped at the next Update.
// An error thrown by a step leaves Update (the rest of that pass is skipped) and the
// routine stays registered.
//
// Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/Delegate.h"
#include "engine/core/Routine.h"
#include "events/UG_Singleton.h"

class UG_CoroutinerManager : public UG_Singleton<UG_CoroutinerManager> {
public:
    // The scheduler's own timed wait: Seconds is the time still to wait, lowered by the
    // frame time at every Update while a routine waits on it.
    class WaitForSeconds : public engine::YieldInstruction {
    public:
        explicit WaitForSeconds(float seconds) : m_seconds(seconds) {}
        static std::shared_ptr<WaitForSeconds> Make(float seconds) {
            return std::make_shared<WaitForSeconds>(seconds);
        }
        float Seconds() const { return m_seconds; }
        void SetSeconds(float seconds) { m_seconds = seconds; }

    private:
        float m_seconds;
    };

    // Runs when a routine has finished; an empty delegate means none.
    using CompletionAction = engine::Delegate<void()>;

    UG_CoroutinerManager() = default;
    UG_CoroutinerManager(const UG_CoroutinerManager&) = delete;
    UG_CoroutinerManager& operator=(const UG_CoroutinerManager&) = delete;

    // Registers `routine` (owned from now on) with its completion action and answers
    // its id. The first id is 2; after the largest int the ids start again at 2. Its
    // first step happens at the next Update. ArgumentNullError for a null routine.
    std::int32_t StartCoroutine(std::unique_ptr<engine::Routine> routine, CompletionAction cb = {});

    // Steps the registered routines once, as described above.
    void Update();

    // Drops routine `id` without running its completion action; false when no such
    // routine is registered. A routine may delete itself (or another) while stepping.
    bool DeleteCoroutine(std::int32_t id);

    bool HasCoroutine(std::int32_t id) const;

    // Advances the id counter as StartCoroutine does and answers the new id without
    // registering anything.
    std::int32_t GenerateCoroutinerID();

    // Number of registered routines.
    std::size_t Count() const { return m_IEnumeratorDic.size(); }

private:
    friend class UG_CoroutinerManagerTest;

    struct Entry {
        std::unique_ptr<engine::Routine> routine;
        CompletionAction cb;
    };

    // Whether the routine has finished: steps it when its wait is over and answers true
    // when the step reports nothing more to do.
    static bool IsFinished(engine::Routine& routine);

    // Removes the first occurrence of `id` from m_RoutineList, if any.
    void Unlist(std::int32_t id);

    // Position of `id` in m_RoutineList (tried first at `hint`); the list's size when
    // it is not there.
    std::size_t PositionOf(std::int32_t id, std::size_t hint) const;

    std::unordered_map<std::int32_t, Entry> m_IEnumeratorDic;
    std::vector<std::int32_t> m_RoutineList;  // stepping order
    std::int32_t m_CorID = 1;                 // the last id handed out

    // Routines dropped (finished or deleted) while Update runs; destroyed once the
    // outermost Update returns, so that a routine deleting itself is not destroyed in
    // the middle of its step.
    std::vector<std::unique_ptr<engine::Routine>> m_retired;
    int m_updateDepth = 0;
};

// UG_ComponentPoolInfo: a read-only snapshot of one record type's collection in
// UG_ComponentPool.
//
// UG_ComponentPool::GetAllReferencePoolInfos() makes one per collection for the debug
// overlays and the scripts. The counts are those of the moment the snapshot was taken;
// under concurrent use they need not add up with each other. A plain value: copy it and
// read it on any thread.
#pragma once

#include "script/ComponentType.h"

class UG_ComponentPoolInfo {
public:
    UG_ComponentPoolInfo(script::ComponentType type, int unusedReferenceCount,
                         int usingReferenceCount, int acquireReferenceCount,
                         int releaseReferenceCount, int addReferenceCount, int removeReferenceCount)
        : m_Type(type),
          m_UnusedReferenceCount(unusedReferenceCount),
          m_UsingReferenceCount(usingReferenceCount),
          m_AcquireReferenceCount(acquireReferenceCount),
          m_ReleaseReferenceCount(releaseReferenceCount),
          m_AddReferenceCount(addReferenceCount),
          m_RemoveReferenceCount(removeReferenceCount) {}

    // The record type of the collection.
    script::ComponentType Type() const { return m_Type; }
    // Released records waiting in the queue.
    int UnusedReferenceCount() const { return m_UnusedReferenceCount; }
    // Records acquired and not yet released.
    int UsingReferenceCount() const { return m_UsingReferenceCount; }
    // Acquisitions since the collection was made.
    int AcquireReferenceCount() const { return m_AcquireReferenceCount; }
    // Releases since the collection was made.
    int ReleaseReferenceCount() const { return m_ReleaseReferenceCount; }
    // Records created, by Acquire from an empty queue or by Add.
    int AddReferenceCount() const { return m_AddReferenceCount; }
    // Records dropped from the queue by Remove or RemoveAll.
    int RemoveReferenceCount() const { return m_RemoveReferenceCount; }

private:
    script::ComponentType m_Type;
    int m_UnusedReferenceCount;
    int m_UsingReferenceCount;
    int m_AcquireReferenceCount;
    int m_ReleaseReferenceCount;
    int m_AddReferenceCount;
    int m_RemoveReferenceCount;
};

// UG_EventRecord: the common root of every event record.
//
// The event pool stores instances of many event types side by side and finds the queue
// of an instance by its exact run-time type; this root gives them one static type and a
// virtual destructor so that `typeid(record)` answers the most derived type. Event
// types do not derive from it directly but from `UG_EventBase<T>`. Frame thread only.
#pragma once

class UG_EventRecord {
public:
    virtual ~UG_EventRecord() = default;

protected:
    UG_EventRecord() = default;
    UG_EventRecord(const UG_EventRecord&) = default;
    UG_EventRecord& operator=(const UG_EventRecord&) = default;
};

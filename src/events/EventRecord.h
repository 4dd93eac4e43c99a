// EventRecord: the common root of every event record.
//
// The event pool stores instances of many event types side by side and finds the queue
// of an instance by its exact run-time type; this root gives them one static type and a
// virtual destructor so that `typeid(record)` answers the most derived type. Event
// types do not derive from it directly but from `UG_EventBase<T>`. Frame thread only.
#pragma once

namespace events {

class EventRecord {
public:
    virtual ~EventRecord() = default;

protected:
    EventRecord() = default;
    EventRecord(const EventRecord&) = default;
    EventRecord& operator=(const EventRecord&) = default;
};

}  // namespace events

// Record types shared by the component pool tests.
#pragma once

#include "script/UG_IComponent.h"

#include <atomic>

namespace pooltest {

// A record with a value that Clear() resets, and a count of its clears.
struct Counter : UG_IComponent {
    int value = 0;
    int clears = 0;
    void Clear() override {
        value = 0;
        ++clears;
    }
};

struct Other : UG_IComponent {
    void Clear() override {}
};

// Implements the interface but cannot be made.
struct Abstract : UG_IComponent {
    virtual void Run() = 0;
};

// A class that is not a record.
struct NotARecord {
    int value = 0;
};

// A record without a parameterless constructor.
struct NoDefault : UG_IComponent {
    explicit NoDefault(int v) : value(v) {}
    void Clear() override {}
    int value;
};

// Counts its live instances, to see that the pool frees what it drops and nothing twice.
struct Tracked : UG_IComponent {
    static inline std::atomic<int> s_live{0};
    Tracked() { s_live.fetch_add(1); }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    ~Tracked() override { s_live.fetch_sub(1); }
    void Clear() override {}
};

}  // namespace pooltest
